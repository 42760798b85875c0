// The port's receive buffer against a plain string doing the same: reads
// of every size into its room (some filling only part of what they asked
// for), takes from the front, and clears, in an order that makes it move
// its bytes to the front and grow; every byte must stay where the string
// has it.
#include "line/receive_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace cirra::testing {
namespace {

TEST(ReceiveBufferTest, KeepsEveryByteInOrderThroughMovesAndGrowth) {
  ReceiveBuffer buffer;
  std::string model;
  std::minstd_rand random(7);
  char next = 0;
  std::size_t grew = 0, moved = 0;
  for (int step = 0; step < 2000; ++step) {
    const unsigned kind = random() % 8;
    if (kind < 4) {
      // A read: room asked for, part of it filled.
      const std::size_t asked = kind == 0 ? 200000 + random() % 100000 : 1 + random() % 70000;
      const std::size_t filled = random() % (asked + 1);
      const std::size_t capacity = buffer.capacity();
      const char* before = buffer.Data().data();
      char* room = buffer.Room(asked);
      if (buffer.capacity() != capacity) ++grew;
      else if (buffer.Data().data() != before && !model.empty()) ++moved;
      ASSERT_EQ(room, buffer.Data().data() + buffer.size());
      for (std::size_t i = 0; i < filled; ++i) room[i] = ++next;
      buffer.Commit(filled);
      for (std::size_t i = 0; i < filled; ++i) model.push_back(room[i]);
    } else if (kind < 7) {
      const std::size_t n = random() % (model.size() + 10);
      buffer.Consume(n);
      model.erase(0, n);
    } else if (random() % 20 == 0) {
      buffer.Clear();
      model.clear();
    } else {
      const std::string bytes(random() % 300, static_cast<char>(++next));
      buffer.Append(bytes);
      model += bytes;
    }
    ASSERT_EQ(buffer.size(), model.size());
    ASSERT_TRUE(buffer.Data() == model) << "step " << step;
    if (!model.empty()) {
      ASSERT_EQ(buffer.Front(), model.front());
    }
  }
  // The sequence made the buffer both grow and move what it held.
  EXPECT_GT(grew, 0u);
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace cirra::testing
