// A byte buffer of fixed capacity between a reader (a descriptor, a file) and the consumer: bytes
// are added at the back, taken from the front, and the unread rest is moved to the front when the
// back runs short of room, so that each refill is one large contiguous read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace varnelodium {

class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t capacity) : bytes_(capacity) {}

  std::size_t Size() const { return end_ - begin_; }
  bool Empty() const { return begin_ == end_; }
  bool Full() const { return Size() == bytes_.size(); }
  std::size_t Capacity() const { return bytes_.size(); }

  // The unread bytes, oldest first.
  std::span<const std::uint8_t> Data() const { return {bytes_.data() + begin_, Size()}; }
  void Consume(std::size_t count) {
    begin_ += count < Size() ? count : Size();
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // The room at the back, contiguous, to be filled and then committed. The unread bytes are moved
  // to the front first when less than half the capacity is left at the back.
  std::span<std::uint8_t> Room() {
    if (begin_ > 0 && bytes_.size() - end_ < bytes_.size() / 2) {
      std::memmove(bytes_.data(), bytes_.data() + begin_, Size());
      end_ -= begin_;
      begin_ = 0;
    }
    return {bytes_.data() + end_, bytes_.size() - end_};
  }
  void Commit(std::size_t count) { end_ += count; }

  // Copies as many unread bytes as fit into `out` and consumes them.
  std::size_t TakeInto(std::span<std::uint8_t> out) {
    const std::size_t count = out.size() < Size() ? out.size() : Size();
    if (count > 0) std::memcpy(out.data(), bytes_.data() + begin_, count);
    Consume(count);
    return count;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace varnelodium
