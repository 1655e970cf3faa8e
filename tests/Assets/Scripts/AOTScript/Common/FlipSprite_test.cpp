/*
 * Checks that FlipSprite mirrors an object by negating its horizontal scale and moves it sideways
 * by the sprite's width. It depends on a SpriteRenderer that is already on the object when the
 * component is added and that has a sprite when SetFlip runs.
 */
#include "Assets/Scripts/AOTScript/Common/FlipSprite.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"

namespace {

using engine::Vec3;

class FlipSpriteTest : public ::testing::Test {
protected:
  engine::Player player;
};

TEST_F(FlipSpriteTest, FlipShiftsByTheSpriteWidthAndTwoFlipsUndoIt) {
  auto go = engine::SceneObject::Create("sprite");
  auto renderer = go->AddComponent<engine::render::SpriteRenderer>();
  // The pivot sits off centre: only the half width counts.
  renderer->sprite =
      std::make_shared<engine::render::Sprite>("hero", engine::Vec2{1, 3}, engine::Vec2{0, 0});
  auto flip = go->AddComponent<FlipSprite>();
  const auto node = go->GetNode();
  node->LocalScale({2, 1, 1});
  node->Position({10, 0, 0});

  // The shift is the width times the scale before the flip: 1 * 2 = 2 moves x from 10 to 12. The
  // second flip starts from scale -2, so it shifts by -2 and returns to 10.
  flip->SetFlip();
  EXPECT_EQ(node->LocalScale(), (Vec3{-2, 1, 1}));
  EXPECT_EQ(node->Position(), (Vec3{12, 0, 0}));
  flip->SetFlip();
  EXPECT_EQ(node->LocalScale(), (Vec3{2, 1, 1}));
  EXPECT_EQ(node->Position(), (Vec3{10, 0, 0}));
}

TEST_F(FlipSpriteTest, TheRendererIsTakenWhenTheComponentIsCreated) {
  auto go = engine::SceneObject::Create("late");
  auto flip = go->AddComponent<FlipSprite>();
  // Added after FlipSprite, so the component never picks it up, even though it has a sprite by the
  // time SetFlip runs.
  auto renderer = go->AddComponent<engine::render::SpriteRenderer>();
  renderer->sprite = std::make_shared<engine::render::Sprite>("hero", engine::Vec2{1, 1});
  EXPECT_THROW(flip->SetFlip(), engine::NullReferenceError);

  auto blank = engine::SceneObject::Create("blank");
  blank->AddComponent<engine::render::SpriteRenderer>();
  EXPECT_THROW(blank->AddComponent<FlipSprite>()->SetFlip(), engine::NullReferenceError)
      << "a renderer without a sprite";
}

TEST_F(FlipSpriteTest, ContentCanPlaceIt) {
  // Content refers to the component and its method by name, so renaming either would break the
  // lookup.
  const auto type = engine::content::TypeRegistry::Find("FlipSprite");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<FlipSprite>(type->Create()), nullptr);
  EXPECT_NE(type->FindMethod("SetFlip"), nullptr);
}

} // namespace
