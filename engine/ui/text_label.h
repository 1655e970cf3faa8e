#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/behaviour.h"

namespace engine::ui {

/// A UI text label: shows one text.
class TextLabel : public Behaviour {
public:
  /// The text shown.
  [[nodiscard]] const std::string& Text() const { return text_; }
  void Text(std::string value);

  /// Sets the text from `format` with number arguments, formatted by the label itself whatever
  /// the culture: "{n}" is argument n rounded half up to a whole number; "{n:0.00}" rounds half
  /// up to as many decimals as zeros follow the point, with a point as decimal separator and at
  /// least as many integer digits as zeros precede it; "{n:d}" with a digit count d gives d
  /// decimals (d from 1 to 99). Other text is copied. ArgumentError for a bad item or an index
  /// outside `args`.
  void SetText(std::string_view format, std::initializer_list<double> args);

  /// Adds an observer called after any label's text changes (a terminal view that must see every
  /// change, not only the text a frame ends with); answers an id for `RemoveTextObserver`.
  static int AddTextObserver(std::function<void(const TextLabel&)> observer);
  static void RemoveTextObserver(int id);

private:
  void Change(std::string value);

  std::string text_;
};

} // namespace engine::ui
