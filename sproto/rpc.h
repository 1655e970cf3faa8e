#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sproto/error.h"
#include "sproto/pack.h"
#include "sproto/record.h"
#include "sproto/stream.h"

namespace sproto {

/// A header record as the request/response layer uses it: optional integers `type` (the
/// request's protocol tag) and `session` (the exchange's number), each set by its setter.
template <class H>
concept HeaderRecord = std::derived_from<H, Record> && std::default_initializable<H> &&
    requires(H header, const H& view, int64_t value) {
  header.type(value);
  header.session(value);
  { view.type() } -> std::convertible_to<int64_t>;
  { view.session() } -> std::convertible_to<int64_t>;
  { view.HasType() } -> std::convertible_to<bool>;
  { view.HasSession() } -> std::convertible_to<bool>;
};

/// Whether a received message asks or answers.
enum class MessageKind { Request, Response };

/// One received message, split into its header's meaning and its body.
struct Message {
  MessageKind kind = MessageKind::Request;
  /// A request's protocol tag; for an answer, the tag of the request that it answers.
  int64_t tag = 0;
  /// Set on a request that expects an answer, and on every answer.
  std::optional<int64_t> session;
  /// The unpacked bytes behind the header; they may end in the packing's padding zeros,
  /// which a record's decoding ignores.
  std::vector<uint8_t> body;
};

/// The request/response layer: builds zero-packed "header + body" messages and splits them,
/// keeping the sessions that still wait for an answer.
template <HeaderRecord Header> class Rpc {
public:
  /// A request for protocol `tag` with `body` (null for a protocol without one). With a
  /// `session`, the answer is expected under that number; throws Error if it already waits.
  [[nodiscard]] std::vector<uint8_t> Request(int64_t tag, Record* body,
                                             std::optional<int64_t> session = std::nullopt) {
    if (session && waiting_.contains(*session)) {
      throw Error("sproto rpc: session " + std::to_string(*session) + " is already waiting");
    }
    header_.Clear();
    header_.type(tag);
    if (session) {
      header_.session(*session);
    }
    std::vector<uint8_t> message = Build(body);
    if (session) {
      waiting_.emplace(*session, tag);
    }
    return message;
  }

  /// The answer under `session` to a received request, with `body` (null for none).
  [[nodiscard]] std::vector<uint8_t> Response(int64_t session, Record* body) {
    header_.Clear();
    header_.session(session);
    return Build(body);
  }

  /// Unpacks a message and reads its header. An answer ends the wait of its session. Throws
  /// Error for malformed bytes and for an answer whose session is missing or not waiting.
  [[nodiscard]] Message Dispatch(std::span<const uint8_t> packed) {
    const std::vector<uint8_t> bytes = Unpack(packed);
    header_.Clear();
    const size_t headerSize = header_.Decode(bytes);
    Message message;
    message.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerSize), bytes.end());
    if (header_.HasSession()) {
      message.session = header_.session();
    }
    if (header_.HasType()) {
      message.kind = MessageKind::Request;
      message.tag = header_.type();
      return message;
    }
    if (!message.session) {
      throw Error("sproto rpc: answer without a session");
    }
    const auto waiting = waiting_.find(*message.session);
    if (waiting == waiting_.end()) {
      throw Error("sproto rpc: answer to session " + std::to_string(*message.session) +
                  " that is not waiting");
    }
    message.kind = MessageKind::Response;
    message.tag = waiting->second;
    waiting_.erase(waiting);
    return message;
  }

  /// Whether a request under `session` still waits for its answer.
  [[nodiscard]] bool IsWaiting(int64_t session) const { return waiting_.contains(session); }

private:
  std::vector<uint8_t> Build(Record* body) {
    Stream stream;
    static_cast<void>(header_.encode(stream));
    if (body != nullptr) {
      static_cast<void>(body->encode(stream));
    }
    return Pack(stream.Data());
  }

  Header header_;
  std::unordered_map<int64_t, int64_t> waiting_; // session -> tag of the request
};

} // namespace sproto
