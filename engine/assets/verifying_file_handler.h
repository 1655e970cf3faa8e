#pragma once

// Internal: the download handler of the resource downloader.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/file_worker.h"
#include "engine/net/download_handler_script.h"

namespace engine::assets::detail {

struct VerifiedFile;

/// Writes a download to a temporary file and hashes it as the chunks arrive, so the file is never
/// read again to check it. The writing and hashing run on an engine file thread (`io::FileWorker`),
/// the chunks handed there in the receive buffers themselves, so a frame only passes them on; the
/// checked file comes back to the main thread through `Settle`. It refuses data beyond the expected
/// size at once. The temporary file is an unnamed file in the cache's bundle folder where the file
/// system offers them (it gets its name only when it is moved into the cache, and vanishes by
/// itself otherwise, even after a crash), else a named file at `tempPath`, deleted unless it was
/// moved into the cache.
class VerifyingFileHandler : public net::DownloadHandlerScript {
public:
  /// A handler for a file of `expectedSize` bytes with SHA-256 `expectedSha256`, written to an
  /// unnamed file in `folder` or to `tempPath` (created on the first chunk).
  VerifyingFileHandler(std::string folder, std::string tempPath, std::uint64_t expectedSize,
                       std::string expectedSha256);
  /// Deletes the temporary file unless it was moved into the cache; waits until the file thread
  /// has let go of it.
  ~VerifyingFileHandler() override;
  VerifyingFileHandler(const VerifyingFileHandler&) = delete;
  VerifyingFileHandler& operator=(const VerifyingFileHandler&) = delete;

  /// Passes the chunk on to be hashed and written; refuses it when it goes past the expected size
  /// or an earlier chunk could not be written. Waits while the handlers already have many bytes on
  /// their way to the file threads.
  bool ReceiveData(const std::uint8_t* data, int length) override;
  /// Bytes accepted over the expected size.
  float GetProgress() override;

  /// After a transfer that succeeded: the file thread checks the file's size and SHA-256 and, when
  /// they match, gives it the name `path` (replacing a file there). Returns at once; `IsSettled`
  /// tells when that is done. The receive buffer goes to the next handler. Call it once.
  void Settle(std::string path);
  /// Whether the work begun by `Settle` is done.
  [[nodiscard]] bool IsSettled() const;
  /// Once settled: "" when the verified file is in place under its name, else why not (the
  /// temporary file is then gone).
  [[nodiscard]] std::string Outcome() const;
  /// Once settled in place: the modification time of the file in nanoseconds.
  [[nodiscard]] std::int64_t ModificationTime() const;
  /// Closes and deletes the temporary file now (a failed try); waits for the file thread.
  void Discard();
  /// Why the handler refused data or failed to write it; "" when it did not.
  [[nodiscard]] std::string Problem() const;
  /// Bytes accepted so far.
  [[nodiscard]] std::uint64_t Received() const { return received_; }

private:
  std::shared_ptr<VerifiedFile> file_; // the file's state, shared with the jobs on its thread
  std::uint64_t expected_;
  std::uint64_t received_ = 0;
  std::string refused_;
  bool settling_ = false;
  io::FileWorker worker_; // last: destroyed first, once the jobs are done
};

/// Internal, for tests: whether downloads may use unnamed temporary files (true unless the file
/// system refused them). Answers the previous setting.
bool AllowAnonymousTempFiles(bool allow);

} // namespace engine::assets::detail
