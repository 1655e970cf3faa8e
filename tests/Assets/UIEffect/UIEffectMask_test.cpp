/*
 * Checks how a component turns the rectangle of its UI object into four float values and writes
 * them into the property blocks of the renderers at or below that object. The renderers are
 * collected once, when the component starts on the first player step, and SetMask later writes to
 * that same set. Most tests therefore build a tree, step the player and read the blocks back
 * through MaskOf. The order of building and stepping decides which renderers are reached.
 */
#include "Assets/UIEffect/UIEffectMask.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "engine/content/object_template.h"
#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/sprite_renderer.h"

namespace {

using engine::SceneObject;
using engine::render::MaterialPropertyBlock;
using engine::render::Renderer;

using Rect = std::array<float, 4>;

// GetPropertyBlock fills the block passed to it, so each call here reads into a fresh one.
MaterialPropertyBlock BlockOf(const Renderer& r) {
  MaterialPropertyBlock b;
  r.GetPropertyBlock(b);
  return b;
}

// The four mask values a renderer carries; NaN where one is absent.
Rect MaskOf(const Renderer& r) {
  // NaN equals nothing, itself included, so a renderer that lacks one of the values fails a
  // comparison with any expected rectangle instead of passing as zero.
  const auto b = BlockOf(r);
  Rect out{};
  const char* names[] = {"_MinX", "_MinY", "_MaxX", "_MaxY"};
  for (int i = 0; i < 4; ++i) {
    out[i] = b.HasFloat(names[i]) ? b.GetFloat(names[i]) : std::nanf("");
  }
  return out;
}

std::shared_ptr<SceneObject> Child(const std::shared_ptr<SceneObject>& parent, const char* name) {
  auto go = SceneObject::Create(name);
  go->GetNode()->SetParent(parent->GetNode(), false);
  return go;
}

class UIEffectMaskTest : public ::testing::Test {
protected:
  // A UI object spanning (-1, -0.5) to (1, 0.5) in world space.
  std::shared_ptr<SceneObject> MakeUIObject() {
    // The second argument gives the object a UI rectangle. Its size is centred on the position, so
    // 2 by 1 at the origin reaches 1 to each side and 0.5 up and down.
    auto go = SceneObject::Create("effect", true);
    go->GetUIRect()->Size({2, 1});
    return go;
  }

