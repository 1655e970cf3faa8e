#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"
#include "engine/core/enum_info.h"
#include "engine/core/routine.h"

/// Groups of routines of the task runner. Any other number is a valid group too.
enum class EWorkType : std::uint32_t {
  Normal = 0,
  Geming = 1,
  Battle = 2,
  Chat = 3,
  UI = 4,
  Timer = 5,
  Assets = 6,
  AOI = 7,
  Waiter = 8,
};
GC_ENUM_INFO(EWorkType, Normal, Geming, Battle, Chat, UI, Timer, Assets, AOI, Waiter);

/// The shared task runner: starts routines on its own persistent scene object "CoroutineMgr" and
/// files their handles by group, so that a group can be stopped at once and routines outlive
/// scene loads. Main thread only.
class CoroutineMgr : public SingletonMono<CoroutineMgr> {
public:
  /// Group number -> handles started in that group, in start order. Entries may be empty (a
  /// start that gave no handle) or refer to routines that have ended by themselves.
  std::unordered_map<std::uint32_t, std::vector<engine::RoutineHandle>> dic;

  /// An empty table with room for 8 groups.
  CoroutineMgr();

  /// Starts `enumerator` on the runner (its first step runs inside this call) and files the
  /// handle under `type`, also when the routine ended in that step.
  engine::RoutineHandle StartCoroutine(EWorkType type, engine::Routine enumerator);
  /// The same for a group given by number.
  engine::RoutineHandle StartCoroutine(std::uint32_t type, engine::Routine enumerator);

  /// Stops `coroutine` and removes its first occurrence from the group's list; an empty handle
  /// does nothing. A handle filed under another group is stopped but stays filed there.
  void StopCoroutine(EWorkType type, const engine::RoutineHandle& coroutine);
  /// The same for a group given by number.
  void StopCoroutine(std::uint32_t type, const engine::RoutineHandle& coroutine);

  /// Stops every routine of the group and drops the group.
  void ClearCoroutines(EWorkType type);
  /// The same for a group given by number.
  void ClearCoroutines(std::uint32_t type);

  /// Stops every routine of every group and empties the table.
  void Clear();

  /// The base's hook, then `Clear`; runs on `DestroyInstance`, before the object goes.
  void UnInit() override;

private:
  /// The group's list, entered (empty, room for 2) when absent.
  std::vector<engine::RoutineHandle>& GetCoroutineList(EWorkType type);
};
