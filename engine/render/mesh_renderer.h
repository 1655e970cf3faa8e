#pragma once

#include "engine/render/renderer.h"

namespace engine::render {

/// Draws a mesh.
class MeshRenderer : public Renderer {};

} // namespace engine::render
