/*
 * Implements a stream over a POSIX descriptor, with an optional queue that moves writes to a
 * worker thread. Opening checks the arguments, opens the file, tries an advisory lock and only
 * then truncates. On regular files the stream keeps its own position and passes it to each pread
 * and pwrite; pipes and devices use plain read and write. With queued writes, reading, asking for
 * the length, resizing, flushing and closing first wait for the queue, and the first failure is
 * kept and thrown by later calls.
 */
#include "engine/io/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/io/file_worker.h"
#include "engine/io/file_write.h"
#include "engine/io/path.h"

namespace engine::io {

namespace {

const char* ModeName(FileMode mode) {
  switch (mode) {
  case FileMode::CreateNew:
    return "CreateNew";
  case FileMode::Create:
    return "Create";
  case FileMode::Open:
    return "Open";
  case FileMode::OpenOrCreate:
    return "OpenOrCreate";
  case FileMode::Truncate:
    return "Truncate";
  case FileMode::Append:
    return "Append";
  }
  return "?";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The blocks of every stream's writes on their way to the file.
detail::BufferPool& Blocks() {
  // Made on first use and shared by all streams; the language guarantees a single initialisation
  // even when several threads arrive together.
  static detail::BufferPool blocks(16u << 20);
  return blocks;
}

} // namespace

// The writes of one stream on their way to the file, made in order on the stream's file worker.
class FileStream::WriteBehind {
public:
  // The largest block of one job, so that a large write starts moving before it is all copied.
  static constexpr std::size_t kBlock = 1u << 20;
  // What one stream may have waiting, so that Close never waits long for its file.
  static constexpr std::size_t kStreamLimit = 4u << 20;

  // Each Join is matched by one Leave in the destructor, which comes after the wait because
  // running jobs still give blocks back to the pool.
  WriteBehind() { Blocks().Join(); }
  ~WriteBehind() {
    worker_.Wait(); // the jobs use the members below
    Blocks().Leave();
  }
  // The queued jobs hold this object's address, so it must stay where it is until they are done.
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Copies the bytes and queues their writing; waits while there is no room for them.
  void Write(int fd, bool positional, std::int64_t position, const std::uint8_t* data,
             std::size_t count) {
    // A write of 2.5 MiB at position p becomes jobs of 1, 1 and 0.5 MiB at p, p + 1 MiB and p + 2
    // MiB.
    while (count > 0) {
      const std::size_t piece = std::min(count, kBlock);
      {
        std::unique_lock lock(mutex_);
        // With 3.5 MiB waiting, a piece of 1 MiB is held back until at most 3 MiB are left. An
        // empty queue accepts a piece of any size, so the wait cannot last forever.
        room_.wait(lock, [&] { return waiting_ == 0 || waiting_ + piece <= kStreamLimit; });
        // Counted before the job is posted; otherwise a quick job could subtract first and wrap
        // the unsigned counter.
        waiting_ += piece;
      }
      // The mutex is already released here, so finishing jobs can still count themselves off while
      // this thread gets its block.
      Blocks().Reserve(piece);
      auto block = Blocks().Take(piece);
      // The copy is complete before Write returns, so the caller may reuse its buffer at once.
      std::copy(data, data + piece, block.begin());
      worker_.Post([this, fd, positional, position, block = std::move(block)]() mutable {
        // After a failure the file has a gap: what follows it is dropped, not written.
        int error = Error();
        if (error == 0) {
          // A stream without positions passes -1 in place of an offset.
          error = detail::WriteAll(fd, block.data(), block.size(), positional ? position : -1);
          Failed(error);
        }
        // Taken before the block is moved away, since its size cannot be relied on afterwards.
        const std::size_t size = block.size();
        Blocks().Give(std::move(block), size);
        // Runs for failed and dropped writes too; without it the count would stay high and a Write
        // waiting for room would hang.
        Written(size);
      });
      data += piece;
      count -= piece;
      position += static_cast<std::int64_t>(piece);
    }
  }

  // Waits until every queued write is done.
  void Wait() { worker_.Wait(); }

