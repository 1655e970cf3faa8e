#pragma once

#include <string_view>
#include <vector>

namespace launcher_app {

/// The keys that the launcher's terminal view answers to.
enum class Key { Enter, Escape };

/// Turns the bytes that a terminal in raw mode sends into keys: a carriage return or a line feed
/// is Enter, a lone escape byte is Escape. Escape sequences (arrow and function keys, Alt
/// combinations) and every other byte are dropped. A sequence may be split across `Feed` calls,
/// but an escape byte that ends a chunk counts as the Escape key, as a key press arrives whole.
class KeyDecoder {
public:
  /// The keys in `bytes`, in order.
  [[nodiscard]] std::vector<Key> Feed(std::string_view bytes);

private:
  enum class State { Text, Escape, ControlSequence, SingleShift };
  State state_ = State::Text;
};

} // namespace launcher_app
