#include "Assets/Scripts/AOTScript/Framework/Scheduler.h"

#include <utility>
#include <vector>

#include "Assets/Scripts/AOTScript/Common/WaitForSecondsCache.h"
#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"
#include "engine/core/logger.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

// Made on first use: another file's static initialiser may make a scheduler before this file's
// statics would exist.
std::vector<std::shared_ptr<Scheduler>>& Pool() {
  static std::vector<std::shared_ptr<Scheduler>> s_container;
  return s_container;
}

} // namespace

std::shared_ptr<Scheduler> Scheduler::Self() {
  if (auto owned = weak_from_this().lock()) {
    return owned;
  }
  // One made by the constructor, on the stack or in another owner: a pointer that does not own.
  return std::shared_ptr<Scheduler>(std::shared_ptr<Scheduler>(), this);
}

std::shared_ptr<Scheduler> Scheduler::Get(std::shared_ptr<engine::Behaviour> go, std::int32_t time,
                                          float duration, Callback cb) {
  auto scheduler = std::make_shared<Scheduler>();
  scheduler->_go = std::move(go);
  scheduler->_cb = std::move(cb);
  scheduler->_duration = engine::Time::TimeScale() * duration;
  scheduler->_time = time;
  Pool().push_back(scheduler);
  return scheduler;
}

std::shared_ptr<Scheduler> Scheduler::DaleyScheduler(float daley, Callback cb) {
  auto scheduler = Get(CoroutineMgr::Instance(), 1, 0, std::move(cb));
  scheduler->_daley = daley;
  return scheduler->StartScheduler();
}

std::shared_ptr<Scheduler> Scheduler::SetDaley(float d) {
  _daley = d;
  return Self();
}

std::shared_ptr<Scheduler> Scheduler::SetComplate(Callback comp) {
  _complate = std::move(comp);
  return Self();
}

std::shared_ptr<Scheduler> Scheduler::StartScheduler() {
  if (isStart) {
    return Self();
  }
  if (!engine::IsLive(_go) || !_go->Owner()->ActiveInHierarchy()) {
    engine::Logger::LogWarning("Scheduler go is not active");
    return Self();
  }
  _co = _go->StartRoutine(UpdateScheduler());
  isStart = true;
  return Self();
}

std::shared_ptr<Scheduler> Scheduler::StopScheduler() {
  if (!isStart || !engine::IsLive(_go)) {
    return Self();
  }
  // Deactivating the host has already ended its routines.
  if (_go->Owner()->ActiveInHierarchy()) {
    _go->StopRoutine(_co);
  }
  isStart = false;
  return Self();
}

void Scheduler::StopAllCoroutine() {
  auto& s_container = Pool();
  for (std::size_t i = 0; i < s_container.size(); ++i) {
    static_cast<void>(s_container[i]->StopScheduler());
  }
  s_container.clear();
}

void Scheduler::ActionNow() {
  if (_cb) {
    _cb();
  }
}

engine::Routine Scheduler::UpdateScheduler() {
  // Only pooled schedulers (made by Get, so owned by a shared_ptr) have a host and can run.
  return Run(shared_from_this());
}

// The run holds its scheduler, so it goes on after the pool and the caller let go of it.
engine::Routine Scheduler::Run(std::shared_ptr<Scheduler> self) {
  co_yield WaitForSecondsCache::GetWaitForSeconds(self->_daley);
  std::int32_t count = self->_time;
  for (;;) {
    if (count > 0) {
      --count;
    } else if (count != -1) {
      break;
    }
    if (self->_cb) {
      self->_cb();
    }
    if (self->_duration > 0) {
      co_yield WaitForSecondsCache::GetWaitForSeconds(self->_duration);
    } else {
      co_yield nullptr; // 0, negative or NaN: one tick per frame
    }
  }
  if (self->_complate) {
    self->_complate();
  }
  // Newest first; the last entry takes the place of the one removed, so order is not kept.
  auto& s_container = Pool();
  for (std::size_t i = s_container.size(); i-- > 0;) {
    if (s_container[i] == self) {
      if (i + 1 != s_container.size()) {
        s_container[i] = std::move(s_container.back());
      }
      s_container.pop_back();
      break;
    }
  }
}
