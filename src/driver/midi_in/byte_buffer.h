// A byte buffer between a reader (a descriptor, a file) and the consumer: bytes are added at the
// back, taken from the front, and the unread rest is moved to the front when the back runs short
// of room, so that each refill is one large contiguous read. It holds at most its capacity, and
// its storage grows towards that only as the input brings more: it starts small and doubles
// whenever a read fills all the room it was given. The storage is never zero-filled, so room not
// yet used costs no memory of the system's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace varnelodium {

class ByteBuffer {
 public:
  // The first storage of an input whose size is not known beforehand (a FIFO, a device).
  static constexpr std::size_t kFirstStorage = 4096;

  // At most `capacity` bytes, in storage of `first` bytes to begin with (at most the capacity,
  // at least one).
  explicit ByteBuffer(std::size_t capacity, std::size_t first = kFirstStorage)
      : capacity_(std::max<std::size_t>(capacity, 1)),
        storage_(std::clamp<std::size_t>(first, 1, capacity_)),
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(storage_)) {}

  std::size_t Size() const { return end_ - begin_; }
  bool Empty() const { return begin_ == end_; }
  bool Full() const { return Size() == capacity_; }
  std::size_t Capacity() const { return capacity_; }

  // The unread bytes, oldest first.
  std::span<const std::uint8_t> Data() const { return {bytes_.get() + begin_, Size()}; }
  void Consume(std::size_t count) {
    begin_ += count < Size() ? count : Size();
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // The room at the back, contiguous, to be filled and then committed. The storage doubles
  // first when the last read filled all the room it had; the unread bytes are moved to the
  // front when less than half the storage is left at the back.
  std::span<std::uint8_t> Room() {
    if (filled_ && storage_ < capacity_) Grow();
    filled_ = false;
    if (begin_ > 0 && storage_ - end_ < storage_ / 2) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, Size());
      end_ -= begin_;
      begin_ = 0;
    }
    return {bytes_.get() + end_, storage_ - end_};
  }
  void Commit(std::size_t count) {
    end_ += count;
    filled_ = end_ == storage_;
  }

  // Copies as many unread bytes as fit into `out` and consumes them.
  std::size_t TakeInto(std::span<std::uint8_t> out) {
    const std::size_t count = out.size() < Size() ? out.size() : Size();
    if (count > 0) std::memcpy(out.data(), bytes_.get() + begin_, count);
    Consume(count);
    return count;
  }

 private:
  void Grow() {
    const std::size_t size = Size();
    const std::size_t grown = std::min(capacity_, storage_ * 2);
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
    if (size > 0) std::memcpy(bytes.get(), bytes_.get() + begin_, size);
    bytes_ = std::move(bytes);
    storage_ = grown;
    begin_ = 0;
    end_ = size;
  }

  std::size_t capacity_;
  std::size_t storage_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool filled_ = false;  // the last commit filled the storage to its end
};

}  // namespace varnelodium