  // The system's error of the first write that failed, 0 while none did.
  [[nodiscard]] int Error() const {
    const std::lock_guard lock(mutex_);
    return error_;
  }

private:
  // Keeps the first error, the one that explains the gap. A call with 0 after a good write changes
  // nothing.
  void Failed(int error) {
    const std::lock_guard lock(mutex_);
    if (error_ == 0) {
      error_ = error;
    }
  }

  void Written(std::size_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      waiting_ -= bytes;
    }
    // Notifying after the lock is released spares the woken thread from blocking on the mutex
    // again.
    room_.notify_one();
  }

  mutable std::mutex mutex_; // guards the members below
  std::condition_variable room_;
  std::size_t waiting_ = 0;
  int error_ = 0;
  FileWorker worker_; // last: destroyed first, once its jobs are done
};

// Append defaults to Write because OpenFile refuses it with any other access.
FileStream::FileStream(std::string path, FileMode mode)
    : FileStream(std::move(path), mode,
                 mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite) {}

FileStream::FileStream(std::string path, FileMode mode, FileAccess access)
    : FileStream(std::move(path), mode, access, FileShare::Read) {}

FileStream::FileStream(std::string path, FileMode mode, FileAccess access, FileShare share)
    : FileStream(std::move(path), mode, access, share, FileOptions::None) {}

FileStream::FileStream(std::string path, FileMode mode, FileAccess access, FileShare share,
                       FileOptions options)
    : path_(std::move(path)), access_(access) {
  OpenFile(mode, access, share);
  // A read-only stream has nothing to queue, so it gets no worker.
  if (options == FileOptions::WriteBehind && access != FileAccess::Read) {
    behind_ = std::make_unique<WriteBehind>();
  }
}

FileStream::~FileStream() {
  behind_.reset(); // waits for its writes, which use the descriptor
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void FileStream::OpenFile(FileMode mode, FileAccess access, FileShare share) {
  if (path_.empty()) {
    throw ArgumentError("Empty path name is not legal.");
  }
  // c_str() would end at the null character and open another path: "a", a null and "b" would open
  // "a".
  if (path_.find('\0') != std::string::npos) {
    throw ArgumentError("Null character in path: '" + path_ + "'");
  }
  // Keeps the descriptor from being inherited by programs this process starts.
  int flags = O_CLOEXEC;
  switch (access) {
  case FileAccess::Read:
    flags |= O_RDONLY;
    break;
  case FileAccess::Write:
    flags |= O_WRONLY;
    break;
  case FileAccess::ReadWrite:
    flags |= O_RDWR;
    break;
  default:
    throw ArgumentError("Enum value was out of legal range: access");
  }
  // Remembered instead of passing O_TRUNC, which would empty the file inside open, before the lock
  // is tried.
  bool truncate = false;
  switch (mode) {
  case FileMode::CreateNew:
    flags |= O_CREAT | O_EXCL;
    break;
  case FileMode::Create:
    flags |= O_CREAT;
    truncate = true;
    break;
  case FileMode::Open:
    break;
  case FileMode::OpenOrCreate:
  case FileMode::Append:
    flags |= O_CREAT;
    break;
  case FileMode::Truncate:
    truncate = true;
    break;
  default:
    throw ArgumentError("Enum value was out of legal range: mode");
  }
  // Refused before open is called, so a bad combination neither creates nor empties a file.
  // OpenOrCreate with Read is allowed and may create an empty file.
  if (access == FileAccess::Read && mode != FileMode::Open && mode != FileMode::OpenOrCreate) {
    throw ArgumentError(std::string("Combining FileMode: ") + ModeName(mode) +
                        " with FileAccess: Read is invalid: '" + path_ + "'");
  }
  if (mode == FileMode::Append && access != FileAccess::Write) {
    throw ArgumentError("Append access can be requested only in write-only mode: '" + path_ + "'");
  }

  int fd;
  do {
    fd = ::open(path_.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ThrowLastError(errno);
  }
  fd_ = fd;
  // The destructor does not run when OpenFile throws out of the constructor, so the descriptor has
  // to be closed here on failure.
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ThrowLastError(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      throw IOError("Access to the path '" + path_ + "' is denied: it is a folder.");
    }
    seekable_ = S_ISREG(st.st_mode);
    // Lock before truncating, so that a stream that refuses sharing keeps its content.
    const int lock = (share == FileShare::None ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this opening
    // of the file, so two streams in one process can conflict as well. Any flock error other than
    // EWOULDBLOCK leaves the stream open without a lock.
    if (::flock(fd_, lock) != 0 && errno == EWOULDBLOCK) {
      throw IOError("The process cannot access the file '" + path_ +
                    "' because it is being used by another process.");
    }
    if (truncate && st.st_size > 0) {
      if (::ftruncate(fd_, 0) != 0) {
        ThrowLastError(errno);
      }
      st.st_size = 0;
    }
    // For a file of 100 bytes both values become 100, so seeking to 100 is allowed and to 99
    // refused. In other modes appendStart_ stays -1, which no accepted position is below.
    if (mode == FileMode::Append && seekable_) {
      position_ = st.st_size;
      appendStart_ = st.st_size;
    }
  } catch (...) {
    ::close(std::exchange(fd_, -1));
    throw;
  }
}

// Takes the error as a parameter because the work done here, such as the stat in IsFolder, can
// change errno.
void FileStream::ThrowLastError(int error) const {
  switch (error) {
  case ENOENT:
  case ENOTDIR: {
    const std::string folder = Path::GetDirectoryName(path_);
    if (!folder.empty() && !IsFolder(folder)) {
      throw FileNotFoundError("Could not find a part of the path '" + path_ + "'.");
    }
    throw FileNotFoundError("Could not find file '" + path_ + "'.");
  }
  case EEXIST:
    throw IOError("The file '" + path_ + "' already exists.");
  case EACCES:
  case EPERM:
    throw IOError("Access to the path '" + path_ + "' is denied.");
  default:
    throw IOError(std::generic_category().message(error) + " : '" + path_ + "'");
  }
}

void FileStream::CheckOpen() const {
  if (fd_ < 0) {
    throw InvalidOperationError("Cannot access a closed file: '" + path_ + "'");
  }
}

// The wait comes first because Error knows only of jobs that have already run. The error is not
// cleared, so later calls throw it again.
void FileStream::Settle() const {
  if (behind_) {
    behind_->Wait();
    if (const int error = behind_->Error()) {
      ThrowLastError(error);
    }
  }
}

bool FileStream::CanRead() const {
  return fd_ >= 0 && access_ != FileAccess::Write;
}

bool FileStream::CanWrite() const {
  return fd_ >= 0 && access_ != FileAccess::Read;
}

bool FileStream::CanSeek() const {
  return fd_ >= 0 && seekable_;
}

std::size_t FileStream::Read(std::span<std::uint8_t> buffer, std::size_t offset,
                             std::size_t count) {
  CheckRange(buffer.size(), offset, count);
  CheckOpen();
  if (access_ == FileAccess::Write) {
    throw NotImplementedError("Stream does not support reading: '" + path_ + "'");
  }
  // Lets a read see the bytes that this stream queued earlier.
  Settle();
  std::uint8_t* dst = buffer.data() + offset;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = seekable_ ? ::pread(fd_, dst + done, count - done, position_)
                                : ::read(fd_, dst + done, count - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowLastError(errno);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
    // Advanced after each transfer, so an error midway leaves the position just behind the bytes
    // that did arrive.
    position_ += n;
    // A pipe answers what it has; waiting for more could block forever.
    if (!seekable_) {
      break;
    }
  }
  return done;
}

void FileStream::Write(std::span<const std::uint8_t> buffer, std::size_t offset,
                       std::size_t count) {
  CheckRange(buffer.size(), offset, count);
  CheckOpen();
  if (access_ == FileAccess::Read) {
    throw NotImplementedError("Stream does not support writing: '" + path_ + "'");
  }
  const std::uint8_t* src = buffer.data() + offset;
  if (behind_) {
    // Looks at the error without waiting, so a failure may surface only some writes later.
    if (const int error = behind_->Error()) {
      ThrowLastError(error);
    }
    behind_->Write(fd_, seekable_, position_, src, count);
    // Moves on at once, though the bytes may not be in the file yet, so that the next write is
    // queued right behind this one.
    position_ += static_cast<std::int64_t>(count);
    return;
  }
  std::size_t done = 0;
  while (done < count) {
    // In pieces, as the file threads write: see kLargestWrite.
    const std::size_t piece = std::min(count - done, detail::kLargestWrite);
    const ssize_t n =
        seekable_ ? ::pwrite(fd_, src + done, piece, position_) : ::write(fd_, src + done, piece);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowLastError(errno);
    }
    // Without this, a write that makes no progress would repeat forever.
    if (n == 0) {
      ThrowLastError(EIO);
    }
    done += static_cast<std::size_t>(n);
    position_ += n;
  }
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  CheckOpen();
  if (!seekable_) {
    throw NotImplementedError("Stream does not support seeking: '" + path_ + "'");
  }
  std::int64_t base;
  switch (origin) {
  case SeekOrigin::Begin:
    base = 0;
    break;
  case SeekOrigin::Current:
    base = position_;
    break;
  case SeekOrigin::End:
    // Length waits for queued writes, so the end includes them; the other two origins do not wait.
    base = Length();
    break;
  default:
    throw ArgumentError("Invalid seek origin.");
  }
  std::int64_t target;
  // Signed overflow is undefined behaviour, so the sum is checked as it is made.
  if (__builtin_add_overflow(base, offset, &target)) {
    throw ArgumentError("Seek offset out of range.");
  }
  if (target < 0) {
    throw IOError("An attempt was made to move the position before the beginning of the "
                  "stream: '" +
                  path_ + "'");
  }
  if (target < appendStart_) {
    throw IOError("Unable to seek backward to overwrite data that previously existed in a file "
                  "opened in Append mode: '" +
                  path_ + "'");
  }
  // Only the stored number changes. No lseek is needed, because each read and write on a regular
  // file passes its offset.
  position_ = target;
  return target;
}

std::int64_t FileStream::Position() const {
  CheckOpen();
  if (!seekable_) {
    throw NotImplementedError("Stream does not support seeking: '" + path_ + "'");
  }
  return position_;
}

void FileStream::Position(std::int64_t value) {
  // Checked here so that a negative value gives an ArgumentError and not the IOError of Seek.
  if (value < 0) {
    throw ArgumentError("Non-negative number required: value");
  }
  Seek(value, SeekOrigin::Begin);
}

std::int64_t FileStream::Length() const {
  CheckOpen();
  if (!seekable_) {
    throw NotImplementedError("Stream does not support seeking: '" + path_ + "'");
  }
  // A write still in the queue may extend the file, so its length is settled only after the wait.
  Settle();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    ThrowLastError(errno);
  }
  return st.st_size;
}

void FileStream::SetLength(std::int64_t value) {
  CheckOpen();
  if (!seekable_) {
    throw NotImplementedError("Stream does not support seeking: '" + path_ + "'");
  }
  if (access_ == FileAccess::Read) {
    throw NotImplementedError("Stream does not support writing: '" + path_ + "'");
  }
  if (value < 0) {
    throw ArgumentError("Non-negative number required: value");
  }
  if (value < appendStart_) {
    throw IOError("Unable to truncate data that previously existed in a file opened in Append "
                  "mode: '" +
                  path_ + "'");
  }
  // Queued writes must land before the cut; one that ran later could extend the file again.
  Settle();
  int rc;
  do {
    rc = ::ftruncate(fd_, value);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ThrowLastError(errno);
  }
  // Cutting to 200 with the position at 500 moves it to 200, so the next write leaves no hole.
  // Extending the file leaves the position alone.
  if (position_ > value) {
    position_ = value;
  }
}

// Hands the data to the system only; there is no fsync, so it may not be on the disk yet.
void FileStream::Flush() {
  CheckOpen();
  Settle();
}

void FileStream::Close() {
  if (fd_ < 0) {
    return;
  }
  // Held back until the descriptor is closed, since throwing earlier would leave it open.
  int behindError = 0;
  if (behind_) {
    behind_->Wait();
    behindError = behind_->Error();
    // The worker must be gone before close, because its jobs use the descriptor's number.
    behind_.reset();
  }
  // The descriptor is gone whatever close answers; retrying could close a reused number.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
    ThrowLastError(errno);
  }
  // Reached only when close itself reported no failure, whose error would be thrown first.
  if (behindError != 0) {
    ThrowLastError(behindError);
  }
}

} // namespace engine::io
