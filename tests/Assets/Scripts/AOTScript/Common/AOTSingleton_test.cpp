/*
 * Tests two singleton bases: a plain one whose slot owns an ordinary object, and one whose
 * instance is a component on a scene object. Helper classes count constructions, Init and UnInit
 * calls in static members, which outlive the instances being replaced. The fixtures reset those
 * counters before each test and destroy the instance after it, since the slot is shared by the
 * whole process. For components, destruction takes effect only when the player steps a frame, so
 * several tests check the state both before and after a step.
 */
#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace {

class Plain : public SingletonTemplate<Plain> {
public:
  Plain() {
    // Counted before the throw, so failed attempts show up in the total too.
    ++constructed;
    if (failConstruct) {
      throw std::runtime_error("constructor failed");
    }
  }
  void Init() override {
    ++inits;
    // Reads the singleton from inside its own Init. The slot must already be filled at this point,
    // or the read would not give back this same object.
    seenInInit = Instance().get();
    if (failInit) {
      throw std::runtime_error("init failed");
    }
  }
  void UnInit() override { ++uninits; }

  static inline int constructed = 0;
  static inline int inits = 0;
  static inline int uninits = 0;
  static inline bool failConstruct = false;
  static inline bool failInit = false;
  static inline const Plain* seenInInit = nullptr;
};

class PlainTest : public ::testing::Test {
protected:
  void SetUp() override {
    Plain::constructed = Plain::inits = Plain::uninits = 0;
    Plain::failConstruct = Plain::failInit = false;
    Plain::seenInInit = nullptr;
  }
  // Empties the slot so that the next test starts with no instance left over from this one.
  void TearDown() override { Plain::DestroyInstance(); }
};

TEST_F(PlainTest, MakesOneInstanceOnFirstReadAndInitsItOnce) {
  Plain::DestroyInstance();
  EXPECT_EQ(Plain::uninits, 0) << "nothing to destroy yet";
  EXPECT_FALSE(Plain::InstanceExsit());

  const std::shared_ptr<Plain> first = Plain::Instance();
  EXPECT_EQ(Plain::Instance(), first);
  Plain::CreateInstance();
  EXPECT_EQ(Plain::constructed, 1);
  EXPECT_EQ(Plain::inits, 1);
  EXPECT_EQ(Plain::seenInInit, first.get()) << "stored before Init runs";
  EXPECT_TRUE(Plain::InstanceExsit());
}

TEST_F(PlainTest, DestroyThenReadMakesAFreshInstance) {
  const std::shared_ptr<Plain> first = Plain::Instance();
  Plain::DestroyInstance();
  EXPECT_EQ(Plain::uninits, 1);
  EXPECT_FALSE(Plain::InstanceExsit());

  const std::shared_ptr<Plain> second = Plain::Instance();
  // `first` still owns the old object, so its address cannot be reused and the comparison really
  // tells two objects apart.
  EXPECT_NE(second, first);
  EXPECT_EQ(Plain::inits, 2);
  EXPECT_TRUE(Plain::InstanceExsit());
}

TEST_F(PlainTest, FailuresInConstructionAndInit) {
  Plain::failConstruct = true;
  EXPECT_THROW(static_cast<void>(Plain::Instance()), std::runtime_error);
  EXPECT_FALSE(Plain::InstanceExsit()) << "a failed constructor leaves the slot empty";

  Plain::failConstruct = false;
  Plain::failInit = true;
  EXPECT_THROW(static_cast<void>(Plain::Instance()), std::runtime_error);
  EXPECT_TRUE(Plain::InstanceExsit()) << "a failed Init keeps the instance";
  EXPECT_NO_THROW(static_cast<void>(Plain::Instance()));
  // One construction that threw and one that succeeded.
  EXPECT_EQ(Plain::constructed, 2);
  EXPECT_EQ(Plain::inits, 1) << "Init is not run again";
}

