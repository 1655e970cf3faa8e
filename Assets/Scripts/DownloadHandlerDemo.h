#pragma once

#include <cstdint>
#include <string>

#include "engine/core/delegate.h"
#include "engine/core/routine.h"

/// Holds the resumable single-file download routine; has no state of its own.
class DownloadHandlerDemo {
public:
  /// Receives the bytes brought so far by this transfer (not counting what the file held).
  using ProgressCallback = engine::Delegate<void(std::uint64_t)>;
  /// Receives the outcome: true for a complete file, false otherwise.
  using SuccessCallback = engine::Delegate<void(bool)>;

  /// Nothing to set up.
  DownloadHandlerDemo() = default;

  /// A routine to start on a component: GETs `fileUrl` into the persistent data folder joined with
  /// `fileName`, continuing a partial file with a range request. `onProgress` (optional) runs after
  /// every accepted chunk. `Success` (optional) runs once when the routine reaches its end: true
  /// when the answer asked for (a 206 from the local size, or a 200) arrived whole, or the server
  /// answered 416 with the local size as its own (or no size at all); false otherwise, the file
  /// then left as it was. The file is closed before it runs after a completed transfer, and right
  /// after it returns on the other paths. Neither runs when the routine is stopped early or the
  /// file cannot be opened. The file is never truncated here unless the server answers a ranged
  /// request with the whole file, and a failed transfer keeps what it received so the next call
  /// resumes.
  [[nodiscard]] static engine::Routine DownloadPatchSupportResume(std::string fileUrl,
                                                                  std::string fileName,
                                                                  ProgressCallback onProgress,
                                                                  SuccessCallback Success);
};
