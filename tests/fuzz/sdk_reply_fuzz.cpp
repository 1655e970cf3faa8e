// The native SDK's replies as the SDK client receives them: JSON envelopes (`JSONFromSDK`), bare
// messages (`MessageFromSDK`) and each reply record read by itself. Each input is tried as an
// envelope, as a message, as every record, and as the content of an envelope of the reply kind
// that its first byte picks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Assets/Scripts/SDK/SDKJSONData.h"
#include "Assets/Scripts/SDK/TarqSDK/TarqSDK.h"
#include "Assets/Scripts/SDK/TarqSDK/TarqSDKData.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/utf8.h"
#include "engine/io/bytes.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The record the latest callback received.
std::shared_ptr<TarqSDK_BaseData>& Received() {
  static std::shared_ptr<TarqSDK_BaseData> record;
  return record;
}

void Keep(const std::shared_ptr<TarqSDK_BaseData>& record) {
  Received() = record;
}

// One client for the whole run, with every reply callback set: each request also calls the
// simulated activity, which records the call.
TarqSDK& Client() {
  static TarqSDK client;
  static const bool ready = [] {
    client.Login([](const std::shared_ptr<TarqSDK_LoginSuccessData>& r) { Keep(r); },
                 [](const std::shared_ptr<TarqSDK_LoginErrorData>& r) { Keep(r); });
    client.Pay("product", "ext", [](const std::shared_ptr<TarqSDK_PaySuccessData>& r) { Keep(r); });
    client.OnQueryInventory([](const std::shared_ptr<TarqSDK_ProductSKUList>& r) { Keep(r); });
    client.OnGetAIHelpUnreadMessageCount(
        [](const std::shared_ptr<TarqSDK_AIHelpUnreadMessageCountData>& r) { Keep(r); });
    return true;
  }();
  static_cast<void>(ready);
  return client;
}

struct Kind {
  const char* name;
  TarqSDKDataEnum kind;
  bool hasCallback;
};

constexpr Kind kKinds[] = {
    {"SDKLoginSuccess", TarqSDKDataEnum::LoginSuccess, true},
    {"SDKLoginError", TarqSDKDataEnum::LoginError, true},
    {"QueryInventory", TarqSDKDataEnum::QueryInventory, true},
    {"SDKPaySuccess", TarqSDKDataEnum::PaySuccess, true},
    {"AIHelpUnreadMessageCount", TarqSDKDataEnum::AIHelpUnreadMessageCount, true},
    {"OnLoginAccountChanged", TarqSDKDataEnum::OnLoginAccountChanged, false},
};

// Whether `record` is null or of the record type stored under `kind`.
bool IsOfKind(const std::shared_ptr<TarqSDK_BaseData>& record, TarqSDKDataEnum kind) {
  if (record == nullptr) {
    return true;
  }
  switch (kind) {
  case TarqSDKDataEnum::LoginSuccess:
    return std::dynamic_pointer_cast<TarqSDK_LoginSuccessData>(record) != nullptr;
  case TarqSDKDataEnum::LoginError:
    return std::dynamic_pointer_cast<TarqSDK_LoginErrorData>(record) != nullptr;
  case TarqSDKDataEnum::QueryInventory:
    return std::dynamic_pointer_cast<TarqSDK_ProductSKUList>(record) != nullptr;
  case TarqSDKDataEnum::PaySuccess:
    return std::dynamic_pointer_cast<TarqSDK_PaySuccessData>(record) != nullptr;
  case TarqSDKDataEnum::AIHelpUnreadMessageCount:
    return std::dynamic_pointer_cast<TarqSDK_AIHelpUnreadMessageCountData>(record) != nullptr;
  case TarqSDKDataEnum::OnLoginAccountChanged:
    return std::dynamic_pointer_cast<TarqSDK_OnLoginAccountChanged>(record) != nullptr;
  case TarqSDKDataEnum::IsRewardedADOpen:
    return false;
  }
  return false;
}

// Hands one envelope text to the client; the reader's own errors end the reply.
bool Deliver(const std::string& envelope) {
  try {
    Client().JSONFromSDK(envelope);
    return true;
  } catch (const engine::FormatError&) {
  } catch (const engine::ArgumentError&) {
    // a known reply without "Content"
  }
  return false;
}

template <class T> void ReadRecord(const std::string& text) {
  try {
    static_cast<void>(sdk_json::Read<T>(text));
  } catch (const engine::FormatError&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Logger::Enabled(false); // an envelope that is JSON null is a log error
    return true;
  }();
  static_cast<void>(quiet);
  const std::string text(fuzz::AsText(data, size));

  static_cast<void>(Deliver(text));
  Client().MessageFromSDK(text);
  ReadRecord<SDKJSONData>(text);
  ReadRecord<TarqSDK_LoginSuccessData>(text);
  ReadRecord<TarqSDK_LoginErrorData>(text);
  ReadRecord<TarqSDK_ProductSKUList>(text);
  ReadRecord<TarqSDK_PaySuccessData>(text);
  ReadRecord<TarqSDK_AIHelpUnreadMessageCountData>(text);
  ReadRecord<TarqSDK_OnLoginAccountChanged>(text);

  if (size == 0) {
    return 0;
  }
  const Kind& kind = kKinds[data[0] % std::size(kKinds)];
  const std::string content = engine::ReplaceInvalidUtf8(engine::io::AsBytes(text).subspan(1));
  const std::string envelope = nlohmann::json{{"JsonName", kind.name}, {"Content", content}}.dump();
  Received() = nullptr;
  if (Deliver(envelope)) {
    const auto cached = Client().GetSDKJsonData(kind.kind);
    GC_FUZZ_CHECK(IsOfKind(cached, kind.kind), "a reply is cached as its kind's record");
    GC_FUZZ_CHECK(!kind.hasCallback || cached == Received(),
                  "the callback receives the record that is cached");
  }
  return 0;
}