TEST_F(PlainTest, ConcurrentFirstReadsShareOneInstance) {
  constexpr int kThreads = 8;
  // Holds every thread until all eight have arrived, so that their first reads overlap as much as
  // possible.
  std::latch go(kThreads);
  // Sized up front: each thread writes only its own element, so no lock is needed and the vector
  // never reallocates. The joins below make the results visible to the test.
  std::vector<const Plain*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      seen[i] = Plain::Instance().get();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(Plain::constructed, 1);
  EXPECT_EQ(Plain::inits, 1);
  for (const Plain* p : seen) {
    EXPECT_EQ(p, seen.front());
  }
}

// A manager whose method destroys the shared instance and then goes on, as a Shutdown may.
class Closing : public SingletonTemplate<Closing> {
public:
  ~Closing() override { ++freed; }
  void Shutdown() {
    DestroyInstance();
    // Taken after the slot was emptied but while the method still runs; a destructor call in
    // between would have made it 1.
    freedDuringCall = freed;
    closed = true; // a write into the object after it left the slot
  }

  bool closed = false;
  static inline int freed = 0;
  // Starts at -1, so the expected 0 also proves that Shutdown ran.
  static inline int freedDuringCall = -1;
};

TEST(SingletonTemplateTest, AMethodThatDestroysTheInstanceRunsToItsEnd) {
  // The temporary pointer from Instance() lives until the end of this statement. It keeps the
  // object alive after the slot lets go, and its release then frees the object.
  Closing::Instance()->Shutdown();
  EXPECT_EQ(Closing::freedDuringCall, 0) << "freed while its method ran";
  EXPECT_EQ(Closing::freed, 1) << "freed once the call returned";
  EXPECT_FALSE(Closing::InstanceExsit());
}

// Component singleton that counts its callbacks and notes which object got the last UnInit, so a
// test can tell an old instance from a new one.
class Shared : public SingletonMono<Shared> {
public:
  void Init() override { ++inits; }
  void UnInit() override {
    ++uninits;
    lastUnInit = this;
  }

  static inline int inits = 0;
  static inline int uninits = 0;
  static inline const Shared* lastUnInit = nullptr;
};

class SharedTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    Shared::inits = Shared::uninits = 0;
    Shared::lastUnInit = nullptr;
  }
  // Runs before the fixture's members are destroyed, so the player still exists while the instance
  // is taken down.
  void TearDown() override {
    Shared::DestroyInstance();
    engine::Logger::Reset();
  }

  // Asks the engine rather than the singleton, so it also finds duplicates that the slot does not
  // know about.
  static std::vector<std::shared_ptr<Shared>> Live() {
    return engine::FindLiveComponents<Shared>();
  }

  engine::Player player;
};

TEST_F(SharedTest, InstanceLivesOnAPersistentObjectNamedAfterTheClass) {
  Shared::DestroyInstance();
  EXPECT_EQ(Shared::uninits, 0) << "nothing to destroy yet";

  const std::shared_ptr<Shared> first = Shared::Instance();
  ASSERT_TRUE(engine::IsLive(first));
  EXPECT_EQ(Shared::Instance(), first);
  EXPECT_EQ(Shared::inits, 1);
  EXPECT_EQ(first->Owner()->Name(), "Shared");
  EXPECT_TRUE(first->Owner()->IsPersistent());
  EXPECT_TRUE(Shared::InstanceExsit());
  EXPECT_EQ(Live().size(), 1u);
}

TEST_F(SharedTest, DestroyAndRecreateInOneFrame) {
  const std::shared_ptr<Shared> first = Shared::Instance();
  Shared::DestroyInstance();
  EXPECT_EQ(Shared::uninits, 1);
  EXPECT_FALSE(Shared::InstanceExsit());
  // Only marked so far; the object goes away in the step below, while the slot is empty at once.
  EXPECT_TRUE(engine::IsMarkedForDestroy(first->Owner()));

  // The old object is still there until the end of the frame; it is found and destroyed again.
  const std::shared_ptr<Shared> second = Shared::Instance();
  // Both components exist at this moment, so the new one must get an object of its own instead of
  // reusing the one about to go.
  EXPECT_NE(second, first);
  EXPECT_NE(second->Owner(), first->Owner());
  EXPECT_EQ(second->Owner()->Name(), "Shared");
  EXPECT_EQ(Shared::inits, 2);

  player.Step();
  EXPECT_FALSE(engine::IsLive(first));
  EXPECT_TRUE(engine::IsLive(second));
  EXPECT_EQ(Live(), std::vector<std::shared_ptr<Shared>>{second});
}

