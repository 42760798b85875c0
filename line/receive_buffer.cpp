/*
 * Finds contiguous space behind the unread bytes, trying the cheapest way first: the free tail,
 * then compaction, then a larger block.
 */
#include "line/receive_buffer.h"

namespace cirra {
namespace {

// The first allocation: one read of a port.
constexpr std::size_t kFirstCapacity = 64 * 1024;

}  // namespace

char* ReceiveBuffer::Room(std::size_t n) {
  if (capacity_ - end_ >= n) return data_.get() + end_;
  const std::size_t held = size();
  if (held + n <= capacity_) {
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(data_.get(), data_.get() + begin_, held);
  } else {
    // With 65536 allocated, 60000 held and 10000 asked, one doubling gives 131072.
    std::size_t capacity = capacity_ > 0 ? capacity_ : kFirstCapacity;
    while (capacity < held + n) capacity *= 2;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (held > 0) std::memcpy(grown.get(), data_.get() + begin_, held);
    // Frees the old block, so the copy must come first.
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  begin_ = 0;
  end_ = held;
  return data_.get() + end_;
}

}  // namespace cirra
