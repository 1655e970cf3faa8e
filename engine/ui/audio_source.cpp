/*
 * Sets the playing flag, with OnEnable passing through the same guard as Play.
 */
#include "engine/ui/audio_source.h"

namespace engine::ui {

void AudioSource::Play() {
  if (IsDestroyed() || !IsActiveAndEnabled()) {
    return;
  }
  playing_ = true;
}

void AudioSource::OnEnable() {
  if (playOnAwake) {
    Play();
  }
}

} // namespace engine::ui
