/*
 * Gives the network tests a download handler that notes its callbacks in public fields for a test
 * to read afterwards. The events list keeps the order across callbacks, while the other fields
 * keep what each one carried. A chunk is recorded before onData gives its verdict, so one that is
 * refused or makes onData throw still appears in the record.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/net/download_handler_script.h"

namespace net_test {

// A scripted handler that records every callback, with an optional per-chunk verdict.
class RecordingHandler : public engine::net::DownloadHandlerScript {
public:
  RecordingHandler() = default;
  explicit RecordingHandler(std::size_t bufferSize)
      : DownloadHandlerScript(std::vector<std::uint8_t>(bufferSize)) {}

  bool ReceiveData(const std::uint8_t* data, int length) override {
    events.push_back("data");
    pointers.push_back(data);
    lengths.push_back(length);
    body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return onData ? onData(static_cast<int>(lengths.size())) : true;
  }
  void ReceiveContentLengthHeader(std::uint64_t contentLength) override {
    events.push_back("length");
    lengthHeader = contentLength;
    DownloadHandlerScript::ReceiveContentLengthHeader(contentLength);
  }
  // Adds no entry to events, so expected lists hold just "length" for the header.
  void ReceiveContentLength(int contentLength) override { legacyLength = contentLength; }
  void CompleteContent() override { events.push_back("complete"); }

  // Called with the 1-based chunk number; answers the verdict (or throws).
  std::function<bool(int)> onData;
  std::vector<std::string> events;
  std::vector<const std::uint8_t*> pointers;
  std::vector<int> lengths;
  std::string body;
  std::uint64_t lengthHeader = 0;
  int legacyLength = -1;
};

} // namespace net_test
