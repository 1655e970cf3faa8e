// The small widgets: image, input field, event system, audio source and listener.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/object_template.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/audio_listener.h"
#include "engine/ui/audio_source.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text_label.h"

namespace {

using namespace engine::ui;

class WidgetsTest : public ::testing::Test {
protected:
  engine::Player player;
};

TEST_F(WidgetsTest, ImageFillIsClamped) {
  auto image = engine::SceneObject::Create("I")->AddComponent<Image>();
  EXPECT_FLOAT_EQ(image->FillAmount(), 1);
  // Values outside 0 to 1 are clamped to the nearer end. NAN compares false with both ends, so
  // plain comparisons could let it through; it has to give 0. It follows the case that leaves 1,
  // so a 0 cannot be just the previous value kept.
  const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {-1, 0}, {2, 1}, {NAN, 0}, {0, 0}};
  for (auto [in, out] : cases) {
    image->FillAmount(in);
    EXPECT_FLOAT_EQ(image->FillAmount(), out) << in;
  }
}

TEST_F(WidgetsTest, InputFieldEvents) {
  auto field = engine::SceneObject::Create("F")->AddComponent<InputField>();
  std::vector<std::string> changes, ends;
  field->onValueChanged.AddListener([&](std::string t) { changes.push_back(t); });
  field->onEndEdit.AddListener([&](std::string t) { ends.push_back(t); });
  field->Text("1");
  field->Text("1");
  // Neither the repeated "1" nor this quiet change raises an event, so both are missing from
  // `changes`.
  field->SetTextWithoutNotify("2");
  // Enter raises both events, the change and the end of the edit, and keeps the surrounding
  // spaces.
  EXPECT_TRUE(field->Enter(" 0123 "));
  EXPECT_EQ(field->Text(), " 0123 ");
  EXPECT_EQ(changes, (std::vector<std::string>{"1", " 0123 "}));
  EXPECT_EQ(ends, (std::vector<std::string>{" 0123 "}));
  // With its object inactive the field refuses input, and Enter reports that by returning false.
  field->Owner()->SetActive(false);
  EXPECT_FALSE(field->Enter("x"));
}

TEST_F(WidgetsTest, CurrentEventSystemIsTheLatestEnabled) {
  EXPECT_EQ(EventSystem::Current(), nullptr);
  auto first = engine::SceneObject::Create("E1")->AddComponent<EventSystem>();
  auto second = engine::SceneObject::Create("E2")->AddComponent<EventSystem>();
  // Both systems are enabled and the later one wins. When it goes, the earlier one takes over
  // again, whether the loss comes from an inactive object or, as further down, from a disabled
  // component.
  EXPECT_EQ(EventSystem::Current(), second);
  second->Owner()->SetActive(false);
  EXPECT_EQ(EventSystem::Current(), first);
  first->Enabled(false);
  EXPECT_EQ(EventSystem::Current(), nullptr);
}

TEST_F(WidgetsTest, AudioSourcePlaysWhileActiveAndEnabled) {
  auto source = engine::SceneObject::Create("A")->AddComponent<AudioSource>();
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  // Disabling ends playback that is under way, and a Play call made while disabled does not start
  // it.
  source->Enabled(false);
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  EXPECT_FALSE(source->IsPlaying()) << "a disabled source does not play";

  auto root = engine::content::ObjectTemplate::Parse(
                  R"({"root": {"name": "Anim", "components": [
                      {"type": "AudioSource", "fields": {"clip": "whoosh", "playOnAwake": true}},
                      {"type": "AudioListener", "enabled": false},
                      {"type": "TextLabel", "fields": {"text": "Loading"}},
                      {"type": "Image", "fields": {"fillAmount": 0.5, "color": [1, 0, 0]}},
                      {"type": "EventSystem"}, {"type": "InputField", "fields": {"text": "7"}}]}})",
                  "memory:anim")
                  ->Instantiate();
  auto played = root->GetComponent<AudioSource>();
  EXPECT_EQ(played->clip, "whoosh");
  // `playOnAwake` has started the source by the time Instantiate returns; no frame has been
  // stepped.
  EXPECT_TRUE(played->IsPlaying());
  // The content gives "enabled" beside "type" here, not inside "fields".
  EXPECT_FALSE(root->GetComponent<AudioListener>()->Enabled());
  EXPECT_EQ(root->GetComponent<TextLabel>()->Text(), "Loading");
  // The fields set in the content can be read back from the components right after Instantiate, in
  // the same way as values set by code.
  EXPECT_FLOAT_EQ(root->GetComponent<Image>()->FillAmount(), 0.5f);
  EXPECT_EQ(root->GetComponent<InputField>()->Text(), "7");
}

} // namespace
