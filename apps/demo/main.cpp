// A small tour of the engine: a scene object with a behaviour whose routine waits a frame, game
// seconds and the end of a frame, run by the real-time loop until the behaviour quits.

#include <cstdio>

#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace {

void Say(const char* what) {
  std::printf("frame %3ld  t=%.3fs  %s\n", engine::Time::FrameCount(), engine::Time::GameTime(),
              what);
}

class Tour : public engine::Behaviour {
protected:
  void Awake() override { Say("Awake: the behaviour was added to an active object"); }
  void Start() override {
    Say("Start: before the first update");
    StartRoutine(Walk());
  }
  void Update() override { ++updates_; }
  void OnDestroy() override { Say("OnDestroy"); }

private:
  engine::Routine Walk() {
    Say("routine: first step runs inside StartRoutine");
    co_yield nullptr;
    Say("routine: next frame");
    co_yield engine::WaitForSeconds{0.25f};
    Say("routine: 0.25 s of game time later");
    co_yield engine::WaitForEndOfFrame{};
    Say("routine: end of that frame");
    std::printf("updates so far: %d\n", updates_);
    engine::Destroy(Owner());
    engine::Application::Quit();
  }
  int updates_ = 0;
};

} // namespace

int main() {
  engine::Player player;
  engine::SceneObject::Create("Tour")->AddComponent<Tour>();
  int status = player.Run(60.0, 5.0);
  std::printf("%s after %ld frames\n", status == 0 ? "quit" : "timed out",
              engine::Time::FrameCount());
  return status;
}