TEST_F(SharedTest, ComponentOfAStartSceneTakesTheRole) {
  auto object = engine::SceneObject::Create("Launcher");
  // Adding the component is enough: without any call to Instance(), the object is renamed, made
  // persistent and initialized.
  const auto held = object->AddComponent<Shared>();
  EXPECT_EQ(object->Name(), "Shared");
  EXPECT_TRUE(object->IsPersistent());
  EXPECT_EQ(Shared::inits, 1);

  // Counted before the read, so an object created by Instance() would show up as a difference.
  const auto objects = engine::AllSceneObjects().size();
  EXPECT_EQ(Shared::Instance(), held);
  EXPECT_EQ(engine::AllSceneObjects().size(), objects) << "no second object";
  EXPECT_EQ(Shared::inits, 1);
}

TEST_F(SharedTest, SecondComponentStaysOrdinary) {
  const std::shared_ptr<Shared> first = Shared::Instance();
  auto other = engine::SceneObject::Create("Other");
  const auto duplicate = other->AddComponent<Shared>();

  // The object keeps its own name and stays bound to its scene, and no second Init runs, because
  // the role is already taken.
  EXPECT_EQ(other->Name(), "Other");
  EXPECT_FALSE(other->IsPersistent());
  EXPECT_EQ(Shared::inits, 1);
  EXPECT_EQ(Shared::Instance(), first);
  player.Step();
  EXPECT_TRUE(engine::IsLive(duplicate));
}

TEST_F(SharedTest, DestroyedElsewhereGoesStale) {
  const std::shared_ptr<Shared> first = Shared::Instance();
  // Destroys the owner behind the singleton's back, so no UnInit has been counted when
  // DestroyInstance is called below.
  engine::Destroy(first->Owner());
  player.Step();
  EXPECT_FALSE(Shared::InstanceExsit());

  // DestroyInstance in this state still reaches the stale component.
  Shared::DestroyInstance();
  EXPECT_EQ(Shared::uninits, 1);
  // `first` keeps the component's memory alive after its object is gone, so comparing the address
  // is meaningful.
  EXPECT_EQ(Shared::lastUnInit, first.get());

  const std::shared_ptr<Shared> second = Shared::Instance();
  EXPECT_TRUE(engine::IsLive(second));
  EXPECT_EQ(Shared::inits, 2);
}

TEST_F(SharedTest, StaleInstanceIsReplacedByOneNewObjectAndDuplicatesGo) {
  const std::shared_ptr<Shared> first = Shared::Instance();
  auto other = engine::SceneObject::Create("Other");
  const auto duplicate = other->AddComponent<Shared>();
  engine::Destroy(first->Owner());
  player.Step();
  ASSERT_TRUE(engine::IsLive(duplicate));
  EXPECT_FALSE(Shared::InstanceExsit()) << "the duplicate does not take over by itself";

  // This read does two things: it makes a new instance instead of promoting the duplicate, and it
  // marks the duplicate's whole object for destruction. Until the next step that object still
  // exists.
  const std::shared_ptr<Shared> third = Shared::Instance();
  EXPECT_NE(third, duplicate);
  EXPECT_TRUE(engine::IsMarkedForDestroy(other));
  player.Step();
  EXPECT_FALSE(engine::IsLive(duplicate));
  EXPECT_EQ(Live(), std::vector<std::shared_ptr<Shared>>{third});
}

} // namespace
