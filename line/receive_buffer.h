// What a port has received and the program has not taken yet, in one run
// of memory that a line reads straight into: a read asks for room after
// the bytes held (Room), fills what it can and adds that (Commit); the
// program sees every byte held in one view (Data) and takes from the
// front (Consume). Nothing is zero-filled or copied on the way in. Room is
// made by moving the bytes held to the front when that is enough, else by
// growing; whoever reads into it bounds how much it holds.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace cirra {

class ReceiveBuffer {
 public:
  std::string_view Data() const { return {data_.get() + begin_, end_ - begin_}; }
  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  // The oldest byte; only when not empty.
  char Front() const { return data_[begin_]; }
  std::size_t capacity() const { return capacity_; }

  // Takes the first n bytes (at most all of them).
  void Consume(std::size_t n) {
    begin_ += n < size() ? n : size();
    if (begin_ == end_) begin_ = end_ = 0;
  }
  void Clear() { begin_ = end_ = 0; }

  // At least n bytes of room right after the bytes held, valid until the
  // next call that changes the buffer.
  char* Room(std::size_t n);
  // The first n bytes of the room are received bytes now.
  void Commit(std::size_t n) { end_ += n; }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    Commit(bytes.size());
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace cirra
