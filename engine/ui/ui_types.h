#pragma once

namespace engine::ui {

/// Registers the UI components with the content type registry under their class names
/// ("TextLabel", "Image", "Button", "Toggle", "InputField", "EventSystem", "AudioSource",
/// "AudioListener"). Runs when the library is loaded; calling it again is harmless.
void RegisterTypes();

} // namespace engine::ui
