#include "Assets/Scripts/AOTScript/Common/ShowFpsOnGUI.h"

#include "engine/content/type_registry.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/time.h"

namespace {

// Sums of frame times carry rounding error; this much slack lets thirty frames of 1/60 s make
// exactly half a second, without moving a refresh by a whole frame at any real frame rate.
constexpr double kClockSlack = 1e-9;

} // namespace

void ShowFpsOnGUI::Start() {
  timeLeft = updateInterval;
}

void ShowFpsOnGUI::Update() {
  const double dt = engine::Time::DeltaTime();
  timeLeft -= dt;
  // A frame without game time (a pause) has no rate to add: time scale / frame time is 0 / 0.
  if (dt > 0) {
    accum += engine::Time::TimeScale() / dt;
    ++frames;
  }
  if (timeLeft <= kClockSlack) {
    if (m_Text == nullptr) {
      throw engine::NullReferenceError("Object reference not set to an instance of an object.");
    }
    m_Text->Text(engine::Format("FPS: {0:F2} ", static_cast<float>(accum / frames)));
    accum = 0;
    frames = 0;
    timeLeft = updateInterval; // what overshot below zero is dropped
  }
}

namespace {

[[maybe_unused]] const bool kRegistered = [] {
  engine::content::TypeRegistry::Register<ShowFpsOnGUI>("ShowFpsOnGUI")
      .Field("m_Text", &ShowFpsOnGUI::m_Text);
  return true;
}();

} // namespace
