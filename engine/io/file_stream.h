#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/stream.h"

namespace engine::io {

/// How a file stream finds or makes its file.
enum class FileMode : std::uint8_t {
  CreateNew = 1,    ///< create; an existing file is an IOError
  Create = 2,       ///< create, or empty an existing file
  Open = 3,         ///< the file must exist (else FileNotFoundError)
  OpenOrCreate = 4, ///< open, creating the file when it is missing
  Truncate = 5,     ///< the file must exist and is emptied
  Append = 6,       ///< open or create, positioned at the end; write only, no seek before that end
};

/// What a file stream may do with its file.
enum class FileAccess : std::uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

/// What other streams may do with the file meanwhile. Advisory: None takes an exclusive lock,
/// every other value a shared one, and only other file streams honour them.
enum class FileShare : std::uint8_t {
  None = 0,
  Read = 1,
  Write = 2,
  ReadWrite = 3,
  Delete = 4,
  Inheritable = 16,
};

/// How a file stream hands its writes to the system.
enum class FileOptions : std::uint8_t {
  None = 0, ///< each Write is done before it returns
  /// Write copies the bytes and returns; an engine file thread (`FileWorker`) writes them in order,
  /// while other streams write at the same time. A stream holds at most a few MiB that way: a Write
  /// beyond that waits for room. A failed write is reported as IOError by every later call but
  /// the destructor (later writes are dropped); the other operations and Close first wait until
  /// everything written before them is in the file.
  WriteBehind = 1,
};

/// A stream over a file descriptor. Unbuffered: every Read and Write is one positional system
/// call (looped only for partial transfers), so large blocks go straight between the caller's
/// buffer and the file and Flush has nothing to hand over; with `FileOptions::WriteBehind` the
/// writes are made on a file thread instead. Derived streams may override Read, Write and Seek and
/// call these for the file access.
class FileStream : public Stream {
public:
  /// Opens `path` with `mode`, write-only for Append and read-write otherwise, sharing Read.
  /// Throws FileNotFoundError when the file (or a folder on its path) is missing and must exist,
  /// IOError for every other failure, ArgumentError for an empty path; each names the path.
  FileStream(std::string path, FileMode mode);
  /// Opens `path` with `mode` and `access`, sharing Read. Throws as above; ArgumentError for a
  /// mode that needs write access (CreateNew, Create, Truncate, Append) with Read only, and for
  /// Append with anything but Write.
  FileStream(std::string path, FileMode mode, FileAccess access);
  /// Opens `path` with `mode`, `access` and `share`. Throws as above; IOError when another
  /// stream's lock conflicts with `share`.
  FileStream(std::string path, FileMode mode, FileAccess access, FileShare share);
  /// Opens `path` with `mode`, `access` and `share`, writing as `options` say. Throws as above.
  FileStream(std::string path, FileMode mode, FileAccess access, FileShare share,
             FileOptions options);
  /// Closes the file if it is still open (after the writes still on their way); errors are
  /// dropped.
  ~FileStream() override;

  /// The path the stream was opened with.
  [[nodiscard]] const std::string& Name() const { return path_; }
  /// Whether the file is still open.
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

  /// Open with Read or ReadWrite access.
  [[nodiscard]] bool CanRead() const override;
  /// Open with Write or ReadWrite access.
  [[nodiscard]] bool CanWrite() const override;
  /// Open on a regular file (not a pipe or a device).
  [[nodiscard]] bool CanSeek() const override;

  /// Reads up to `count` bytes at the position into `buffer[offset...]`; fewer only at the end
  /// of the file. Advances the position by the bytes read.
  [[nodiscard]] std::size_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                                 std::size_t count) override;
  /// Writes `count` bytes of `buffer[offset...]` at the position, extending the file as needed.
  /// IOError (with the system's reason, e.g. a full disk) when not all could be written.
  void Write(std::span<const std::uint8_t> buffer, std::size_t offset, std::size_t count) override;
  /// Moves the position; past the end is allowed (a later write leaves a hole). IOError before
  /// the start, or in Append mode before the end the file had when it was opened.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  /// The position of the next read or write.
  [[nodiscard]] std::int64_t Position() const override;
  /// Seeks to `value` from the start (through Seek, so overrides see it); ArgumentError if < 0.
  void Position(std::int64_t value) override;
  /// The file's current length, asked of the system each time.
  [[nodiscard]] std::int64_t Length() const override;
  /// Cuts or extends the file; a position beyond the new end moves to the end.
  void SetLength(std::int64_t value) override;
  /// Nothing to do without write-behind: written data is already with the system; with it, waits
  /// until it is.
  void Flush() override;
  /// Closes the file; a second call does nothing. IOError when the system reports a failure, also
  /// of a write made behind (the descriptor is released all the same).
  void Close() override;

protected:
  /// Throws InvalidOperationError when the stream is closed.
  void CheckOpen() const;

private:
  class WriteBehind;

  void OpenFile(FileMode mode, FileAccess access, FileShare share);
  [[noreturn]] void ThrowLastError(int error) const;
  // Waits for the writes made behind and reports a failed one.
  void Settle() const;

  std::string path_;
  int fd_ = -1;
  FileAccess access_ = FileAccess::Read;
  bool seekable_ = false;
  std::int64_t position_ = 0;
  // In Append mode, the end of the file at opening: data before it may not be overwritten.
  std::int64_t appendStart_ = -1;
  std::unique_ptr<WriteBehind> behind_;
};

} // namespace engine::io
