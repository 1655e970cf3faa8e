#include "apps/launcher/key_decoder.h"

namespace launcher_app {

namespace {

constexpr unsigned char kEscape = 0x1b;

} // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<Key> keys;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
    case State::Text:
      if (c == kEscape) {
        state_ = State::Escape;
      } else if (c == '\r' || c == '\n') {
        keys.push_back(Key::Enter);
      }
      break;
    case State::Escape:
      // ESC [ starts a control sequence, ESC O a single-shift one; ESC with anything else is an
      // Alt combination.
      state_ = c == '[' ? State::ControlSequence : c == 'O' ? State::SingleShift : State::Text;
      break;
    case State::ControlSequence:
      // Parameter and intermediate bytes (0x20 to 0x3F) go on; a final byte ends it.
      if (c < 0x20 || c > 0x3F) {
        state_ = State::Text;
      }
      break;
    case State::SingleShift:
      state_ = State::Text;
      break;
    }
  }
  if (state_ == State::Escape) {
    keys.push_back(Key::Escape);
    state_ = State::Text;
  }
  return keys;
}

} // namespace launcher_app
