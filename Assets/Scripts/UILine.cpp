/*
 * Lets the player switch the stored server route after typing a numeric code. Awake wires the
 * buttons; both route buttons end in CheckRoute, which parses the typed text and the configured
 * code with the same ParseInt32 and compares the numbers. A match stores the route and quits, and
 * a mismatch leaves the panel open with a message.
 */
#include "Assets/Scripts/UILine.h"

#include <limits>

#include "Assets/Scripts/LauncherDetail.h"
#include "engine/core/application.h"
#include "engine/core/preferences.h"
#include "engine/core/settings.h"

using launcher::detail::Listener;
using launcher::detail::Live;

namespace {

constexpr const char* kRouteKey = "Xianlu";
constexpr const char* kWrongCode = "passwd wrong";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void UILine::Awake() {
  auto& close = Live(btnClose, "btnClose");
  // Clearing first keeps one click from running a handler twice if listeners were added earlier.
  close.onClick.RemoveAllListeners();
  close.onClick.AddListener(Listener(this, &UILine::OnClickClose));
  auto& guoFu = Live(btnGuoFu, "btnGuoFu");
  guoFu.onClick.RemoveAllListeners();
  guoFu.onClick.AddListener(Listener(this, &UILine::OnClickGuoFu));
  auto& yuan = Live(btnYuan, "btnYuan");
  yuan.onClick.RemoveAllListeners();
  yuan.onClick.AddListener(Listener(this, &UILine::OnClickYuan));
}

void UILine::OnClickClose() {
  Owner()->SetActive(false);
}

void UILine::OnClickGuoFu() {
  CheckRoute(1);
}

void UILine::OnClickYuan() {
  CheckRoute(0);
}

void UILine::CheckRoute(std::int32_t route) {
  const auto typed = ParseInt32(Live(inputField, "inputField").Text());
  // An unset or malformed code in the settings matches nothing. The code is never logged.
  const auto code = ParseInt32(engine::Settings::Current().RouteAccessCode());
  // Both parses must succeed before the values are read; comparing the optionals themselves would
  // let empty input match an unset code.
  if (typed && code && *typed == *code) {
    engine::Preferences::SetInt(kRouteKey, route);
    engine::Application::Quit();
    return;
  }
  Live(txt, "txt").Text(kWrongCode);
}

std::optional<std::int32_t> UILine::ParseInt32(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  bool negative = false;
  // One sign at most is removed, so "+-5" fails at the digit check below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // A negative number may reach one more than the largest positive one.
  const std::int64_t limit =
      negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
               : std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing: "2147483648" is rejected,
    // "-2147483648" passes.
    if (value > limit) {
      return std::nullopt;
    }
  }
  // Negated while still 64-bit, because 2147483648 has no positive 32-bit form.
  return static_cast<std::int32_t>(negative ? -value : value);
}
