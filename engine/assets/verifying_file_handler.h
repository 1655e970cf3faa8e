#pragma once

// Internal: the download handler of the resource downloader.

#include <cstdint>
#include <string>

#include "engine/io/sha256.h"
#include "engine/net/download_handler_script.h"

namespace engine::assets::detail {

/// Writes a download to a temporary file and hashes it as the chunks arrive, so the file is never
/// read again to check it. It refuses data beyond the expected size at once. The temporary file
/// is an unnamed file in the cache's bundle folder where the file system offers them (it gets its
/// name only when it is moved into the cache, and vanishes by itself otherwise, even after a
/// crash), else a named file at `tempPath`, deleted unless it was moved into the cache.
class VerifyingFileHandler : public net::DownloadHandlerScript {
public:
  /// A handler for a file of `expectedSize` bytes with SHA-256 `expectedSha256`, written to an
  /// unnamed file in `folder` or to `tempPath` (created on the first chunk).
  VerifyingFileHandler(std::string folder, std::string tempPath, std::uint64_t expectedSize,
                       std::string expectedSha256);
  /// Deletes the temporary file unless it was moved into the cache.
  ~VerifyingFileHandler() override;
  VerifyingFileHandler(const VerifyingFileHandler&) = delete;
  VerifyingFileHandler& operator=(const VerifyingFileHandler&) = delete;

  /// Hashes and writes the chunk; refuses it when it goes past the expected size or cannot be
  /// written.
  bool ReceiveData(const std::uint8_t* data, int length) override;
  /// Bytes accepted over the expected size.
  float GetProgress() override;

  /// Checks the file after a transfer that succeeded; answers "" when its size and SHA-256 match,
  /// else why not. The file stays open for `MoveTo`; the receive buffer goes to the next handler.
  [[nodiscard]] std::string Finish();
  /// Gives the verified file the name `path` (replacing a file there) and closes it. IOError
  /// when that fails; the temporary file is then deleted.
  void MoveTo(const std::string& path);
  /// Closes and deletes the temporary file now (a failed try).
  void Discard();
  /// The modification time of the verified file in nanoseconds (set by `Finish`).
  [[nodiscard]] std::int64_t ModificationTime() const { return mtime_; }
  /// Why the handler refused data or failed to write it; "" when it did not.
  [[nodiscard]] const std::string& Problem() const { return error_; }
  /// Bytes accepted so far.
  [[nodiscard]] std::uint64_t Received() const { return received_; }

private:
  bool Open();
  void Close();
  [[nodiscard]] int Link(const std::string& path) const;

  std::string folder_;
  std::string path_;
  bool anonymous_ = false;
  std::int64_t mtime_ = 0;
  std::uint64_t expected_;
  std::string sha256_;
  io::Sha256 hash_;
  int fd_ = -1;
  std::uint64_t received_ = 0;
  std::string error_;
  bool created_ = false;
};

/// Internal, for tests: whether downloads may use unnamed temporary files (true unless the file
/// system refused them). Answers the previous setting.
bool AllowAnonymousTempFiles(bool allow);

} // namespace engine::assets::detail
