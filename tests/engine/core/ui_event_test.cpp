/*
 * Exercises an event that keeps persistent and run-time listeners apart and calls the persistent
 * ones first. The fixture binds one of each kind to a recorder, whose log strings a tag and the
 * value together in call order. Fire clears that log before invoking, so an expected string such
 * as "p1o1r1" describes exactly one Invoke.
 */
#include "engine/core/ui_event.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

struct Recorder {
  void Persistent(int v) { Add('p', v); }
  void Runtime(int v) { Add('r', v); }
  void Other(int v) { Add('o', v); }
  void Add(char tag, int v) {
    log += tag;
    log += std::to_string(v);
  }
  std::string log;
};

class UIEventTest : public testing::Test {
protected:
  UIEventTest() {
    event.AddPersistentListener({&rec, &Recorder::Persistent});
    event.AddListener({&rec, &Recorder::Runtime});
  }
  std::string Fire(int v) {
    rec.log.clear();
    event.Invoke(v);
    return rec.log;
  }
  // Declared before event, so it is built first and destroyed last; the listeners hold its
  // address.
  Recorder rec;
  UIEvent<int> event;
};

TEST_F(UIEventTest, PersistentListenersRunFirst) {
  event.AddPersistentListener({&rec, &Recorder::Other});
  EXPECT_EQ(Fire(1), "p1o1r1");
  EXPECT_EQ(event.PersistentListenerCount(), 2U);
  EXPECT_EQ(event.RuntimeListenerCount(), 1U);
}

TEST_F(UIEventTest, RemovingTouchesOnlyRunTimeListeners) {
  event.AddListener({&rec, &Recorder::Other});
  event.AddListener({&rec, &Recorder::Runtime});
  // The fixture already added Runtime once, so two equal listeners are present here and this
  // single call drops both.
  event.RemoveListener({&rec, &Recorder::Runtime});
  EXPECT_EQ(Fire(2), "p2o2") << "every equal run-time listener goes";

  event.RemoveListener({&rec, &Recorder::Persistent});
  EXPECT_EQ(Fire(3), "p3o3") << "a persistent listener is not removed";

  event.RemoveAllListeners();
  EXPECT_EQ(Fire(4), "p4");
  EXPECT_EQ(event.PersistentListenerCount(), 1U);
  EXPECT_EQ(event.RuntimeListenerCount(), 0U);
}

TEST_F(UIEventTest, ChangesDuringInvokeApplyFromTheNextInvoke) {
  // The lambda logs nothing itself. The first Invoke still reaches the old Other listener after
  // the list was cleared; the second sees only the newly added Other, hence "p6o6".
  event.AddListener([this](int) {
    event.RemoveAllListeners();
    event.AddListener({&rec, &Recorder::Other});
  });
  event.AddListener({&rec, &Recorder::Other});
  EXPECT_EQ(Fire(5), "p5r5o5");
  EXPECT_EQ(Fire(6), "p6o6");
}

TEST_F(UIEventTest, EmptyListenerIsIgnored) {
  event.AddListener(nullptr);
  event.AddPersistentListener(nullptr);
  EXPECT_EQ(event.RuntimeListenerCount(), 1U);
  EXPECT_EQ(event.PersistentListenerCount(), 1U);
  UIEvent<> none;
  EXPECT_NO_THROW(none.Invoke());
}

} // namespace
} // namespace engine
