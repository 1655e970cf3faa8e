/*
 * Checks property blocks as values copied into and out of a renderer, sprite bounds computed from
 * size and pivot, and a sprite renderer built from a content document. The fixture's player exists
 * before the test body runs, because scene objects are created under a player.
 */
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include "engine/content/object_template.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/sprite_renderer.h"

namespace {

using namespace engine::render;

class RendererTest : public ::testing::Test {
protected:
  engine::Player player;
};

TEST_F(RendererTest, PropertyBlockRoundTripKeepsOtherValues) {
  auto object = engine::SceneObject::Create("R");
  auto particles = object->AddComponent<ParticleRenderer>();
  object->AddComponent<MeshRenderer>();
  EXPECT_FALSE(particles->HasPropertyBlock());

  MaterialPropertyBlock block;
  block.SetFloat("_Glow", 2);
  particles->SetPropertyBlock(block);
  block.SetFloat("_Glow", 9); // the renderer holds its own copy
  block.SetFloat("_Stale", 1);

  // Clearing drops the 9 set above, so the 2 read next can only have come from the renderer.
  block.Clear();
  particles->GetPropertyBlock(block);
  EXPECT_FLOAT_EQ(block.GetFloat("_Glow"), 2);
  EXPECT_FALSE(block.HasFloat("_Stale"));
  // Read, change, write back: `_MinX` joins the block that was just read, so `_Glow` goes back to
  // the renderer with it.
  block.SetFloat("_MinX", -1);
  particles->SetPropertyBlock(block);

  MaterialPropertyBlock read;
  read.SetFloat("_Leftover", 5);
  particles->GetPropertyBlock(read); // replaces what `read` held
  EXPECT_EQ(read.Floats(), (std::map<std::string, float>{{"_Glow", 2}, {"_MinX", -1}}));
  // An absent float reads as 0, so HasFloat is needed to tell absent from zero.
  EXPECT_FLOAT_EQ(read.GetFloat("_Absent"), 0);

  // Asking for the base type finds both the particle and the mesh renderer.
  EXPECT_EQ(object->GetComponents<Renderer>().size(), 2u);
}

TEST_F(RendererTest, SpriteBoundsFollowSizeAndPivot) {
  // Extents are half the size, so {1, 2} gives {0.5, 1, 0}. The default pivot is the middle, which
  // puts the centre on the origin.
  Sprite centred("s", {1, 2});
  EXPECT_EQ(centred.GetBounds().extents, (engine::Vec3{0.5f, 1, 0}));
  EXPECT_EQ(centred.GetBounds().center, (engine::Vec3{0, 0, 0}));
  // Pivot {0, 0} puts the origin on the minimum corner, so the centre of a 4 by 2 sprite lies at
  // {2, 1, 0}.
  Sprite corner("c", {4, 2}, {0, 0});
  EXPECT_EQ(corner.GetBounds().center, (engine::Vec3{2, 1, 0}));
  EXPECT_EQ(corner.GetBounds().Min(), (engine::Vec3{0, 0, 0}));
}

TEST_F(RendererTest, SpriteRendererFromContent) {
  auto root = engine::content::ObjectTemplate::Parse(
                  R"({"root": {"name": "Flip", "components": [
                      {"type": "SpriteRenderer", "fields": {"enabled": false, "flipX": true,
                        "sprite": {"name": "hero", "size": [1, 3]}}}]}})",
                  "memory:sprite")
                  ->Instantiate();
  auto renderer = root->GetComponent<SpriteRenderer>();
  ASSERT_NE(renderer->sprite, nullptr);
  EXPECT_EQ(renderer->sprite->Name(), "hero");
  EXPECT_FLOAT_EQ(renderer->sprite->GetBounds().extents.x, 0.5f);
  EXPECT_TRUE(renderer->flipX);
  EXPECT_FALSE(renderer->Enabled());

  // Parsing accepts the type name; the refusal comes when Instantiate has to make the component.
  auto bad = engine::content::ObjectTemplate::Parse(
      R"({"root": {"name": "Bad", "components": [{"type": "Renderer"}]}})", "memory:bad");
  EXPECT_THROW((void)bad->Instantiate(), engine::FormatError) << "the base cannot be made";
}

} // namespace
