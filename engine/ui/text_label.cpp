/*
 * Builds label text and reports real changes of it. SetText turns each format item into digits
 * through FormatNumber and assembles the whole result before it hands it to Change, so an item
 * that throws leaves the label as it was. Text and SetText both end in Change, which compares,
 * stores and then calls the observers shared by all labels.
 */
#include "engine/ui/text_label.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/errors.h"

namespace engine::ui {

namespace {

// `value` rounded half up (away from zero) to `decimals`, with at least `integerDigits` digits
// before the point. The small nudge keeps values such as 0.125 from rounding down because their
// binary form lies a hair below.
std::string FormatNumber(double value, int decimals, int integerDigits) {
  bool negative = value < 0;
  double scale = std::pow(10.0, decimals);
  // The nudge carries decimals stored slightly low over the half: 1.005 to two decimals scales to
  // just under 100.5, is lifted past it and floors to 101, shown as 1.01.
  double scaled = std::floor(std::fabs(value) * scale * (1 + 1e-12) + 0.5);
  // A value such as -0.004 to two decimals rounds to 0 and must not show a minus sign.
  if (scaled == 0) {
    negative = false;
  }
  std::string digits = std::to_string(static_cast<unsigned long long>(scaled));
  // Leading zeros keep a digit before the point: 0.05 to two decimals gives 5, padded to 005 and
  // split into 0 and 05.
  if (static_cast<int>(digits.size()) < decimals + integerDigits) {
    digits.insert(0, static_cast<std::size_t>(decimals + integerDigits) - digits.size(), '0');
  }
  std::string out = negative ? "-" : "";
  if (decimals > 0) {
    out += digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    out += '.';
    out += digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  } else {
    out += digits;
  }
  return out;
}

} // namespace

void TextLabel::SetText(std::string_view format, std::initializer_list<double> args) {
  std::vector<double> values(args);
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '{') {
      out += c;
      continue;
    }
    std::size_t close = format.find('}', i);
    if (close == std::string_view::npos) {
      throw ArgumentError("SetText: unclosed format item");
    }
    std::string_view item = format.substr(i + 1, close - i - 1);
    std::string_view index = item.substr(0, item.find(':'));
    std::string_view spec = item.find(':') == std::string_view::npos
                                ? std::string_view()
                                : item.substr(index.size() + 1);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string_view::npos) {
      throw ArgumentError("SetText: bad format item '{" + std::string(item) + "}'");
    }
    std::size_t n = std::stoul(std::string(index));
    if (n >= values.size()) {
      throw ArgumentError("SetText: format item index out of range");
    }
    int decimals = 0;
    int integerDigits = 1;
    if (!spec.empty()) {
      // "{0:2}" counts decimals; "{0:00}" is a pattern of zeros.
      if (spec[0] != '0' && spec.find_first_not_of("0123456789") == std::string_view::npos &&
          spec.size() <= 2) {
        decimals = std::stoi(std::string(spec));
      } else if (spec.find_first_not_of("0.") == std::string_view::npos &&
                 spec.find('.') == spec.rfind('.')) {
        // In 00.000 the point at position 2 gives two integer digits and three decimals; .00 gives
        // none before the point, which is raised to one below.
        std::size_t point = spec.find('.');
        integerDigits = static_cast<int>(point == std::string_view::npos ? spec.size() : point);
        decimals = point == std::string_view::npos ? 0 : static_cast<int>(spec.size() - point - 1);
        integerDigits = std::max(integerDigits, 1);
      } else {
        throw ArgumentError("SetText: unsupported format spec '" + std::string(spec) + "'");
      }
    }
    out += FormatNumber(values[n], decimals, integerDigits);
    i = close;
  }
  Change(std::move(out));
}

namespace {
// One list for all labels; ids count up from 1 and a removed id is not handed out again.
struct Observers {
  std::vector<std::pair<int, std::function<void(const TextLabel&)>>> list;
  int nextId = 1;
};
Observers& TheObservers() {
  static Observers observers;
  return observers;
}
} // namespace

void TextLabel::Text(std::string value) {
  Change(std::move(value));
}

void TextLabel::Change(std::string value) {
  if (value == text_) {
    return;
  }
  text_ = std::move(value);
  if (TheObservers().list.empty()) {
    return;
  }
  // An observer may add or remove observers.
  auto observers = TheObservers().list;
  // The loop runs over the copy, so an observer removed meanwhile still gets this call and one
  // added waits for the next change.
  for (auto& [id, observer] : observers) {
    observer(*this);
  }
}

int TextLabel::AddTextObserver(std::function<void(const TextLabel&)> observer) {
  auto& o = TheObservers();
  int id = o.nextId++;
  o.list.emplace_back(id, std::move(observer));
  return id;
}

void TextLabel::RemoveTextObserver(int id) {
  std::erase_if(TheObservers().list, [id](const auto& e) { return e.first == id; });
}

} // namespace engine::ui
