/*
 * Waits for a condition by asking it once a frame, then calls a handler a single time. Starting a
 * waiter builds a routine from its two callbacks, hands it to the shared task runner under the
 * group `Waiter` and keeps the returned handle, which stopping later passes back under the same
 * group.
 */
#include "Assets/Scripts/AOTScript/Common/CallWaiter.h"

#include <utility>

#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"

namespace {

// By value on purpose: the coroutine frame keeps these copies, while references would dangle once
// the waiter is gone.
engine::Routine Poll(CallWaiter::Conditions conditions, engine::Delegate<void()> handler) {
  while (!conditions()) {
    co_yield nullptr;
  }
  handler();
}

} // namespace

CallWaiter::CallWaiter(Conditions _conditions, engine::Delegate<void()> _handler)
    : handler(std::move(_handler)), conditions(std::move(_conditions)) {}

std::shared_ptr<CallWaiter> CallWaiter::CallBackByConditios(Conditions _conditions,
                                                            engine::Delegate<void()> _handler) {
  auto waiter = std::make_shared<CallWaiter>(std::move(_conditions), std::move(_handler));
  waiter->Process();
  return waiter;
}

void CallWaiter::Process() {
  // Held here: the first poll may run game code that destroys the shared runner.
  const std::shared_ptr<CoroutineMgr> runner = CoroutineMgr::Instance();
  coroutine = runner->StartCoroutine(EWorkType::Waiter, CoroutineDoing());
}

void CallWaiter::Stop() {
  CoroutineMgr::Instance()->StopCoroutine(EWorkType::Waiter, coroutine);
}

engine::Routine CallWaiter::CoroutineDoing() {
  return Poll(conditions, handler);
}
