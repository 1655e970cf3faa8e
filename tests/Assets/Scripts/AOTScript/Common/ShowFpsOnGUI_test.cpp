#include "Assets/Scripts/AOTScript/Common/ShowFpsOnGUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/type_registry.h"
#include "engine/core/culture.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/ui/text_label.h"

namespace {

class ShowFpsOnGUITest : public ::testing::Test {
protected:
  void TearDown() override { engine::Culture::SetCurrent("en-US"); }

  // Places a new frame-rate label, then steps the frames one by one (each at its time scale,
  // when one is given) and answers the frames (counted from 1) that end with a fresh text, and
  // the texts; each is cleared once seen.
  std::vector<std::pair<int, std::string>> Run(const std::vector<double>& frameTimes,
                                               const std::vector<float>& timeScales = {}) {
    auto go = engine::SceneObject::Create("fps", true);
    auto label = go->AddComponent<engine::ui::TextLabel>();
    go->AddComponent<ShowFpsOnGUI>()->m_Text = label;
    std::vector<std::pair<int, std::string>> refreshes;
    for (std::size_t i = 0; i < frameTimes.size(); ++i) {
      if (i < timeScales.size()) {
        engine::Time::TimeScale(timeScales[i]);
      }
      player.Step(frameTimes[i]);
      if (!label->Text().empty()) {
        refreshes.emplace_back(static_cast<int>(i + 1), label->Text());
        label->Text("");
      }
    }
    return refreshes;
  }

  engine::Player player;
};

TEST_F(ShowFpsOnGUITest, SteadyRateRefreshedEveryHalfSecondOfGameTime) {
  const struct {
    float timeScale;
    const char* culture;
    int every; // frames of 1/60 s real time between refreshes
    const char* text;
  } cases[] = {
      {1.0f, "en-US", 30, "FPS: 60.00 "},
      {0.5f, "en-US", 60, "FPS: 60.00 "},
      {2.0f, "de-DE", 15, "FPS: 60,00 "},
  };
  for (const auto& c : cases) {
    engine::Time::TimeScale(c.timeScale);
    engine::Culture::SetCurrent(c.culture);
    const auto refreshes = Run(std::vector<double>(3 * c.every, 1.0 / 60));
    const std::vector<std::pair<int, std::string>> expected{
        {c.every, c.text}, {2 * c.every, c.text}, {3 * c.every, c.text}};
    EXPECT_EQ(refreshes, expected) << "time scale " << c.timeScale;
  }
}

TEST_F(ShowFpsOnGUITest, ShowsTheMeanRateAndDropsTheOvershoot) {
  // Rates 10 and 5 alternate: their mean is 7.5 where frames over time would give 6.67. Each
  // refresh comes 0.6 s after the last, since the 0.1 s past the interval is not carried over.
  const auto refreshes = Run({0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2});
  const std::vector<std::pair<int, std::string>> expected{{4, "FPS: 7.50 "}, {8, "FPS: 7.50 "}};
  EXPECT_EQ(refreshes, expected);
}

TEST_F(ShowFpsOnGUITest, APauseAddsNoRate) {
  // 20 frames at time scale 1, 40 paused ones, then 10 more: the half second of game time is
  // full on frame 70, and the paused frames, which have no game time, count for nothing.
  std::vector<float> timeScales(70, 1.0f);
  std::fill(timeScales.begin() + 20, timeScales.begin() + 60, 0.0f);
  const auto refreshes = Run(std::vector<double>(70, 1.0 / 60), timeScales);
  const std::vector<std::pair<int, std::string>> expected{{70, "FPS: 60.00 "}};
  EXPECT_EQ(refreshes, expected);
}

TEST_F(ShowFpsOnGUITest, ContentSetsTheLabel) {
  const auto type = engine::content::TypeRegistry::Find("ShowFpsOnGUI");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->FindField("m_Text"), nullptr);
  EXPECT_EQ(type->FindField("updateInterval"), nullptr);
}

} // namespace
