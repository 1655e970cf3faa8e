/*
 * Writes bytes to a descriptor piece by piece and recycles the buffers that carry them. Reserve
 * counts bytes in before they wait, and Give counts the same number out, which wakes writers held
 * in Reserve. Take and Give move spare buffers in and out under the same mutex.
 */
#include "engine/io/file_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace engine::io::detail {

int WriteAll(int fd, const std::uint8_t* data, std::size_t count, std::int64_t position) {
  while (count > 0) {
    const std::size_t piece = std::min(count, kLargestWrite);
    const ssize_t n =
        position >= 0 ? ::pwrite(fd, data, piece, position) : ::write(fd, data, piece);
    if (n < 0) {
      // Nothing was written, so the same piece goes out again with data, count and position
      // unchanged.
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // Going on here could loop for ever, since count would not shrink.
    if (n == 0) {
      return EIO;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    if (position >= 0) {
      position += n;
    }
  }
  return 0;
}

void BufferPool::Join() {
  const std::lock_guard lock(mutex_);
  ++users_;
}

void BufferPool::Leave() {
  const std::lock_guard lock(mutex_);
  if (--users_ == 0) {
    spares_.clear();
    kept_ = 0;
  }
}

void BufferPool::Reserve(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // A request above the limit passes once nothing waits, or it would block for ever. With a limit
  // of 100 and 70 waiting, 40 more must wait until at most 60 remain.
  room_.wait(lock, [&] { return waiting_ == 0 || waiting_ + bytes <= limit_; });
  waiting_ += bytes;
}

std::vector<std::uint8_t> BufferPool::Take(std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    // The smallest that fits, so that a large spare stays for a large need.
    auto spare = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      if (it->capacity() >= size &&
          (spare == spares_.end() || it->capacity() < spare->capacity())) {
        spare = it;
      }
    }
    if (spare != spares_.end()) {
      auto buffer = std::move(*spare);
      spares_.erase(spare);
      kept_ -= buffer.capacity();
      // The capacity suffices, so this does not reallocate; bytes left from the last use stay in
      // place.
      buffer.resize(size);
      return buffer;
    }
  }
  return std::vector<std::uint8_t>(size);
}

void BufferPool::Give(std::vector<std::uint8_t> buffer, std::size_t reserved) {
  {
    const std::lock_guard lock(mutex_);
    waiting_ -= reserved;
    if (users_ > 0 && buffer.capacity() > 0 && kept_ + buffer.capacity() <= limit_) {
      // Counted before the move, which takes the capacity away.
      kept_ += buffer.capacity();
      spares_.push_back(std::move(buffer));
    }
  }
  if (reserved > 0) {
    // Waiters want different amounts, so waking just one could pick one that still does not fit.
    room_.notify_all();
  }
}

} // namespace engine::io::detail
