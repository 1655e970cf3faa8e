/*
 * Runs routines on this component and files their handles in dic by group number. The overloads
 * taking a number cast to EWorkType and forward, so both forms share one table. Starting files a
 * handle, stopping one removes it, and clearing stops a copied list before dropping the group.
 */
#include "Assets/Scripts/AOTScript/Framework/CoroutineMgr.h"

#include <algorithm>
#include <utility>

namespace {

void StopAll(engine::Behaviour& runner, const std::vector<engine::RoutineHandle>& list) {
  for (const engine::RoutineHandle& handle : list) {
    if (handle) {
      runner.StopRoutine(handle);
    }
  }
}

} // namespace

CoroutineMgr::CoroutineMgr() {
  dic.reserve(8);
}

engine::RoutineHandle CoroutineMgr::StartCoroutine(EWorkType type, engine::Routine enumerator) {
  engine::RoutineHandle handle = StartRoutine(std::move(enumerator));
  // The list is looked up only after the start, because the routine's first step has already run
  // and may itself have cleared the group, which would leave an earlier reference dangling.
  GetCoroutineList(type).push_back(handle);
  return handle;
}

engine::RoutineHandle CoroutineMgr::StartCoroutine(std::uint32_t type, engine::Routine enumerator) {
  return StartCoroutine(static_cast<EWorkType>(type), std::move(enumerator));
}

void CoroutineMgr::StopCoroutine(EWorkType type, const engine::RoutineHandle& coroutine) {
  if (!coroutine) {
    return;
  }
  // A copy: the caller's handle may be the list entry that is erased below.
  const engine::RoutineHandle handle = coroutine;
  StopRoutine(handle);
  // Looked up after the stop for the same reason: frame destruction may change the table. An
  // unknown group is entered empty here, and the search then finds nothing.
  auto& list = GetCoroutineList(type);
  if (auto it = std::find(list.begin(), list.end(), handle); it != list.end()) {
    list.erase(it);
  }
}

void CoroutineMgr::StopCoroutine(std::uint32_t type, const engine::RoutineHandle& coroutine) {
  StopCoroutine(static_cast<EWorkType>(type), coroutine);
}

void CoroutineMgr::ClearCoroutines(EWorkType type) {
  // Stopping destroys routine frames, whose locals may call back into the runner: work on a copy.
  const std::vector<engine::RoutineHandle> list = GetCoroutineList(type);
  StopAll(*this, list);
  dic.erase(static_cast<std::uint32_t>(type));
}

void CoroutineMgr::ClearCoroutines(std::uint32_t type) {
  ClearCoroutines(static_cast<EWorkType>(type));
}

void CoroutineMgr::Clear() {
  if (dic.empty()) {
    return;
  }
  const auto groups = dic; // as in ClearCoroutines
  for (const auto& [type, list] : groups) {
    StopAll(*this, list);
  }
  dic.clear();
}

void CoroutineMgr::UnInit() {
  SingletonMono<CoroutineMgr>::UnInit();
  Clear();
}

std::vector<engine::RoutineHandle>& CoroutineMgr::GetCoroutineList(EWorkType type) {
  // try_emplace leaves an existing list untouched, so the reservation happens only for a new
  // group.
  auto [it, added] = dic.try_emplace(static_cast<std::uint32_t>(type));
  if (added) {
    it->second.reserve(2);
  }
  return it->second;
}
