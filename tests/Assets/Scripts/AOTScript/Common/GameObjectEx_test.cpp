/*
 * Exercises the GameObjectEx helpers on small trees of scene objects. Destruction, routines and
 * tweens move on in player.Step(), so the tests step before they look at the result. The helpers
 * differ in reach: the layer setters can cover a whole tree, StopTweens ends at direct children,
 * and StopAllCoroutines at the first behaviour. They also differ on null: the activation helpers
 * and IsNull accept it, while the calls in the last test raise NullReferenceError.
 */
#include "Assets/Scripts/AOTScript/Common/GameObjectEx.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Common/AdditionalParameter.h"
#include "Assets/Scripts/AOTScript/Common/ShakeAnimation.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "engine/tween/move_tween.h"
#include "engine/ui/button.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"

namespace {

using engine::SceneObject;

// An empty behaviour, needed just as an owner for routines.
struct Host : engine::Behaviour {};

// Counts once when started and once per frame after that, without end. The counter must outlive
// the routine, which writes through the pointer.
engine::Routine CountFrames(int* frames) {
  for (;;) {
    ++*frames;
    co_yield nullptr;
  }
}

std::shared_ptr<SceneObject> ChildOf(const std::shared_ptr<SceneObject>& parent,
                                     const std::string& name) {
  auto child = SceneObject::Create(name);
  child->GetNode()->SetParent(parent->GetNode());
  return child;
}

class GameObjectExTest : public ::testing::Test {
protected:
  engine::Player player;
};

TEST_F(GameObjectExTest, IsNullTestsReferencesOnly) {
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  std::shared_ptr<engine::ui::Button> none;
  EXPECT_FALSE(GameObjectEx::IsNull());
  EXPECT_FALSE(GameObjectEx::IsNull(a, b->GetNode()));
  EXPECT_TRUE(GameObjectEx::IsNull(a, b, none));
  // An empty list holds no null, so the answer is false, as for the call without arguments.
  EXPECT_FALSE(GameObjectEx::IsNull(std::span<const std::shared_ptr<const void>>()));
  const std::vector<std::shared_ptr<const void>> list{a, nullptr};
  EXPECT_TRUE(GameObjectEx::IsNull(list));

  engine::Destroy(b);
  // Destroy takes effect in this step. The local pointer still holds the object, so the reference
  // stays non-null.
  player.Step();
  ASSERT_TRUE(b->IsDestroyed());
  EXPECT_FALSE(GameObjectEx::IsNull(a, b)) << "a destroyed object is not null";
}

TEST_F(GameObjectExTest, ActivationToleratesMissingComponents) {
  auto parent = SceneObject::Create("parent");
  auto child = ChildOf(parent, "child");
  parent->SetActive(false);
  EXPECT_TRUE(GameObjectEx::GetActiveEx(child->GetNode())) << "its own flag, not its parent's";
  GameObjectEx::SetActiveEx(child->GetNode(), false);
  EXPECT_FALSE(child->ActiveSelf());

  auto gone = SceneObject::Create("gone");
  auto label = gone->AddComponent<engine::ui::TextLabel>();
  engine::Destroy(gone);
  player.Step();
  // The label's object is already destroyed, so the call changes nothing and the object's own flag
  // stays true. Reading the state through such a component gives false, as it does for null.
  GameObjectEx::SetActiveEx(label, false);
  EXPECT_TRUE(gone->ActiveSelf());
  EXPECT_FALSE(GameObjectEx::GetActiveEx(label));
  EXPECT_FALSE(GameObjectEx::GetActiveEx(nullptr));
  GameObjectEx::SetActiveEx(nullptr, true);
}

TEST_F(GameObjectExTest, LayersOverATree) {
  // With this list UI is layer 1 and HUD has no layer at all, which the last case relies on.
  engine::Settings::SetCurrent(engine::Settings::Parse(R"({"layers": ["Default", "UI"]})"));
  auto root = SceneObject::Create("root");
  auto child = ChildOf(root, "child");
  auto second = ChildOf(root, "second");
  auto grandchild = ChildOf(child, "grandchild");
  const std::vector<std::shared_ptr<SceneObject>> tree{root, child, second, grandchild};
  // Reads the layers in the order root, child, second, grandchild.
  auto layers = [&] {
    std::vector<int> out;
    for (const auto& o : tree) {
      out.push_back(o->Layer());
    }
    return out;
  };

  GameObjectEx::SetLayer(root, EGameLayer::UI, false);
  EXPECT_EQ(layers(), (std::vector<int>{1, 0, 0, 0}));
  GameObjectEx::SetLayer(root, EGameLayer::UI, true);
  EXPECT_EQ(layers(), (std::vector<int>{1, 1, 1, 1}));
  // Starting at child, the change reaches grandchild but not the sibling, hence 1, 7, 1, 7.
  GameObjectEx::SetIntLayer(child, 7, true);
  EXPECT_EQ(layers(), (std::vector<int>{1, 7, 1, 7}));
  GameObjectEx::SetIntLayer(root, 3, false);
  EXPECT_EQ(layers(), (std::vector<int>{3, 7, 1, 7}));
  GameObjectEx::SetLayer(root, EGameLayer::HUD, true);
  EXPECT_EQ(layers(), (std::vector<int>{-1, -1, -1, -1})) << "a missing layer passes on as -1";
  // The settings are shared by the process, so the two-layer list must not stay behind for other
  // tests.
  engine::Settings::SetCurrent(engine::Settings());
}

TEST_F(GameObjectExTest, UiRectangleAndItsCorners) {
  auto plain = SceneObject::Create("plain");
  // The second argument makes this an object with a UI rectangle; `plain` has none, so its
  // rectangle is null and its corners are all 0.
  auto ui = SceneObject::Create("ui", true);
  auto label = ui->AddComponent<engine::ui::TextLabel>();
  EXPECT_EQ(GameObjectEx::rectTransform(plain->GetNode()), nullptr);
  EXPECT_EQ(GameObjectEx::rectTransform(label), ui->GetUIRect());
  EXPECT_EQ(GameObjectEx::GetWorldCorners(plain), (std::array<float, 4>{0, 0, 0, 0}));

  ui->GetUIRect()->Size({100, 50});
  ui->GetNode()->Position({10, 20, 0});
  // The items are x and y of one corner, then x and y of the opposite one. Around the centre (10,
  // 20), half of 100 by 50 gives 10 - 50 = -40, 20 - 25 = -5, 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_EQ(GameObjectEx::GetWorldCorners(ui), (std::array<float, 4>{-40, -5, 60, 45}));

  // After half a turn the two corners change places, so callers cannot take the first pair as the
  // minimum.
  ui->GetNode()->Rotation(engine::Quat::Euler({0, 0, 180}));
  const auto turned = GameObjectEx::GetWorldCorners(ui);
  const std::array<float, 4> expected{60, 45, -40, -5};
  for (std::size_t i = 0; i < 4; ++i) {
    // The rotation goes through floating-point math, so the corners are compared with a tolerance.
    EXPECT_NEAR(turned[i], expected[i], 1e-3) << "item " << i;
  }
}

TEST_F(GameObjectExTest, StopAllCoroutinesStopsTheFirstBehaviourOnly) {
  auto go = SceneObject::Create("go");
  go->AddComponent<AdditionalParameter>(); // not a behaviour: skipped
  auto first = go->AddComponent<Host>();
  auto second = go->AddComponent<Host>();
  int a = 0;
  int b = 0;
  first->StartRoutine(CountFrames(&a));
  second->StartRoutine(CountFrames(&b));
  GameObjectEx::StopAllCoroutines(go);
  player.Step();
  player.Step();
  // Starting the routine counted 1 and the stop came before the first step. The second behaviour
  // counted at its start and in both steps, which makes 3.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
}

TEST_F(GameObjectExTest, StopTweensCoversChildrenAndTheObject) {
  auto root = SceneObject::Create("root");
  auto child = ChildOf(root, "child");
  auto grandchild = ChildOf(child, "grandchild");
  auto own = engine::tween::Move(root->GetNode(), {1, 0, 0}, 1);
  auto deep = engine::tween::Move(grandchild->GetNode(), {1, 0, 0}, 1);
  own->Play();
  deep->Play();
  auto shake = ShakeAnimation::Start(child->GetNode(), {1, 0, 0}, 1, 1, nullptr);
  // Lets the tweens and the shake run for a moment, so that the call below stops motion already
  // under way.
  player.Step(0.1);
  GameObjectEx::StopTweens(root);
  EXPECT_TRUE(own->IsKilled());
  EXPECT_TRUE(deep->IsPlaying()) << "a grandchild's tween goes on";
  // Read after the stop; a shake that was still running would move the child away from here in the
  // next step.
  const engine::Vec3 where = child->GetNode()->Position();
  player.Step(0.1);
  EXPECT_EQ(child->GetNode()->Position(), where) << "the child's shake ended";
}

TEST_F(GameObjectExTest, SetParentKeepsTheWorldPlacement) {
  auto parent = SceneObject::Create("parent");
  parent->GetNode()->Position({10, 0, 0});
  parent->GetNode()->LocalScale({2, 2, 2});
  auto go = SceneObject::Create("go");
  go->GetNode()->Position({12, 4, 6});
  // The world position stays, so the local one is worked out from the parent: (12 - 10) / 2 = 1, 4
  // / 2 = 2 and 6 / 2 = 3.
  GameObjectEx::SetParent(go, parent->GetNode());
  EXPECT_EQ(go->GetNode()->Parent(), parent->GetNode());
  EXPECT_EQ(go->GetNode()->Position(), (engine::Vec3{12, 4, 6}));
  EXPECT_EQ(go->GetNode()->LocalPosition(), (engine::Vec3{1, 2, 3}));
  // A null parent detaches the object, and the local scale goes back to 1 because the parent's
  // factor of 2 no longer applies.
  GameObjectEx::SetParent(go, nullptr);
  EXPECT_EQ(go->GetNode()->Parent(), nullptr);
  EXPECT_EQ(go->GetNode()->Position(), (engine::Vec3{12, 4, 6}));
  EXPECT_EQ(go->GetNode()->LocalScale(), (engine::Vec3{1, 1, 1}));
}

TEST_F(GameObjectExTest, RemovingChildrenTakesEffectAtTheEndOfTheFrame) {
  // Both functions are held to the same behaviour, so the whole test runs once for each.
  for (auto remove : {&GameObjectEx::RemoveChild, &GameObjectEx::DelChildren}) {
    auto root = SceneObject::Create("root");
    std::vector<std::shared_ptr<SceneObject>> children;
    for (const char* name : {"a", "b", "c"}) {
      children.push_back(ChildOf(root, name));
    }
    auto grandchild = ChildOf(children[1], "deep");
    remove(root->GetNode());
    // The children are still attached right after the call; code that counts or walks them in the
    // same frame sees all three.
    EXPECT_EQ(root->GetNode()->ChildCount(), 3);
    player.Step();
    EXPECT_EQ(root->GetNode()->ChildCount(), 0);
    for (const auto& c : children) {
      EXPECT_TRUE(c->IsDestroyed()) << c->Name();
    }
    // Destroying a child takes its own subtree with it, while the root itself stays.
    EXPECT_TRUE(grandchild->IsDestroyed());
    EXPECT_FALSE(root->IsDestroyed());
  }
}

TEST_F(GameObjectExTest, AddListenerReplacesWhatCodeAdded) {
  auto go = SceneObject::Create("widgets", true);
  auto button = go->AddComponent<engine::ui::Button>();
  auto toggle = go->AddComponent<engine::ui::Toggle>();
  std::string log;
  // Persistent listeners stand for those set up in content; AddListener must leave them in place.
  button->onClick.AddPersistentListener([&log] { log += "content "; });
  toggle->onValueChanged.AddPersistentListener([&log](bool on) { log += on ? "on " : "off "; });

  GameObjectEx::AddListener(button, [&log] { log += "a "; });
  GameObjectEx::AddListener(button, [&log] { log += "b "; });
  GameObjectEx::AddListener(toggle, [&log](bool) { log += "x "; });
  GameObjectEx::AddListener(toggle, [&log](bool on) { log += on ? "y1 " : "y0 "; });
  button->Click();
  toggle->Click();
  // The handlers "a" and "x" were replaced by the later calls, so each click runs the content
  // listener and then the newest handler. The toggle started off, so its click reports on.
  EXPECT_EQ(log, "content b on y1 ");
}

TEST_F(GameObjectExTest, NullArgumentsAreTheCallersError) {
  EXPECT_THROW(GameObjectEx::SetLayer(nullptr, EGameLayer::UI, true), engine::NullReferenceError);
  EXPECT_THROW(GameObjectEx::RemoveChild(nullptr), engine::NullReferenceError);
  EXPECT_THROW(static_cast<void>(GameObjectEx::GetWorldCorners(nullptr)),
               engine::NullReferenceError);
  // The null is typed as a button pointer so that the call picks the button overload.
  EXPECT_THROW(GameObjectEx::AddListener(std::shared_ptr<engine::ui::Button>(), nullptr),
               engine::NullReferenceError);
}

} // namespace
