/*
 * Describes the rendering components to the content type registry, pairing each content key with a
 * member pointer or with a getter and setter. Initialising a constant at the end runs the whole
 * registration. The viewport codec stands ahead of it because a template specialization must be
 * declared before the first use that would instantiate it.
 */
#include "engine/render/render_types.h"

#include "engine/content/type_registry.h"
#include "engine/render/camera.h"
#include "engine/render/camera_pipeline_settings.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"

namespace engine::content {

/// A viewport in content: [x, y, width, height].
template <> struct FieldCodec<render::ViewportRect> {
  static void Read(const Json& j, render::ViewportRect& v, const FieldReader& r) {
    float f[4];
    detail::ReadNumbers(j, f, 4, 4, r);
    // Assigned only after all four numbers are read, so if reading throws, `v` keeps its earlier
    // value.
    v = {f[0], f[1], f[2], f[3]};
  }
};

} // namespace engine::content

namespace engine::render {

// Getter/setter pairs of a camera property, for the registry.
#define GC_CAMERA_PROPERTY(Type, name, Prop)                                                       \
  Property<Type>(                                                                                  \
      name, [](const Camera& c) { return c.Prop(); }, [](Camera& c, Type v) { c.Prop(v); })

void RegisterTypes() {
  using content::TypeRegistry;
  // Getter and setter share one name, so the macro wraps each in a lambda with a fixed signature,
  // where a bare member pointer would be ambiguous.
  TypeRegistry::Register<Camera>("Camera")
      .GC_CAMERA_PROPERTY(CameraClearFlags, "clearFlags", ClearFlags)
      .GC_CAMERA_PROPERTY(Color, "backgroundColor", BackgroundColor)
      .GC_CAMERA_PROPERTY(bool, "orthographic", Orthographic)
      .GC_CAMERA_PROPERTY(float, "orthographicSize", OrthographicSize)
      .GC_CAMERA_PROPERTY(float, "fieldOfView", FieldOfView)
      .GC_CAMERA_PROPERTY(float, "nearClipPlane", NearClipPlane)
      .GC_CAMERA_PROPERTY(float, "farClipPlane", FarClipPlane)
      .GC_CAMERA_PROPERTY(float, "depth", Depth)
      .GC_CAMERA_PROPERTY(std::int32_t, "cullingMask", CullingMask)
      .GC_CAMERA_PROPERTY(ViewportRect, "rect", Rect)
      .GC_CAMERA_PROPERTY(int, "targetDisplay", TargetDisplay);
  // The render type is private and goes through its accessors, while the stack is a public member
  // and is bound directly.
  TypeRegistry::Register<CameraPipelineSettings>("CameraPipelineSettings")
      .Property<CameraRenderType>(
          "renderType", [](const CameraPipelineSettings& s) { return s.RenderType(); },
          [](CameraPipelineSettings& s, CameraRenderType v) { s.RenderType(v); })
      .Field("cameraStack", &CameraPipelineSettings::cameraStack);
  // Holds "enabled" once for the renderer types below, which name this one as their base instead
  // of repeating the key.
  TypeRegistry::Register<Renderer>("Renderer")
      .Property<bool>(
          "enabled", [](const Renderer& r) { return r.Enabled(); },
          [](Renderer& r, bool v) { r.Enabled(v); });
  TypeRegistry::Register<SpriteRenderer>("SpriteRenderer")
      .Base<Renderer>()
      .Field("sprite", &SpriteRenderer::sprite)
      .Field("color", &SpriteRenderer::color)
      .Field("flipX", &SpriteRenderer::flipX)
      .Field("flipY", &SpriteRenderer::flipY);
  TypeRegistry::Register<MeshRenderer>("MeshRenderer").Base<Renderer>();
  TypeRegistry::Register<ParticleRenderer>("ParticleRenderer").Base<Renderer>();
}

#undef GC_CAMERA_PROPERTY

namespace {
// The comma expression calls the function for its effect and yields true; nothing reads the
// constant itself.
[[maybe_unused]] const bool kRegistered = (RegisterTypes(), true);
} // namespace

} // namespace engine::render
