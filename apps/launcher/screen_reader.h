#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/text_label.h"

namespace launcher_app {

/// One visible text label and its text.
struct LabelView {
  /// The label, so that a view can tell one label's change from another label.
  std::weak_ptr<engine::ui::TextLabel> label;
  std::string text;
};

/// The open confirmation dialog.
struct DialogView {
  /// Its question ("" when the dialog has none).
  std::string question;
  /// Whether it has a cancel button that can be pressed.
  bool canCancel = false;
};

/// What the player would see: the scene read as the launcher's terminal view shows it.
struct Screen {
  /// The texts of the labels that are active and enabled, in scene order (roots in sibling
  /// order, each object before its children), empty texts and the open dialog's own labels left
  /// out.
  std::vector<LabelView> labels;
  /// The update screen's progress bar, 0 to 1, while it is visible.
  std::optional<float> progress;
  /// The confirmation dialog, while its window is visible.
  std::optional<DialogView> dialog;
};

/// Reads the current player's scene.
[[nodiscard]] Screen ReadScreen();

/// Presses OK (`ok`) or cancel of the open confirmation dialog, as the player's tap does. Answers
/// whether a button took the click (false: no dialog open, or no cancel button).
bool AnswerDialog(bool ok);

} // namespace launcher_app