  engine::Player player;
};

TEST_F(UIEffectMaskTest, StartWritesTheRectangleToRenderersBelowAndKeepsTheirOtherValues) {
  auto go = MakeUIObject();
  // The set includes a renderer on the component's own object as well as those of children and
  // deeper descendants.
  auto own = go->AddComponent<engine::render::MeshRenderer>();
  auto a = Child(go, "a")->AddComponent<engine::render::ParticleRenderer>();
  auto b = Child(go, "b")->AddComponent<engine::render::ParticleRenderer>();
  auto deep = Child(Child(go, "c"), "deep")->AddComponent<engine::render::SpriteRenderer>();
  deep->Enabled(false); // a disabled renderer on an active object still counts
  MaterialPropertyBlock earlier;
  earlier.SetFloat("_Tint", 0.25f);
  // The old 7 must become -1, while the unrelated _Tint survives, which shows that the existing
  // block is read, changed and written back rather than replaced.
  earlier.SetFloat("_MinX", 7); // replaced, not kept
  a->SetPropertyBlock(earlier);
  go->AddComponent<UIEffectMask>();

  EXPECT_FALSE(b->HasPropertyBlock()) << "nothing is written before the component starts";
  player.Step();

  const Rect want{-1, -0.5f, 1, 0.5f};
  for (const auto& r : std::array<std::shared_ptr<Renderer>, 4>{own, a, b, deep}) {
    EXPECT_EQ(MaskOf(*r), want) << r->GetName();
  }
  EXPECT_EQ(BlockOf(*a).GetFloat("_Tint"), 0.25f);
  // Five values are _Tint plus the four of the mask; _MinX was already there and is not counted
  // twice. The block of b began empty and has just the four.
  EXPECT_EQ(BlockOf(*a).Floats().size(), 5u);
  EXPECT_EQ(BlockOf(*b).Floats().size(), 4u);
}

TEST_F(UIEffectMaskTest, OnlyRenderersActiveAtStartAreReached) {
  auto go = MakeUIObject();
  auto hidden = Child(go, "hidden");
  // Hiding this object also makes its child inactive in the tree, so both renderers are passed
  // over at start although neither is disabled itself.
  hidden->SetActive(false);
  auto asleep = hidden->AddComponent<engine::render::ParticleRenderer>();
  auto underHidden = Child(hidden, "under")->AddComponent<engine::render::ParticleRenderer>();
  auto shown = Child(go, "shown")->AddComponent<engine::render::ParticleRenderer>();
  auto mask = go->AddComponent<UIEffectMask>();
  player.Step();

  // Activating the hidden branch or adding a renderer after start does not extend the collected
  // set, so SetMask reaches only the one that was shown.
  hidden->SetActive(true);
  auto late = Child(go, "late")->AddComponent<engine::render::ParticleRenderer>();
  mask->SetMask(1, 2, 3, 4);
  player.Step();

  EXPECT_EQ(MaskOf(*shown), (Rect{1, 2, 3, 4}));
  for (const auto& r : {asleep, underHidden, late}) {
    EXPECT_FALSE(r->HasPropertyBlock()) << r->GetName();
  }
}

TEST_F(UIEffectMaskTest, TheRectangleIsWrittenOnceUntilSetMaskIsCalled) {
  auto go = MakeUIObject();
  auto r = go->AddComponent<engine::render::ParticleRenderer>();
  auto mask = go->AddComponent<UIEffectMask>();
  player.Step();

  // Moving and resizing alone changes nothing in the blocks; the caller has to compute the corners
  // and pass them on. Here x is 10 plus or minus 2 and y is 20 plus or minus 2, giving 8, 18, 12,
  // 22.
  go->GetNode()->Position({10, 20, 0});
  go->GetUIRect()->Size({4, 4});
  player.Step();
  EXPECT_EQ(MaskOf(*r), (Rect{-1, -0.5f, 1, 0.5f}));

  const auto c = UIEffectMask::GetWorldCorners(go);
  mask->SetMask(c[0], c[1], c[2], c[3]);
  EXPECT_EQ(MaskOf(*r), (Rect{8, 18, 12, 22}));

  // Neither disabling nor destroying the component takes the values back out of the renderers.
  mask->Enabled(false);
  engine::Destroy(mask);
  player.Step();
  EXPECT_EQ(MaskOf(*r), (Rect{8, 18, 12, 22})) << "nothing is undone";
}

TEST_F(UIEffectMaskTest, CornersAreTakenInTheRectanglesOwnFrame) {
  auto go = MakeUIObject();
  go->GetNode()->Position({5, 3, 0});
  // The centre (5, 3) with half sizes 1 and 0.5 gives 4 to 6 across and 2.5 to 3.5 up.
  EXPECT_EQ(UIEffectMask::GetWorldCorners(go), (Rect{4, 2.5f, 6, 3.5f}));

  // Turned upside down, corner 0 lies top right: the values stay unsorted.
  go->GetNode()->LocalRotation(engine::Quat::Euler({0, 0, 180}));
  auto r = go->AddComponent<engine::render::SpriteRenderer>();
  go->AddComponent<UIEffectMask>();
  player.Step();
  const auto m = MaskOf(*r);
  // The rotation goes through floating-point trigonometry, so these are compared with a tolerance
  // instead of exactly.
  EXPECT_NEAR(m[0], 6, 1e-5);
  EXPECT_NEAR(m[1], 3.5, 1e-5);
  EXPECT_NEAR(m[2], 4, 1e-5);
  EXPECT_NEAR(m[3], 2.5, 1e-5);
  EXPECT_GT(m[0], m[2]);
  EXPECT_GT(m[1], m[3]);
}

TEST_F(UIEffectMaskTest, AnObjectWithoutUIRectangleGivesZeros) {
  auto go = SceneObject::Create("plain");
  // The position is away from the origin so that the zeros can only come from the missing
  // rectangle, not from where the object stands.
  go->GetNode()->Position({3, 3, 3});
  auto r = go->AddComponent<engine::render::ParticleRenderer>();
  go->AddComponent<UIEffectMask>();
  player.Step();
  // The zeros are still written as real values, which MaskOf tells apart from absent ones.
  EXPECT_EQ(UIEffectMask::GetWorldCorners(go), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(MaskOf(*r), (Rect{0, 0, 0, 0}));
}

TEST_F(UIEffectMaskTest, WithoutRenderersNothingIsWritten) {
  auto go = MakeUIObject();
  auto mask = go->AddComponent<UIEffectMask>();
  player.Step();
  EXPECT_NO_THROW(mask->SetMask(1, 2, 3, 4));
  // The set found at start was empty and stays so: the second SetMask neither throws nor finds the
  // new renderer.
  auto late = go->AddComponent<engine::render::ParticleRenderer>();
  mask->SetMask(1, 2, 3, 4);
  EXPECT_FALSE(late->HasPropertyBlock());
}

TEST_F(UIEffectMaskTest, CallerErrorsRaiseNullReference) {
  EXPECT_THROW((void)UIEffectMask::GetWorldCorners(nullptr), engine::NullReferenceError);

  auto go = MakeUIObject();
  auto first = Child(go, "first")->AddComponent<engine::render::ParticleRenderer>();
  auto gone = Child(go, "gone");
  gone->AddComponent<engine::render::ParticleRenderer>();
  auto mask = go->AddComponent<UIEffectMask>();
  // Before the first step no set has been collected, and this counts as an error, unlike a set
  // that was collected and is empty.
  EXPECT_THROW(mask->SetMask(1, 2, 3, 4), engine::NullReferenceError) << "before start";

  player.Step();
  engine::Destroy(gone);
  player.Step();
  EXPECT_THROW(mask->SetMask(1, 2, 3, 4), engine::NullReferenceError) << "a destroyed renderer";
  // SetMask writes renderer by renderer and throws on reaching the destroyed one, so a failed call
  // leaves the earlier ones changed.
  EXPECT_EQ(MaskOf(*first), (Rect{1, 2, 3, 4})) << "renderers before it are written";
}

TEST_F(UIEffectMaskTest, ContentCanPlaceIt) {
  const auto type = engine::content::TypeRegistry::Find("UIEffectMask");
  ASSERT_NE(type, nullptr);
  // The method is looked up by its name as text, so renaming it in the registration breaks content
  // that calls it.
  EXPECT_NE(type->FindMethod("SetMask"), nullptr);

  const auto tmpl = engine::content::ObjectTemplate::Parse(R"({
    "root": {
      "name": "Effect", "rect": {"size": [2, 1]}, "position": [1, 0, 0],
      "components": [{"type": "UIEffectMask"}],
      "children": [{"name": "Sparks", "components": [{"type": "ParticleRenderer"}]}]
    }
  })",
                                                           "effect.json");
  const auto root = tmpl->Instantiate();
  player.Step();
  const auto sparks = root->GetNode()->Find("Sparks")->Owner();
  // The root sits at x = 1, which shifts the span from -1 to 1 over to 0 to 2; y is unaffected.
  EXPECT_EQ(MaskOf(*sparks->GetComponent<Renderer>()), (Rect{0, -0.5f, 2, 0.5f}));
}

} // namespace
