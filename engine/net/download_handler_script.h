#pragma once

#include <cstdint>
#include <vector>

#include "engine/net/download_handler.h"

namespace engine::net {

/// The base for download handlers written by the system: override the receivers of
/// `DownloadHandler`. Made with or without a preallocated receive buffer.
class DownloadHandlerScript : public DownloadHandler {
public:
  /// Each chunk comes in a buffer of its own, as libcurl delivers it (at most 16 KiB).
  DownloadHandlerScript() = default;
  /// Chunks are handed over in `preallocatedBuffer`, which the client fills as fully as the data
  /// allows before each hand-over (full, at the end of the body, or at a frame's network step),
  /// so a large buffer gives fewer, larger chunks. ArgumentError when it is empty.
  explicit DownloadHandlerScript(std::vector<std::uint8_t> preallocatedBuffer)
      : DownloadHandler(std::move(preallocatedBuffer)) {}
};

} // namespace engine::net
