/*
 * Registers listeners under event names, broadcasts, and compares the order in which they wrote to
 * one log. The manager is used through static calls and keeps its listeners between them, so the
 * fixture clears it before and after each test. A throwing listener does not reach the caller, so
 * the fixture also adds a logger receiver that collects exception messages.
 */
#include "Assets/Scripts/AOTScript/Framework/AOTEventMgr.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assets/Scripts/AOTScript/Framework/AOTEventName.h"
#include "engine/core/logger.h"

namespace {

using Callback = AOTEventMgr::Callback;
using CallbackWithArg = AOTEventMgr::CallbackWithArg;

// Listeners with identity: the same method on the same object is the same callback.
struct Recorder {
  // Points at the fixture's log, so that entries from different recorders keep their call order in
  // a single list.
  std::vector<std::string>* log;
  std::string name;
  void Hear() { log->push_back(name); }
  void HearArg(const std::any& arg) {
    // An empty argument is logged as "null"; one holding anything but a std::string would make
    // any_cast throw.
    log->push_back(name + ":" + (arg.has_value() ? std::any_cast<std::string>(arg) : "null"));
  }
  void Throw() {
    log->push_back(name);
    throw std::runtime_error("listener failed");
  }
  // Each call builds a new callback, equal to earlier ones through its object and method, so a
  // listener can be removed without keeping the callback that was added.
  Callback Plain() { return {this, &Recorder::Hear}; }
  CallbackWithArg WithArg() { return {this, &Recorder::HearArg}; }
};

class AOTEventMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A listener left over from another test would call a recorder that no longer exists.
    AOTEventMgr::ClearAllEvents();
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // The receiver captures the fixture, so it must not be called after the fixture is gone.
    engine::Logger::AddReceiver(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          if (type == engine::LogType::Exception) {
            exceptions.push_back(condition);
          }
        });
  }
  void TearDown() override {
    AOTEventMgr::ClearAllEvents();
    engine::Logger::Reset();
  }

  std::vector<std::string> log;
  std::vector<std::string> exceptions;
  Recorder a{&log, "a"};
  Recorder b{&log, "b"};
  Recorder c{&log, "c"};
};

TEST_F(AOTEventMgrTest, DuplicateListenersAndRemovalOfTheLaterOne) {
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", b.Plain());
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));

  log.clear();
  // The list is a, b, a at this point. Taking the last a leaves a, b, whereas taking the first
  // would leave b, a.
  AOTEventMgr::RemoveListener("e", a.Plain());
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"})) << "the most recent occurrence goes";

  log.clear();
  AOTEventMgr::RemoveListener("e", c.Plain()); // not registered: nothing changes
  AOTEventMgr::RemoveListener("other", a.Plain());
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(AOTEventMgrTest, CombinedCallbackIsAddedAndRemovedAsOneRun) {
  Callback both = a.Plain();
  both += b.Plain();
  AOTEventMgr::AddListener("e", c.Plain());
  AOTEventMgr::AddListener("e", both);
  AOTEventMgr::AddListener("e", a.Plain());
  // The list is c, a, b, a. The neighbouring pair a, b matches the combined callback and goes as a
  // whole, which leaves c, a.
  AOTEventMgr::RemoveListener("e", both);
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
}

