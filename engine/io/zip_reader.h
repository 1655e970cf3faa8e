#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/stream.h"

namespace engine::io {

namespace detail {
struct ZipArchive;
} // namespace detail

/// One entry of an archive, as its central directory lists it.
struct ZipEntry {
  /// Position in archive order, from 0.
  std::int64_t index = 0;
  /// Path inside the archive in UTF-8, folders separated by "/"; a folder's name ends in "/".
  std::string name;
  /// Bytes of the decompressed content.
  std::uint64_t size = 0;
  /// Bytes stored in the archive.
  std::uint64_t compressedSize = 0;

  /// Whether the entry is a folder.
  [[nodiscard]] bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
  /// Whether the entry is a file.
  [[nodiscard]] bool IsFile() const { return !IsDirectory(); }
};

/// Reads a ZIP archive through a seekable stream, which it reads in blocks as libzip asks.
/// Movable, not copyable.
class ZipReader {
public:
  /// Opens the archive in `stream`, which the reader owns from now on and closes with itself
  /// (also when opening fails). ArgumentError for a missing stream or one that cannot read and
  /// seek; FormatError with libzip's reason for data that is not a ZIP archive or is damaged
  /// (an empty file included); IOError when the stream fails.
  explicit ZipReader(std::unique_ptr<Stream> stream);
  /// Closes the reader; errors are dropped.
  ~ZipReader();
  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;

  /// Whether the archive is still open.
  [[nodiscard]] bool IsOpen() const;
  /// Number of entries, folders included. InvalidOperationError once closed.
  [[nodiscard]] std::int64_t Count() const;
  /// The entries in archive order. InvalidOperationError once closed.
  [[nodiscard]] const std::vector<ZipEntry>& Entries() const;
  /// Entry `index` (0 to Count() - 1, else ArgumentError). InvalidOperationError once closed.
  [[nodiscard]] const ZipEntry& Entry(std::int64_t index) const;
  /// The decompressed content of entry `index` as a read-only stream that cannot seek; its
  /// Length is the entry's size. FormatError, here or in a read, for an entry the archive
  /// describes wrongly (its header or data outside the archive, ...); IOError when the stream
  /// fails. The stream checks the entry's CRC at its end (FormatError on a mismatch) and its
  /// size as it goes (FormatError once the content passes its declared size, or when it ends
  /// short of it). Close or drop it before the reader; closing the reader ends the
  /// entry streams still open, whose later reads raise InvalidOperationError.
  [[nodiscard]] std::unique_ptr<Stream> OpenEntry(std::int64_t index);
  /// Ends open entry streams, closes the archive and its stream; a second call does nothing.
  void Close();

private:
  std::shared_ptr<detail::ZipArchive> archive_;
  std::vector<ZipEntry> entries_;
};

} // namespace engine::io
