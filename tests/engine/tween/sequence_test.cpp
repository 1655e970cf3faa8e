/*
 * Runs sequences frame by frame and compares positions exactly, so that time lost or rounded at a
 * border between tweens, passes or frames shows up. The two table-driven tests create a player,
 * then a node, then the sequence, play it and step through the expected values. The last test goes
 * through what Append, SetLoops and Play refuse, and with which error.
 */
#include "engine/tween/sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/tween/move_tween.h"

namespace {

using engine::Vec3;
using engine::tween::LoopType;
using engine::tween::Move;
using engine::tween::Sequence;

// The shake of the foundation library: out along the offset, over to the other side, and back
// through a yoyo pass, 0.05 s per move.
std::shared_ptr<Sequence> Shake(const std::shared_ptr<engine::Node>& node, int* completions) {
  // Both targets are absolute and worked out from the position at the time of this call, not from
  // where the node is when a move starts.
  const Vec3 pos = node->Position();
  const Vec3 offset = Vec3{1, 0, 0} * 0.2f;
  auto seq = Sequence::Create();
  seq->SetTarget(node);
  seq->Append(Move(node, pos + offset, 0.05f)).Append(Move(node, pos - offset, 0.05f));
  // The first pass takes 0.1 s and the yoyo pass another 0.1 s, which gives the 0.2 s that the
  // test expects from Elapsed.
  seq->SetLoops(2, LoopType::Yoyo);
  // Writes the original position back, so the node ends exactly on it whatever the last move
  // computed. `completions` is a plain pointer, so the counter must live as long as the callback
  // can run.
  seq->OnComplete([node, pos, completions] {
    node->Position(pos);
    ++*completions;
  });
  // The sequence is returned unplayed; the caller decides when to call Play.
  return seq;
}

// One frame length to run the shake with. `completeFrame` is 0.2 s divided by `step`: 4, 8 and 12
// frames for the three cases.
struct ShakeCase {
  const char* name;
  double step;
  std::vector<std::pair<int, float>> checks; // frame (from 1) -> x, compared exactly
  int completeFrame;
};

TEST(SequenceTest, ShakePositionsAreExactOnTheDeterministicClock) {
  // With 0.025 s frames a move takes two frames, so frame 3 is halfway from 0.2 to -0.2, at 0, and
  // frame 7 is halfway back from 0.2 to 0, at 0.1. At 60 Hz a move takes three frames, and just
  // the frames that end a move are checked.
  const ShakeCase cases[] = {
      {"0.05 s frames", 0.05, {{1, 0.2f}, {2, -0.2f}, {3, 0.2f}, {4, 0.0f}}, 4},
      {"0.025 s frames",
       0.025,
       {{1, 0.1f}, {2, 0.2f}, {3, 0.0f}, {4, -0.2f}, {5, 0.0f}, {6, 0.2f}, {7, 0.1f}, {8, 0.0f}},
       8},
      {"60 Hz frames", 1.0 / 60, {{3, 0.2f}, {6, -0.2f}, {9, 0.2f}, {12, 0.0f}}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Player player;
    auto node = engine::SceneObject::Create("shaken")->GetNode();
    int completions = 0;
    auto seq = Shake(node, &completions);
    seq->Play();
    EXPECT_EQ(node->Position(), (Vec3{0, 0, 0}));
    // Walks the checks alongside the frames. It moves on only when a frame matches, so the checks
    // must be in ascending frame order.
    std::size_t next = 0;
    for (int frame = 1; frame <= c.completeFrame; ++frame) {
      player.Step(c.step);
      if (next < c.checks.size() && c.checks[next].first == frame) {
        EXPECT_EQ(node->Position(), (Vec3{c.checks[next].second, 0, 0})) << "frame " << frame;
        ++next;
      }
      EXPECT_EQ(completions, frame == c.completeFrame ? 1 : 0) << "frame " << frame;
    }
    EXPECT_TRUE(seq->IsComplete());
    EXPECT_DOUBLE_EQ(seq->Elapsed(), 0.2);
    // One frame past the end must neither complete the sequence again nor move the node.
    player.Step(c.step);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(node->Position(), (Vec3{0, 0, 0}));
  }
}

// A sequence to build for a given node and the x expected after each step. The length of `xs` sets
// the number of frames, and the sequence has to complete on the last one, not earlier.
struct SequenceCase {
  const char* name;
  std::function<std::shared_ptr<Sequence>(const std::shared_ptr<engine::Node>&)> build;
  double step;
  std::vector<float> xs; // x after each frame
};

TEST(SequenceTest, TimeCarriesOverBetweenTweensAndPasses) {
  const SequenceCase cases[] = {
      {"a frame crossing a boundary goes on into the next tween",
       [](const auto& node) {
         // 0.35 s is 0.05 s into the second move, a quarter of its 0.2 s, so x = 1 + 2 * 0.25 =
         // 1.5. The second frame runs past the 0.5 s end and stops at 3.
         auto seq = Sequence::Create();
         seq->Append(Move(node, {1, 0, 0}, 0.3)).Append(Move(node, {3, 0, 0}, 0.2));
         return seq;
       },
       0.35,
       {1.5f, 3.0f}},
      {"a frame may run several whole tweens, each starting where the last ended",
       [](const auto& node) {
         // One frame finishes two moves and half of the third: 2 + 2 * 0.5 = 3. Had the third move
         // started from the node's 0 at the beginning of the frame, x would be 2.
         auto seq = Sequence::Create();
         seq->Append(Move(node, {1, 0, 0}, 0.25))
             .Append(Move(node, {2, 0, 0}, 0.25))
             .Append(Move(node, {4, 0, 0}, 0.5));
         return seq;
       },
       0.75,
       {3.0f, 4.0f}},
      {"a yoyo pass runs the tweens in reverse, from their end to their start",
       [](const auto& node) {
         // Frames 5 to 8 go from 3 back to 1 and from 1 back to 0, so the moves need the start
         // values they took on the way out.
         auto seq = Sequence::Create();
         seq->Append(Move(node, {1, 0, 0}, 0.5)).Append(Move(node, {3, 0, 0}, 0.5));
         seq->SetLoops(2, LoopType::Yoyo);
         return seq;
       },
       0.25,
       {0.5f, 1.0f, 2.0f, 3.0f, 2.0f, 1.0f, 0.5f, 0.0f}},
      {"a nested sequence is one span of its parent",
       [](const auto& node) {
         // The inner sequence counts with its full 1 s, so a pass lasts 1.5 s, or three frames,
         // and Restart runs the same three again.
         auto inner = Sequence::Create();
         inner->Append(Move(node, {2, 0, 0}, 0.5)).Append(Move(node, {4, 0, 0}, 0.5));
         auto seq = Sequence::Create();
         seq->Append(Move(node, {1, 0, 0}, 0.5)).Append(inner);
         seq->SetLoops(2, LoopType::Restart);
         return seq;
       },
       0.5,
       {1.0f, 2.0f, 4.0f, 1.0f, 2.0f, 4.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Player player;
    auto node = engine::SceneObject::Create("moved")->GetNode();
    auto seq = c.build(node);
    seq->Play();
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_FALSE(seq->IsComplete()) << "before frame " << i + 1;
      player.Step(c.step);
      EXPECT_EQ(node->Position().x, c.xs[i]) << "frame " << i + 1;
    }
    EXPECT_TRUE(seq->IsComplete());
  }
}

TEST(SequenceTest, AppendRefusesWhatTheSequenceCannotDrive) {
  engine::Player player;
  auto node = engine::SceneObject::Create("n")->GetNode();
  auto seq = Sequence::Create();
  // The error tells where the trouble lies: NullReferenceError for null, ArgumentError for a tween
  // that cannot be appended, InvalidOperationError for a receiver whose state forbids the call.
  EXPECT_THROW(seq->Append(nullptr), engine::NullReferenceError);
  EXPECT_THROW(seq->Append(seq), engine::ArgumentError);

  // The next three tweens are each refused for one reason: loops of their own, a callback of their
  // own, or having been played.
  auto looped = Move(node, {1, 0, 0}, 1);
  looped->SetLoops(2);
  EXPECT_THROW(seq->Append(looped), engine::ArgumentError);
  auto withCallback = Move(node, {1, 0, 0}, 1);
  withCallback->OnComplete([] {});
  EXPECT_THROW(seq->Append(withCallback), engine::ArgumentError);
  auto played = Move(node, {1, 0, 0}, 1);
  played->Play();
  EXPECT_THROW(seq->Append(played), engine::ArgumentError);

  auto inner = Sequence::Create();
  seq->Append(inner);
  // Once appended, `inner` cannot have a second parent, take its own parent as a child, or loop
  // and play by itself.
  EXPECT_THROW(Sequence::Create()->Append(inner), engine::ArgumentError);
  EXPECT_THROW(inner->Append(seq), engine::ArgumentError);
  EXPECT_THROW(inner->SetLoops(2), engine::InvalidOperationError);
  EXPECT_THROW(inner->Play(), engine::InvalidOperationError);

  seq->Play();
  // Playing closes the sequence to further tweens, and the nested one along with it.
  EXPECT_THROW(seq->Append(Move(node, {1, 0, 0}, 1)), engine::InvalidOperationError);
  EXPECT_THROW(inner->Append(Move(node, {1, 0, 0}, 1)), engine::InvalidOperationError);
}

} // namespace
