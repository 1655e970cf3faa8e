/*
 * Installs a small parsed settings document as the current one and looks layers up in both
 * directions, by name and by index, including the misses.
 */
#include "engine/render/layer_table.h"

#include <gtest/gtest.h>

#include "engine/core/settings.h"

namespace {

using engine::render::LayerTable;

TEST(LayerTableTest, NamesComeFromTheSettings) {
  engine::Settings::SetCurrent(engine::Settings::Parse(
      R"({"layers": ["Default", "TransparentFX", "", "", "", "UI", "UIRole", "Role", "Npc"]})"));
  // A miss gives -1. Matching respects case, and "" is a miss although the list holds empty
  // entries.
  const std::pair<const char*, int> byName[] = {{"Default", 0}, {"UI", 5}, {"Npc", 8},
                                                {"HUD", -1},    {"", -1},  {"ui", -1}};
  for (auto [name, index] : byName) {
    EXPECT_EQ(LayerTable::NameToLayer(name), index) << name;
  }
  // Unnamed slots and indexes outside the list give an empty name.
  const std::pair<int, const char*> byIndex[] = {{0, "Default"}, {5, "UI"}, {2, ""}, {9, ""},
                                                 {31, ""},       {32, ""},  {-1, ""}};
  for (auto [index, name] : byIndex) {
    EXPECT_EQ(LayerTable::LayerToName(index), name) << index;
  }
  engine::Settings::SetCurrent(engine::Settings());
  EXPECT_EQ(LayerTable::NameToLayer("UI"), -1);
}

} // namespace
