#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

namespace detail {
struct World;
}

/// The frame loop: owns the scene, the clock, the routine scheduler and the per-player services.
/// One player is current at a time (the latest made); tests make one per test.
///
/// A frame runs: clock advance; frame hooks (network events, native messages); pending starts;
/// updates; routines whose waits are over; end-of-frame waits; destruction of what was marked.
class Player {
public:
  Player();
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  /// The current player; InvalidOperationError when there is none.
  [[nodiscard]] static Player& Current();
  /// The current player, or null.
  [[nodiscard]] static Player* TryCurrent();

  /// Runs one frame of `dt` seconds on the deterministic clock (game and real time both advance).
  void Step(double dt = 1.0 / 60.0);
  /// Steps until `done` answers true (checked before each frame) or `maxFrames` ran; between frames
  /// it lets the idle waiter wait up to a millisecond, so real transfers progress without spinning.
  /// Answers whether `done` became true.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 100000, double dt = 1.0 / 60.0);
  /// Runs frames in real time at `fps` until the application quits (answers 0) or `maxSeconds`
  /// (when above 0) pass (answers 1). Between frames the idle waiter waits until the next frame.
  int Run(double fps = 60.0, double maxSeconds = 0);

  /// Adds a hook that runs at the start of every frame; answers an id for `RemoveFrameHook`.
  int AddFrameHook(std::function<void()> hook);
  void RemoveFrameHook(int id);
  /// Sets what the real-time loop does while it waits for the next frame: it is called with the
  /// seconds left and should return by then (the HTTP client waits for network events in it).
  void SetIdleWaiter(std::function<void(double)> waiter) { idleWaiter_ = std::move(waiter); }

  /// The player's service of class `T`, made on first use (with `T(Player&)` when it has such a
  /// constructor) and destroyed with the player, after the scene, in reverse order of creation.
  template <class T> T& Service() {
    auto it = services_.find(typeid(T));
    if (it != services_.end()) {
      return *static_cast<T*>(it->second.get());
    }
    std::shared_ptr<void> made;
    if constexpr (std::is_constructible_v<T, Player&>) {
      made = std::make_shared<T>(*this);
    } else {
      made = std::make_shared<T>();
    }
    T& ref = *static_cast<T*>(made.get());
    services_.emplace(typeid(T), made);
    serviceOrder_.push_back(std::move(made));
    return ref;
  }
  /// The service of class `T` when it exists, else null.
  template <class T> [[nodiscard]] T* FindService() {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  [[nodiscard]] detail::World& World() { return *world_; }

private:
  void RunFrame(double dt);

  std::unique_ptr<detail::World> world_;
  std::vector<std::pair<int, std::function<void()>>> frameHooks_;
  int nextHookId_ = 1;
  std::function<void(double)> idleWaiter_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::shared_ptr<void>> serviceOrder_;
  Player* previous_ = nullptr;
};

} // namespace engine
