/*
 * Follows native messages from Runtime::SendMessage to components in the scene. A message names an
 * object, a method and a text; it waits in a queue that any thread may fill until Player::Step
 * lets the pump deliver it on the stepping thread. Receivers are registered by component type and
 * method name, and a message that finds no target is logged and dropped. The pump has to be
 * installed on the player before a step can deliver anything.
 */
#include "engine/android/message_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/android/message_receivers.h"
#include "engine/android/runtime.h"
#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

using engine::android::MessagePump;
using engine::android::Runtime;

// Records what arrives along with the frame and thread of JSON messages. The two methods take
// their text by reference and by value, so registration is tried with both forms.
struct SdkReceiver : engine::Behaviour {
  std::vector<std::string> received;
  std::vector<long> frames;
  std::vector<std::thread::id> threads;
  void JSONFromSDK(const std::string& json) {
    received.push_back("json " + json);
    frames.push_back(engine::Time::FrameCount());
    threads.push_back(std::this_thread::get_id());
  }
  void MessageFromSDK(std::string message) {
    // This one text makes the receiver fail on purpose, before anything is recorded.
    if (message == "throw") {
      throw engine::InvalidOperationError("receiver failed");
    }
    received.push_back("message " + message);
  }
};

// Derives from Component and not Behaviour, which shows that receiving messages does not depend on
// having an Update.
struct Other : engine::Component {
  std::vector<std::string> received;
  void JSONFromSDK(const std::string& json) { received.push_back(json); }
};

// Sends a message during its update, as a native call made from game code might.
struct SendsOnUpdate : engine::Behaviour {
  void Update() override {
    // Limited to the first frame so that exactly one message is sent, however many steps follow.
    if (engine::Time::FrameCount() == 1) {
      Runtime::SendMessage("NativeSDKMgr", "JSONFromSDK", "from update");
    }
  }
};

class MessagePumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    Runtime::Reset();
    engine::Logger::Reset();
    engine::Logger::EchoToStandardError(false);
    // The receiver captures this, so TearDown must remove it before the fixture is destroyed.
    receiverId_ = engine::Logger::AddReceiver(
        [this](const std::string& text, const std::string&, engine::LogType type) {
          logged.push_back(engine::LogTypeName(type) + ": " + text);
        });
    engine::android::RegisterMessage<SdkReceiver>("JSONFromSDK", &SdkReceiver::JSONFromSDK);
    engine::android::RegisterMessage<SdkReceiver>("MessageFromSDK", &SdkReceiver::MessageFromSDK);
    // The same method name is registered for a second component type; the two registrations exist
    // side by side.
    engine::android::RegisterMessage<Other>("JSONFromSDK", &Other::JSONFromSDK);
    MessagePump::Install(player);
    object = engine::SceneObject::Create("NativeSDKMgr");
    sdk = object->AddComponent<SdkReceiver>();
  }
  void TearDown() override {
    engine::Logger::RemoveReceiver(receiverId_);
    engine::Logger::Reset();
    Runtime::Reset();
  }

  engine::Player player;
  std::shared_ptr<engine::SceneObject> object;
  std::shared_ptr<SdkReceiver> sdk;
  std::vector<std::string> logged;

private:
  int receiverId_ = 0;
};

TEST_F(MessagePumpTest, MessagesFromOtherThreadsArriveOnTheMainThreadInTheNextFrame) {
  std::thread sender([] {
    Runtime::SendMessage("NativeSDKMgr", "JSONFromSDK", R"({"JsonName":"x"})");
    Runtime::SendMessage("NativeSDKMgr", "MessageFromSDK", "SDKInitSuccess");
  });
  // Joining first guarantees that both messages are queued before they are counted.
  sender.join();
  EXPECT_EQ(Runtime::PendingMessageCount(), 2u);
  EXPECT_TRUE(sdk->received.empty()) << "nothing is delivered outside a frame";

  player.Step();
  // The messages go to different methods yet arrive in the order they were sent.
  const std::vector<std::string> expected = {R"(json {"JsonName":"x"})", "message SDKInitSuccess"};
  EXPECT_EQ(sdk->received, expected);
  // One entry for two messages, because MessageFromSDK does not record its thread. It equals the
  // thread that called Step, not the sender.
  EXPECT_EQ(sdk->threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(Runtime::PendingMessageCount(), 0u);
  // Installing again on the same player gives back the pump already there, with its count of 2
  // intact.
  EXPECT_EQ(MessagePump::Install(player).Delivered(), 2);
}

TEST_F(MessagePumpTest, AMessageSentDuringAFrameWaitsForTheNextOne) {
  engine::SceneObject::Create("sender")->AddComponent<SendsOnUpdate>();
  // The message is sent in frame 1, from an Update, and is still undelivered when that step ends.
  player.Step();
  EXPECT_TRUE(sdk->received.empty());
  player.Step();
  EXPECT_EQ(sdk->received, std::vector<std::string>{"json from update"});
  // The single delivery took place in frame 2, one frame after sending.
  EXPECT_EQ(sdk->frames, std::vector<long>{2});
}

TEST_F(MessagePumpTest, EveryComponentWithTheReceiverGetsIt) {
  auto other = object->AddComponent<Other>();
  Runtime::SendMessage("NativeSDKMgr", "JSONFromSDK", "both");
  player.Step();
  EXPECT_EQ(sdk->received, std::vector<std::string>{"json both"});
  EXPECT_EQ(other->received, std::vector<std::string>{"both"});
}

TEST_F(MessagePumpTest, MissingTargetsAreLoggedAndDropped) {
  auto inactive = engine::SceneObject::Create("Sleeping");
  inactive->AddComponent<SdkReceiver>();
  // An inactive object is treated like a missing one: its component has the receiver, but the
  // message is dropped with a log entry.
  inactive->SetActive(false);
  Runtime::SendMessage("Nobody", "JSONFromSDK", "a");
  Runtime::SendMessage("Sleeping", "JSONFromSDK", "b");
  // Here the object exists, but none of its components has a receiver of that name.
  Runtime::SendMessage("NativeSDKMgr", "Unknown", "c");
  Runtime::SendMessage("NativeSDKMgr", "MessageFromSDK", "throw");
  // Queued behind the failing message in the same frame, to show that delivery carries on past an
  // exception.
  Runtime::SendMessage("NativeSDKMgr", "MessageFromSDK", "after");
  player.Step();
  // Five messages leave four entries, since "after" is delivered normally. ASSERT stops the test
  // here on a mismatch, before logged[3] could be read out of range.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_NE(logged[0].find("Warning: "), std::string::npos);
  EXPECT_NE(logged[0].find("'Nobody'"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("'Sleeping'"), std::string::npos) << logged[1];
  EXPECT_NE(logged[2].find("Unknown"), std::string::npos) << logged[2];
  EXPECT_NE(logged[3].find("Exception: "), std::string::npos);
  EXPECT_NE(logged[3].find("receiver failed"), std::string::npos) << logged[3];
  EXPECT_EQ(sdk->received, std::vector<std::string>{"message after"})
      << "a failing receiver ends its own message only";
  player.Step();
  EXPECT_EQ(logged.size(), 4u) << "dropped messages are not retried";
}

} // namespace
