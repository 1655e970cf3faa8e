/*
 * Checks how scene objects hold components, how being active passes down the hierarchy, and when
 * the engine calls a behaviour's hooks. Tests build small trees of objects, count hook calls with
 * Probe and advance frames through the fixture's player. Destroy only marks an object or
 * component, and the mark is carried out at the end of a player step. Assertions before and after
 * player.Step therefore look at different states, and their order matters.
 */
#include "engine/core/scene_object.h"

#include <gtest/gtest.h>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"

namespace {

using engine::SceneObject;

// Two empty classes, so lookups can tell components apart by nothing but their class.
struct Marker : engine::Component {};
struct Other : engine::Component {};

// Counts its hooks, so tests can see when the engine runs them.
struct Probe : engine::Behaviour {
  // Separate counters let a test tell a hook that was skipped from one that ran twice.
  int awake = 0, enable = 0, disable = 0, start = 0, update = 0, destroy = 0;
  void Awake() override { ++awake; }
  void OnEnable() override { ++enable; }
  void OnDisable() override { ++disable; }
  void Start() override { ++start; }
  void Update() override { ++update; }
  void OnDestroy() override { ++destroy; }
};

class SceneObjectTest : public ::testing::Test {
protected:
  // The fixture is built anew for each test. A player destroys its remaining objects when it goes,
  // so queries over the whole scene do not meet objects of the test before.
  engine::Player player;
};

TEST_F(SceneObjectTest, ComponentsAreFoundByClassInOrder) {
  auto o = SceneObject::Create("a");
  EXPECT_EQ(o->Name(), "a");
  ASSERT_NE(o->GetNode(), nullptr);
  // The node is a component like the others and comes first, ahead of those added later.
  EXPECT_EQ(o->Components().front(), o->GetNode());
  EXPECT_EQ(o->GetUIRect(), nullptr);
  auto m1 = o->AddComponent<Marker>();
  auto m2 = o->AddComponent<Marker>();
  EXPECT_EQ(o->GetComponent<Marker>(), m1);
  EXPECT_EQ(o->GetComponents<Marker>().size(), 2u);
  EXPECT_EQ(o->GetComponent<Other>(), nullptr);
  EXPECT_EQ(m2->Owner(), o);
  EXPECT_EQ(m2->GetName(), "a");
  // m1 already has an owner, so attaching it again is refused and a component keeps a single
  // owner.
  EXPECT_THROW(o->AddComponent(std::shared_ptr<engine::Component>(m1)), engine::ArgumentError);
  EXPECT_NE(SceneObject::Create("ui", true)->GetUIRect(), nullptr);
}

TEST_F(SceneObjectTest, ActiveInHierarchyFollowsAncestors) {
  auto root = SceneObject::Create("root");
  auto child = SceneObject::Create("child");
  child->GetNode()->SetParent(root->GetNode());
  root->SetActive(false);
  // The child's own flag is untouched by its parent. That is why it becomes active again with the
  // root, without a call of its own.
  EXPECT_TRUE(child->ActiveSelf());
  EXPECT_FALSE(child->ActiveInHierarchy());
  root->SetActive(true);
  EXPECT_TRUE(child->ActiveInHierarchy());
}

TEST_F(SceneObjectTest, ComponentsInChildrenSkipInactiveUnlessAsked) {
  auto root = SceneObject::Create("root");
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  a->GetNode()->SetParent(root->GetNode());
  b->GetNode()->SetParent(a->GetNode());
  auto m0 = root->AddComponent<Marker>();
  auto ma = a->AddComponent<Marker>();
  auto mb = b->AddComponent<Marker>();
  // The search includes the object it starts from and lists parents before their children.
  EXPECT_EQ(root->GetComponentsInChildren<Marker>(),
            (std::vector<std::shared_ptr<Marker>>{m0, ma, mb}));
  // b drops out as well, although its own flag is still on, because its parent is now inactive.
  a->SetActive(false);
  EXPECT_EQ(root->GetComponentsInChildren<Marker>(), (std::vector<std::shared_ptr<Marker>>{m0}));
  EXPECT_EQ(root->GetComponentsInChildren<Marker>(true).size(), 3u);
}

TEST_F(SceneObjectTest, CreationHookRunsOnceWhenActive) {
  auto active = SceneObject::Create("active");
  auto p = active->AddComponent<Probe>();
  EXPECT_EQ(p->awake, 1);
  EXPECT_EQ(p->enable, 1);
  EXPECT_EQ(p->start, 0) << "start waits for the next frame";

  // The first activation runs Awake and then counts as enable 1; the second gives enable 2 with
  // one disable between them. Awake is not repeated.
  auto inactive = SceneObject::Create("inactive");
  inactive->SetActive(false);
  auto q = inactive->AddComponent<Probe>();
  EXPECT_EQ(q->awake, 0);
  inactive->SetActive(true);
  inactive->SetActive(false);
  inactive->SetActive(true);
  EXPECT_EQ(q->awake, 1);
  EXPECT_EQ(q->enable, 2);
  EXPECT_EQ(q->disable, 1);

  player.Step();
  player.Step();
  EXPECT_EQ(p->start, 1);
  EXPECT_EQ(p->update, 2) << "start comes before the first update, in the same frame";
}

TEST_F(SceneObjectTest, DisabledBehaviourGetsNoUpdateAndStartsWhenEnabled) {
  auto o = SceneObject::Create("o");
  auto p = o->AddComponent<Probe>();
  // OnDisable answers the earlier OnEnable even though Start has not run yet.
  p->Enabled(false);
  EXPECT_EQ(p->disable, 1);
  player.Step();
  EXPECT_EQ(p->start, 0);
  EXPECT_EQ(p->update, 0);
  // The skipped Start is postponed, not lost: it runs in the first frame after enabling.
  p->Enabled(true);
  player.Step();
  EXPECT_EQ(p->start, 1);
  EXPECT_EQ(p->update, 1);
}

TEST_F(SceneObjectTest, DestroyTakesEffectAtTheEndOfTheFrame) {
  auto root = SceneObject::Create("root");
  auto child = SceneObject::Create("child");
  child->GetNode()->SetParent(root->GetNode());
  auto p = child->AddComponent<Probe>();
  engine::Destroy(root);
  engine::Destroy(root); // twice is harmless
  EXPECT_TRUE(engine::IsLive(root)) << "still there until the end of the frame";
  // A marked object is still found by searches until the frame ends, so code running in that frame
  // can meet it.
  EXPECT_EQ(engine::FindLiveComponents<Probe>().size(), 1u);
  player.Step();
  EXPECT_FALSE(engine::IsLive(root));
  // Destroying the root takes its children along, though only the root was marked.
  EXPECT_FALSE(engine::IsLive(child));
  EXPECT_FALSE(engine::IsLive(p)) << "a component of a destroyed object is stale";
  // The shared pointer keeps the memory, so comparing with null does not tell whether a component
  // was destroyed; IsLive does.
  EXPECT_NE(p, nullptr);
  // Two marks still lead to one destroy hook, and a behaviour that was enabled gets its disable
  // hook as well.
  EXPECT_EQ(p->destroy, 1);
  EXPECT_EQ(p->disable, 1);
  EXPECT_TRUE(engine::AllSceneObjects().empty());
  EXPECT_TRUE(engine::FindLiveComponents<Probe>().empty());
}

// Other components can be removed one by one, but the node carries the object's place in the
// hierarchy and stays as long as the object lives.
TEST_F(SceneObjectTest, DestroyingOneComponentKeepsTheObject) {
  auto o = SceneObject::Create("o");
  auto p = o->AddComponent<Probe>();
  engine::Destroy(std::static_pointer_cast<engine::Component>(p));
  engine::Destroy(std::static_pointer_cast<engine::Component>(o->GetNode())); // refused
  player.Step();
  EXPECT_TRUE(engine::IsLive(o));
  EXPECT_FALSE(engine::IsLive(p));
  EXPECT_EQ(o->GetComponent<Probe>(), nullptr);
  EXPECT_TRUE(engine::IsLive(o->GetNode()));
}

TEST_F(SceneObjectTest, SceneLoadKeepsOnlyPersistentObjects) {
  auto kept = SceneObject::Create("kept");
  auto keptChild = SceneObject::Create("keptChild");
  keptChild->GetNode()->SetParent(kept->GetNode());
  // Marking a child keeps its whole tree: the root becomes persistent, so the child does not lose
  // its parent.
  engine::KeepAcrossLoads(keptChild); // keeps its root
  auto gone = SceneObject::Create("gone");
  // Takes effect at once; the checks below need no frame, unlike after Destroy.
  engine::UnloadSceneObjects();
  EXPECT_TRUE(kept->IsPersistent());
  EXPECT_TRUE(engine::IsLive(keptChild));
  EXPECT_FALSE(engine::IsLive(gone));
}

// b is alive but inactive, so neither the search by class nor the one by name returns it.
TEST_F(SceneObjectTest, FindLiveComponentsCoversActiveObjectsOnly) {
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  auto ma = a->AddComponent<Marker>();
  b->AddComponent<Marker>();
  b->SetActive(false);
  EXPECT_EQ(engine::FindLiveComponents<Marker>(), (std::vector<std::shared_ptr<Marker>>{ma}));
  EXPECT_EQ(engine::FindSceneObject("a"), a);
  EXPECT_EQ(engine::FindSceneObject("b"), nullptr);
}

struct Thrower : engine::Behaviour {
  bool throwInAwake = false;
  int updates = 0;
  void Awake() override {
    if (throwInAwake) {
      throw engine::ArgumentError("awake failed");
    }
  }
  void Update() override {
    // Counted before the throw, so the number shows that Update is called again in later frames.
    ++updates;
    throw engine::ArgumentError("update failed");
  }
};

// The expected 3 errors are two throwing updates, one per frame, and one throwing Awake. No frame
// follows the last activation, so the second Thrower adds no update error.
TEST_F(SceneObjectTest, AThrowingHookIsLoggedAndTheFrameGoesOn) {
  engine::Logger::Reset();
  engine::Logger::EchoToStandardError(false);
  int errors = 0;
  engine::Logger::AddReceiver([&](const std::string&, const std::string&, engine::LogType type) {
    errors += type == engine::LogType::Exception ? 1 : 0;
  });
  auto o = SceneObject::Create("o");
  auto t = o->AddComponent<Thrower>();
  // Added after the Thrower, so its update comes later in the frame and would be lost if the
  // exception broke off the loop.
  auto p = o->AddComponent<Probe>();
  player.Step();
  player.Step();
  EXPECT_EQ(t->updates, 2);
  EXPECT_EQ(p->update, 2) << "a later behaviour still updates";
  auto inactive = SceneObject::Create("inactive");
  inactive->SetActive(false);
  // Awake runs inside AddComponent on an active object, too early to set the flag; the inactive
  // object delays it until SetActive.
  inactive->AddComponent<Thrower>()->throwInAwake = true;
  inactive->SetActive(true);
  EXPECT_TRUE(inactive->ActiveInHierarchy());
  EXPECT_EQ(errors, 3);
  engine::Logger::Reset();
}

struct SelfReference : engine::Behaviour {
  // Closes a ring: the object owns this component, which owns the object. Reference counts alone
  // would not free either.
  std::shared_ptr<SceneObject> self;
};

TEST_F(SceneObjectTest, ADestroyedObjectThatReferredToItselfIsFreed) {
  std::weak_ptr<SceneObject> weak;
  {
    // The inner block drops the local pointer, so after the step only the ring could keep the
    // object alive. The expired weak pointer shows that destruction breaks it.
    auto o = SceneObject::Create("o");
    o->AddComponent<SelfReference>()->self = o;
    weak = o;
    engine::Destroy(o);
  }
  player.Step();
  EXPECT_TRUE(weak.expired());
}

TEST_F(SceneObjectTest, PlayerTeardownRunsDestroyHooks) {
  // Declared outside the block to keep the component's counters readable after the inner player
  // has gone.
  std::shared_ptr<Probe> p;
  {
    // A new player becomes the current one and receives the object created below. It runs no
    // frame, so the destroy hook has to come from its destructor.
    engine::Player inner;
    p = SceneObject::Create("o")->AddComponent<Probe>();
  }
  EXPECT_EQ(p->destroy, 1);
  EXPECT_FALSE(engine::IsLive(p));
  EXPECT_EQ(&engine::Player::Current(), &player) << "the outer player is current again";
}

} // namespace
