/*
 * Works out a sprite's box around its pivot and reads sprites from content, building a new object
 * for each one.
 */
#include "engine/render/sprite.h"

namespace engine::render {

Bounds Sprite::GetBounds() const {
  // Size (2, 4) with pivot (0, 0) gives centre (1, 2) and extents (1, 2), so the box runs from (0,
  // 0) to (2, 4).
  return {{(0.5f - pivot_.x) * size_.x, (0.5f - pivot_.y) * size_.y, 0},
          {size_.x / 2, size_.y / 2, 0}};
}

} // namespace engine::render

namespace engine::content {

void FieldCodec<std::shared_ptr<render::Sprite>>::Read(const Json& j,
                                                       std::shared_ptr<render::Sprite>& v,
                                                       const FieldReader& r) {
  if (j.is_null()) {
    v = nullptr;
    return;
  }
  if (!j.is_object() || !j.contains("size")) {
    r.Fail("expected null or a sprite with a \"size\"");
  }
  std::string name;
  Vec2 size{};
  Vec2 pivot{0.5f, 0.5f};
  for (const auto& [key, value] : j.items()) {
    if (key == "name") {
      FieldCodec<std::string>::Read(value, name, r);
    } else if (key == "size") {
      FieldCodec<Vec2>::Read(value, size, r);
    } else if (key == "pivot") {
      FieldCodec<Vec2>::Read(value, pivot, r);
    } else {
      r.Fail("unknown sprite key '" + key + "'");
    }
  }
  // Built after the loop because a sprite has no setters; this also lets the keys come in any
  // order.
  v = std::make_shared<render::Sprite>(std::move(name), size, pivot);
}

} // namespace engine::content
