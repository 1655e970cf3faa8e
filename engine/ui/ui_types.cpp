/*
 * Binds each UI component class to a name in the content type registry and lists the members
 * reachable by name there. RegisterTypes does the work, and a constant at the end of the file
 * calls it during static initialization. The setters decide whether filling in content has side
 * effects: some go through the notifying setter, others past it.
 */
#include "engine/ui/ui_types.h"

#include "engine/content/type_registry.h"
#include "engine/ui/audio_listener.h"
#include "engine/ui/audio_source.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"

namespace engine::ui {

void RegisterTypes() {
  using content::TypeRegistry;
  // The lambdas choose between the reading and writing overloads of Text. Writing goes through
  // Change, so a text that differs reaches the text observers.
  TypeRegistry::Register<TextLabel>("TextLabel")
      .Property<std::string>(
          "text", [](const TextLabel& l) { return l.Text(); },
          [](TextLabel& l, std::string v) { l.Text(std::move(v)); });
  TypeRegistry::Register<Image>("Image")
      .Property<float>(
          "fillAmount", [](const Image& i) { return i.FillAmount(); },
          [](Image& i, float v) { i.FillAmount(v); })
      .Property<Color>(
          "color", [](const Image& i) { return i.GetColor(); },
          [](Image& i, Color v) { i.SetColor(v); });
  TypeRegistry::Register<Button>("Button")
      .Field("onClick", &Button::onClick)
      .Property<bool>(
          "interactable", [](const Button& b) { return b.Interactable(); },
          [](Button& b, bool v) { b.Interactable(v); })
      .Method("Click", &Button::Click);
  // Content sets the value as it was saved, without raising the event.
  TypeRegistry::Register<Toggle>("Toggle")
      .Field("onValueChanged", &Toggle::onValueChanged)
      .Property<bool>(
          "isOn", [](const Toggle& t) { return t.IsOn(); },
          [](Toggle& t, bool v) { t.SetIsOnWithoutNotify(v); })
      .Property<bool>(
          "interactable", [](const Toggle& t) { return t.Interactable(); },
          [](Toggle& t, bool v) { t.Interactable(v); })
      .Method("Click", &Toggle::Click);
  // The text is set without an event, so onValueChanged listeners do not run when content fills
  // the field.
  TypeRegistry::Register<InputField>("InputField")
      .Field("onValueChanged", &InputField::onValueChanged)
      .Field("onEndEdit", &InputField::onEndEdit)
      .Property<std::string>(
          "text", [](const InputField& f) { return f.Text(); },
          [](InputField& f, std::string v) { f.SetTextWithoutNotify(std::move(v)); });
  TypeRegistry::Register<EventSystem>("EventSystem");
  TypeRegistry::Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Method("Play", &AudioSource::Play)
      .Method("Stop", &AudioSource::Stop);
  TypeRegistry::Register<AudioListener>("AudioListener");
}

namespace {
// The comma operator drops the void result and yields true, which gives the call a constant to
// initialise.
[[maybe_unused]] const bool kRegistered = (RegisterTypes(), true);
} // namespace

} // namespace engine::ui
