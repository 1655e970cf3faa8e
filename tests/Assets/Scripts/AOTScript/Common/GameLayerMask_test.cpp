/*
 * Checks the mapping between EGameLayer members and layer numbers, which are positions in the
 * settings' list of layer names. The fixture installs its own list, since the current settings are
 * shared by the process, and puts default ones back afterwards.
 */
#include "Assets/Scripts/AOTScript/Common/GameLayerMask.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/settings.h"

namespace {

// "UIRole" is missing; "42" stands for a value outside the enum, looked up by its number.
constexpr const char* kLayers = R"({"layers": ["Default", "", "", "", "", "UI", "", "", "Npc",
    "TopUI", "TopUIRole", "NewUiRole", "HUD", "Role", "42"]})";

class GameLayerMaskTest : public ::testing::Test {
protected:
  void SetUp() override { engine::Settings::SetCurrent(engine::Settings::Parse(kLayers)); }
  void TearDown() override { engine::Settings::SetCurrent(engine::Settings()); }
};

// The member's name is searched in the list: "UI" stands sixth, so its number is 5. A name that is
// not there gives -1, and a value without a name is searched by its digits.
TEST_F(GameLayerMaskTest, NameToLayerLooksTheMemberNameUp) {
  const struct {
    EGameLayer layer;
    std::int32_t index;
  } cases[] = {
      {EGameLayer::UI, 5},
      {EGameLayer::Npc, 8},
      {EGameLayer::TopUI, 9},
      {EGameLayer::TopUIRole, 10},
      {EGameLayer::NewUiRole, 11},
      {EGameLayer::HUD, 12},
      {EGameLayer::Role, 13},
      {EGameLayer::UIRole, -1},
      {EGameLayer::None, -1},
      {static_cast<EGameLayer>(42), 14},
      {static_cast<EGameLayer>(43), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GameLayerMask::NameToLayer(c.layer), c.index)
        << "member value " << static_cast<int>(c.layer);
  }
}

// Not a full inverse of NameToLayer: 11 and 12 have names in the list but still give None. So do
// an empty name (3) and numbers outside the list (40 and -1).
TEST_F(GameLayerMaskTest, LayerToNameKnowsSixNames) {
  const struct {
    std::int32_t index;
    EGameLayer layer;
  } cases[] = {
      {5, EGameLayer::UI},         {8, EGameLayer::Npc},   {9, EGameLayer::TopUI},
      {10, EGameLayer::TopUIRole}, {13, EGameLayer::Role}, {11, EGameLayer::None},
      {12, EGameLayer::None},      {0, EGameLayer::None},  {3, EGameLayer::None},
      {40, EGameLayer::None},      {-1, EGameLayer::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GameLayerMask::LayerToName(c.index), c.layer) << "layer " << c.index;
  }
}

} // namespace
