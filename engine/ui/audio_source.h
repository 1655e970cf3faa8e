#pragma once

#include <string>

#include "engine/core/behaviour.h"

namespace engine::ui {

/// Plays a sound clip. This engine has no audio output: playing is a state that tests and the
/// terminal view can observe.
class AudioSource : public Behaviour {
public:
  /// The clip's name ("" for none).
  std::string clip;
  /// Starts playing when the component wakes (false by default).
  bool playOnAwake = false;

  /// Starts playing from the beginning; a source that is not active and enabled does not play.
  void Play();
  /// Stops playing.
  void Stop() { playing_ = false; }
  /// Whether the source is playing.
  [[nodiscard]] bool IsPlaying() const { return playing_; }

protected:
  void OnEnable() override;
  void OnDisable() override { playing_ = false; }

private:
  bool playing_ = false;
};

} // namespace engine::ui
