#pragma once

namespace engine::render {

/// Registers the rendering components with the content type registry under their class names
/// ("Camera", "CameraPipelineSettings", "Renderer" (a base only), "SpriteRenderer",
/// "MeshRenderer", "ParticleRenderer"). Runs when the library is loaded; calling it again is
/// harmless.
void RegisterTypes();

} // namespace engine::render
