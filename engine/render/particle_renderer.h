#pragma once

#include "engine/render/renderer.h"

namespace engine::render {

/// Draws the particles of a particle system.
class ParticleRenderer : public Renderer {};

} // namespace engine::render
