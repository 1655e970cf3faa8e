#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/core/behaviour.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text_label.h"

/// The hidden route panel of the update screen: the player types the route access code and picks
/// a server route, which is stored in the preference "Xianlu" before the application quits. A
/// wrong code only shows "passwd wrong".
class UILine : public engine::Behaviour {
public:
  /// Hides the panel.
  std::shared_ptr<engine::ui::Button> btnClose;
  /// Where the player types the access code.
  std::shared_ptr<engine::ui::InputField> inputField;
  /// Stores route 1.
  std::shared_ptr<engine::ui::Button> btnGuoFu;
  /// Stores route 0.
  std::shared_ptr<engine::ui::Button> btnYuan;
  /// The panel's message line.
  std::shared_ptr<engine::ui::TextLabel> txt;

protected:
  /// Replaces the run-time listeners of the three buttons by the panel's own.
  void Awake() override;

private:
  void OnClickClose();
  void OnClickGuoFu();
  void OnClickYuan();
  /// Stores `route` and quits when the typed text is the access code; else "passwd wrong".
  void CheckRoute(std::int32_t route);
  /// `text` as a decimal signed 32-bit number: white space around it and one sign allowed.
  [[nodiscard]] static std::optional<std::int32_t> ParseInt32(std::string_view text);
};
