#pragma once

#include <memory>
#include <string>

#include "engine/content/asset.h"
#include "engine/content/type_registry.h"
#include "engine/core/math.h"

namespace engine::render {

/// An axis-aligned box: its centre and half its size on each axis.
struct Bounds {
  Vec3 center{};
  Vec3 extents{};
  [[nodiscard]] Vec3 Size() const { return extents * 2; }
  [[nodiscard]] Vec3 Min() const { return center - extents; }
  [[nodiscard]] Vec3 Max() const { return center + extents; }
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

/// A picture to draw: its size in world units and its pivot (the point of the picture at the
/// node's position, as fractions of the size; the centre by default).
class Sprite : public content::Asset {
public:
  /// A sprite named `name` of `size` world units with its pivot at `pivot`.
  Sprite(std::string name, Vec2 size, Vec2 pivot = {0.5f, 0.5f})
      : Asset(std::move(name)), size_(size), pivot_(pivot) {}

  /// Width and height in world units.
  [[nodiscard]] Vec2 Size() const { return size_; }
  /// The pivot as fractions of the size.
  [[nodiscard]] Vec2 Pivot() const { return pivot_; }
  /// The picture's box in its own space, relative to the pivot (z extent 0).
  [[nodiscard]] Bounds GetBounds() const;

private:
  Vec2 size_;
  Vec2 pivot_;
};

} // namespace engine::render

namespace engine::content {

/// A sprite in content: null, or {"name": text, "size": [w, h], "pivot": [x, y]} ("pivot"
/// optional).
template <> struct FieldCodec<std::shared_ptr<render::Sprite>> {
  static void Read(const Json& j, std::shared_ptr<render::Sprite>& v, const FieldReader& r);
};

} // namespace engine::content
