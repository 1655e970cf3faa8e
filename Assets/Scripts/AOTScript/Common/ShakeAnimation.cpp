/*
 * Swings a node about its noted position with a looping tween sequence. Start fills in the
 * settings and calls StartShake, which notes the position and sets isPlaying; completion, or
 * stopping by shake, restores the one and clears the other.
 */
#include "Assets/Scripts/AOTScript/Common/ShakeAnimation.h"

#include "engine/core/errors.h"
#include "engine/tween/move_tween.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween_runner.h"

namespace {

[[noreturn]] void ThrowNull() {
  throw engine::NullReferenceError("Object reference not set to an instance of an object.");
}

} // namespace

std::shared_ptr<ShakeAnimation> ShakeAnimation::Start(std::shared_ptr<engine::Node> node,
                                                      engine::Vec3 dir, float dis, float duration,
                                                      engine::Delegate<void()> onUpdate) {
  auto shake = std::make_shared<ShakeAnimation>();
  shake->go = std::move(node);
  shake->shakeDir = dir;
  shake->shakeDis = dis;
  shake->duration = duration;
  shake->onUpdate = std::move(onUpdate);
  shake->StartShake();
  return shake;
}

void ShakeAnimation::StartShake() {
  // A restart in mid-shake would note a displaced position as the one to return to.
  if (isPlaying) {
    return;
  }
  if (go == nullptr) {
    ThrowNull();
  }
  // Made by Start, as the node shows: a std::shared_ptr holds it.
  auto self = shared_from_this();
  isPlaying = true;
  pos = go->Position();
  // With direction (1, 0, 0), distance 2 and pos.x = 10, the moves go to x = 12 and then x = 8.
  const engine::Vec3 offset = shakeDir * shakeDis;

  auto sequence = engine::tween::Sequence::Create();
  sequence->Append(engine::tween::Move(go, pos + offset, duration));
  sequence->Append(engine::tween::Move(go, pos - offset, duration));
  sequence->SetLoops(2, engine::tween::LoopType::Yoyo);
  // The target is what lets Kill on the node find this sequence in both Stop overloads.
  sequence->SetTarget(go);
  if (onUpdate) {
    sequence->OnUpdate([callback = onUpdate] { callback(); });
  }
  // The sequence holds the shake until it ends, as the game code may drop it.
  sequence->OnComplete([self = std::move(self)] {
    self->go->Position(self->pos);
    self->isPlaying = false;
  });
  sequence->Play();
}

void ShakeAnimation::Stop(const std::shared_ptr<engine::Node>& node) {
  if (node != nullptr) {
    engine::tween::Kill(node);
  }
}

void ShakeAnimation::Stop(const std::shared_ptr<ShakeAnimation>& shakeAnimation) {
  if (shakeAnimation == nullptr || shakeAnimation->go == nullptr) {
    ThrowNull();
  }
  // A killed sequence does not reach OnComplete, so the position and the flag are reset by hand
  // below.
  engine::tween::Kill(shakeAnimation->go);
  shakeAnimation->go->Position(shakeAnimation->pos);
  shakeAnimation->isPlaying = false;
}
