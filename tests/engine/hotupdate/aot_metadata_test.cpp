/*
 * Checks a static registry that takes encoded module images and keeps their entries by module
 * name. To be accepted, an image has to decode, name a module known from the settings or from a
 * declaration, and be the first one for that module. The registry and the current settings are
 * shared by the whole process, so the fixture resets both around each test.
 */
#include "engine/hotupdate/aot_metadata.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/settings.h"
#include "engine/hotupdate/module_image.h"

namespace {

using engine::hotupdate::AotMetadata;
using engine::hotupdate::ModuleImage;
using engine::hotupdate::SupplementCode;

class AotMetadataTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Without a reset here, a module supplemented earlier in the process would answer
    // AlreadySupplemented where a test expects Ok.
    AotMetadata::Reset();
    engine::Settings::SetCurrent(
        engine::Settings::Parse(R"({"aotModules": ["AOTScript.dll", "Engine.Core.dll"]})"));
  }
  void TearDown() override {
    AotMetadata::Reset();
    engine::Settings::SetCurrent(engine::Settings());
  }
};

TEST_F(AotMetadataTest, CodesForGoodDamagedUnknownAndRepeatedImages) {
  auto good = ModuleImage{"AOTScript.dll", {"List<int>"}}.Encode();
  auto damaged = good;
  // The middle byte lies in the image's body and the size stays the same, so the header still
  // reads correctly and only the content is wrong.
  damaged[damaged.size() / 2] ^= 0xFF;
  struct Step {
    const char* what;
    std::vector<std::uint8_t> image;
    SupplementCode code;
  };
  // The steps share one registry, so their order matters. The damaged image names the same module
  // as the good one and comes first: had its refusal left a mark, "good" would give
  // AlreadySupplemented. "repeated, other entries" shows that a repeat is judged by module name,
  // not by content.
  const Step steps[] = {
      {"damaged", damaged, SupplementCode::BadImage},
      {"not an image", {1, 2, 3}, SupplementCode::BadImage},
      {"unknown module", ModuleImage{"Other.dll", {}}.Encode(), SupplementCode::UnknownModule},
      {"good", good, SupplementCode::Ok},
      {"repeated", good, SupplementCode::AlreadySupplemented},
      {"repeated, other entries", ModuleImage{"AOTScript.dll", {"X"}}.Encode(),
       SupplementCode::AlreadySupplemented},
      {"second known module", ModuleImage{"Engine.Core.dll", {}}.Encode(), SupplementCode::Ok},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(AotMetadata::SupplementSuperSet(s.image), s.code) << s.what;
  }
  // The integer values are what the launcher logs.
  EXPECT_EQ(static_cast<int>(SupplementCode::Ok), 0);
  EXPECT_EQ(static_cast<int>(SupplementCode::BadImage), 1);
  EXPECT_EQ(static_cast<int>(SupplementCode::UnknownModule), 2);
  EXPECT_EQ(static_cast<int>(SupplementCode::AlreadySupplemented), 3);
  EXPECT_EQ(engine::hotupdate::SupplementCodeName(SupplementCode::UnknownModule), "UnknownModule");
}

TEST_F(AotMetadataTest, OnlyAnAcceptedImageChangesTheMetadata) {
  EXPECT_FALSE(AotMetadata::IsSupplemented("AOTScript.dll"));
  EXPECT_EQ(AotMetadata::SupplementSuperSet(ModuleImage{"Other.dll", {"Lost"}}.Encode()),
            SupplementCode::UnknownModule);
  // HasEntry takes no module name, so this shows that the refused entry was not stored under
  // another module either.
  EXPECT_FALSE(AotMetadata::HasEntry("Lost"));

  ASSERT_EQ(AotMetadata::SupplementSuperSet(ModuleImage{"AOTScript.dll", {"B", "A"}}.Encode()),
            SupplementCode::Ok);
  EXPECT_TRUE(AotMetadata::IsSupplemented("AOTScript.dll"));
  // "B" before "A" shows that the entries keep the image's order and are not sorted.
  EXPECT_EQ(AotMetadata::Entries("AOTScript.dll"), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(AotMetadata::HasEntry("A"));

  // A repeat keeps the first image's entries.
  EXPECT_EQ(AotMetadata::SupplementSuperSet(ModuleImage{"AOTScript.dll", {"C"}}.Encode()),
            SupplementCode::AlreadySupplemented);
  EXPECT_FALSE(AotMetadata::HasEntry("C"));
  // A known module without an accepted image gives nullopt, which differs from the empty list of
  // an image without entries.
  EXPECT_EQ(AotMetadata::Entries("Engine.Core.dll"), std::nullopt);
}

TEST_F(AotMetadataTest, ModulesAreKnownFromTheSettingsOrByDeclaration) {
  EXPECT_TRUE(AotMetadata::IsKnownModule("Engine.Core.dll"));
  EXPECT_FALSE(AotMetadata::IsKnownModule("engine.core.dll")); // names match exactly
  EXPECT_FALSE(AotMetadata::IsKnownModule("Declared.dll"));
  AotMetadata::DeclareModule("Declared.dll");
  EXPECT_TRUE(AotMetadata::IsKnownModule("Declared.dll"));
  EXPECT_EQ(AotMetadata::SupplementSuperSet(ModuleImage{"Declared.dll", {}}.Encode()),
            SupplementCode::Ok);

  // The settings are read at each call: a module the new settings drop is unknown from then on.
  engine::Settings::SetCurrent(engine::Settings());
  EXPECT_FALSE(AotMetadata::IsKnownModule("Engine.Core.dll"));
  // Declarations are held apart from the settings, so replacing the settings does not drop them.
  EXPECT_TRUE(AotMetadata::IsKnownModule("Declared.dll"));
}

} // namespace
