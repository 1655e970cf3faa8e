#include "sproto/rpc.h"

#include <gtest/gtest.h>

#include <vector>

#include "sproto/error.h"
#include "sproto/pack.h"
#include "tests/sproto/test_records.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sproto_test::Body;
using sproto_test::Header;

class RpcTest : public ::testing::Test {
protected:
  sproto::Rpc<Header> client_;
  sproto::Rpc<Header> server_;
};

TEST_F(RpcTest, RequestAndAnswerTravelWithTheirBodies) {
  Body question;
  question.Set("ping", true, 40000);
  const Bytes request = client_.Request(12, &question, 7);
  EXPECT_TRUE(client_.IsWaiting(7));

  const sproto::Message received = server_.Dispatch(request);
  EXPECT_EQ(received.kind, sproto::MessageKind::Request);
  EXPECT_EQ(received.tag, 12);
  EXPECT_EQ(received.session, 7);
  Body decoded;
  decoded.Decode(received.body);
  EXPECT_EQ(decoded.name, "ping");
  EXPECT_EQ(decoded.count, 40000);

  Body answer;
  answer.Set("pong", false, -1);
  const sproto::Message reply = client_.Dispatch(server_.Response(*received.session, &answer));
  EXPECT_EQ(reply.kind, sproto::MessageKind::Response);
  EXPECT_EQ(reply.tag, 12) << "an answer reports the tag of its request";
  EXPECT_EQ(reply.session, 7);
  decoded.Decode(reply.body);
  EXPECT_EQ(decoded.name, "pong");
  EXPECT_EQ(decoded.count, -1);
  EXPECT_FALSE(client_.IsWaiting(7));
}

TEST_F(RpcTest, MessagesAreThePackedHeaderFollowedByTheBody) {
  // type 1, session 2: 02 00 04 00 06 00, packed as one group.
  EXPECT_EQ(client_.Request(1, nullptr, 2), (Bytes{0x15, 0x02, 0x04, 0x06}));
  // session 5 alone: 02 00 01 00 0c 00.
  EXPECT_EQ(server_.Response(5, nullptr), (Bytes{0x15, 0x02, 0x01, 0x0c}));

  Body body;
  body.Set("", false, 0);
  const Bytes plain = sproto::Unpack(client_.Request(3, &body));
  // type 3 alone, then the body right behind it.
  const Bytes header = {0x01, 0x00, 0x08, 0x00};
  const Bytes encodedBody = body.Encode();
  ASSERT_GE(plain.size(), header.size() + encodedBody.size());
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), header);
  EXPECT_EQ(
      Bytes(plain.begin() + 4, plain.begin() + 4 + static_cast<std::ptrdiff_t>(encodedBody.size())),
      encodedBody);
}

TEST_F(RpcTest, RequestWithoutSessionExpectsNoAnswer) {
  const sproto::Message received = server_.Dispatch(client_.Request(9, nullptr));
  EXPECT_EQ(received.kind, sproto::MessageKind::Request);
  EXPECT_EQ(received.tag, 9);
  EXPECT_FALSE(received.session.has_value());
  EXPECT_FALSE(client_.IsWaiting(0));
}

TEST_F(RpcTest, HeaderIsClearedBetweenMessages) {
  static_cast<void>(server_.Dispatch(client_.Request(4, nullptr, 11)));
  // The second request has no session: nothing of the first header may leak into it.
  const sproto::Message second = server_.Dispatch(client_.Request(5, nullptr));
  EXPECT_FALSE(second.session.has_value());
  // An answer built after a request carries no type.
  static_cast<void>(client_.Request(6, nullptr, 12));
  const sproto::Message reply = client_.Dispatch(server_.Response(12, nullptr));
  EXPECT_EQ(reply.kind, sproto::MessageKind::Response);
  EXPECT_EQ(reply.tag, 6);
}

TEST_F(RpcTest, RefusesAnswersItDoesNotWaitFor) {
  EXPECT_THROW(static_cast<void>(client_.Dispatch(server_.Response(3, nullptr))), sproto::Error)
      << "unknown session";
  EXPECT_THROW(static_cast<void>(client_.Dispatch(sproto::Pack(Bytes{0x00, 0x00}))), sproto::Error)
      << "neither type nor session";

  static_cast<void>(client_.Request(1, nullptr, 3));
  const Bytes answer = server_.Response(3, nullptr);
  static_cast<void>(client_.Dispatch(answer));
  EXPECT_THROW(static_cast<void>(client_.Dispatch(answer)), sproto::Error) << "answered twice";
}

TEST_F(RpcTest, RefusesASessionThatAlreadyWaits) {
  static_cast<void>(client_.Request(1, nullptr, 8));
  EXPECT_THROW(static_cast<void>(client_.Request(2, nullptr, 8)), sproto::Error);
  EXPECT_TRUE(client_.IsWaiting(8));
}

TEST_F(RpcTest, MalformedMessagesThrow) {
  const std::vector<Bytes> cases = {
      {0xff},             // packing cut short
      {0x01, 0x05},       // five field words in an 8-byte message
      {0x11, 0x01, 0x10}, // a data length of 16 with nothing behind it
      {0x01, 0x01},       // type as an integer of length 0
  };
  for (const Bytes& packed : cases) {
    EXPECT_THROW(static_cast<void>(server_.Dispatch(packed)), sproto::Error);
  }
}

} // namespace