TEST_F(AOTEventMgrTest, TheTwoFormsAreSeparateTables) {
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", b.WithArg());
  AOTEventMgr::BroadcastMessage("e");
  AOTEventMgr::BroadcastMessage("e", std::any(std::string("x")));
  // An empty std::any still counts as an argument, so this reaches the one-argument listener and
  // not a.
  AOTEventMgr::BroadcastMessage("e", std::any());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b:x", "b:null"}));

  // Removing the last one-argument listener leaves the other form registered.
  log.clear();
  AOTEventMgr::RemoveListener("e", b.WithArg());
  AOTEventMgr::BroadcastMessage("e", std::any(std::string("y")));
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(AOTEventMgrTest, NamesAreExactAndEmptyNamesAreIgnored) {
  AOTEventMgr::AddListener(AOTEventName::BackToLogin, a.Plain());
  AOTEventMgr::AddListener("", b.Plain());
  // Different case, a trailing space, an empty name and an unknown name each find no listener, and
  // none of them is an error.
  AOTEventMgr::BroadcastMessage("backtologin");
  AOTEventMgr::BroadcastMessage("BackToLogin ");
  AOTEventMgr::BroadcastMessage("");
  AOTEventMgr::BroadcastMessage("nobody");
  EXPECT_TRUE(log.empty());
  AOTEventMgr::BroadcastMessage("BackToLogin");
  EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(AOTEventMgrTest, NullNamesAreIgnoredByEveryOperation) {
  // Read through a volatile, as game code hands one over: known only at run time.
  const char* volatile noName = nullptr;
  // Both forms are registered under a real name so that the last two broadcasts can show that the
  // null-name calls changed neither table.
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", a.WithArg());
  AOTEventMgr::AddListener(noName, b.Plain());
  AOTEventMgr::AddListener(noName, b.WithArg());
  AOTEventMgr::BroadcastMessage(noName);
  AOTEventMgr::BroadcastMessage(noName, std::any(std::string("x")));
  AOTEventMgr::RemoveListener(noName, a.Plain());
  AOTEventMgr::RemoveListener(noName, a.WithArg());
  AOTEventMgr::RemoveAll(noName);
  EXPECT_TRUE(log.empty());

  AOTEventMgr::BroadcastMessage("e");
  AOTEventMgr::BroadcastMessage("e", std::any(std::string("x")));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a:x"})) << "the named event is untouched";
}

TEST_F(AOTEventMgrTest, ThrowingListenerEndsTheBroadcastAndIsLogged) {
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", Callback(&b, &Recorder::Throw));
  AOTEventMgr::AddListener("e", c.Plain());
  EXPECT_NO_THROW(AOTEventMgr::BroadcastMessage("e"));
  // b writes its name before it throws, so the log shows that it ran; c comes after it and is not
  // called.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_NE(exceptions[0].find("listener failed"), std::string::npos) << exceptions[0];

  // An int is not a std::exception, so a handler for that type alone would let this one through.
  AOTEventMgr::AddListener("arg", CallbackWithArg([](const std::any&) { throw 7; }));
  EXPECT_NO_THROW(AOTEventMgr::BroadcastMessage("arg", std::any()));
  EXPECT_EQ(exceptions.size(), 2u) << "any exception goes to the logger";
}

TEST_F(AOTEventMgrTest, ListenerChangingTheTableDoesNotChangeTheRunningBroadcast) {
  Callback self;
  // The lambda needs its own callback to remove itself, so self is declared first and captured by
  // reference; it must still exist whenever the lambda runs.
  self = [&] {
    log.push_back("self");
    AOTEventMgr::RemoveListener("e", self);
    AOTEventMgr::AddListener("e", c.Plain());
  };
  AOTEventMgr::AddListener("e", self);
  AOTEventMgr::AddListener("e", a.Plain());
  // This broadcast finishes with the list it began with, self and a, although self has by then
  // left the table and c has joined it. The next broadcast sees a, c.
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"self", "a"}));

  log.clear();
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(AOTEventMgrTest, MissingCallbacks) {
  AOTEventMgr::AddListener("e", Callback{});
  AOTEventMgr::BroadcastMessage("e"); // an entry with an empty list is passed over
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", Callback{});
  // Neither adding nor removing an empty callback disturbs a, which is already in the list.
  AOTEventMgr::RemoveListener("e", Callback{});
  AOTEventMgr::BroadcastMessage("e");
  EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST_F(AOTEventMgrTest, RemoveAllAndClearAllEvents) {
  AOTEventMgr::AddListener("e", a.Plain());
  AOTEventMgr::AddListener("e", a.WithArg());
  AOTEventMgr::AddListener("f", b.Plain());
  AOTEventMgr::AddListener("g", c.WithArg());
  // The name leaves both tables, so the plain and the one-argument broadcast of "e" are silent.
  // The empty name on the next line removes nothing, and "f" is still heard.
  AOTEventMgr::RemoveAll("e");
  AOTEventMgr::RemoveAll("");
  AOTEventMgr::BroadcastMessage("e");
  AOTEventMgr::BroadcastMessage("e", std::any());
  AOTEventMgr::BroadcastMessage("f");
  EXPECT_EQ(log, std::vector<std::string>{"b"});

  log.clear();
  // "f" has a plain listener and "g" a one-argument one, so silence from both shows that both
  // tables were emptied.
  AOTEventMgr::ClearAllEvents();
  AOTEventMgr::BroadcastMessage("f");
  AOTEventMgr::BroadcastMessage("g", std::any());
  EXPECT_TRUE(log.empty());
}

} // namespace
