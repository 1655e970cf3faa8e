#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "Assets/Scripts/AOTScript/Common/GameLayerMask.h"
#include "engine/core/component.h"
#include "engine/core/delegate.h"
#include "engine/core/node.h"
#include "engine/core/scene_object.h"

namespace engine::ui {
class Button;
class Toggle;
} // namespace engine::ui

/// Everyday helpers on scene objects and components. The game code calls each on its first
/// argument as if it were a member of it. Arguments other than those said to accept null must
/// be set (NullReferenceError otherwise); stale objects are used as they are.
class GameObjectEx {
public:
  GameObjectEx() = delete;

  /// Whether any element is a null reference; false for an empty list. A reference to a
  /// destroyed object is not null.
  [[nodiscard]] static bool IsNull(std::span<const std::shared_ptr<const void>> list);
  /// The same over the arguments: `IsNull(a, b, c)`.
  template <class... Refs>
  requires(std::is_convertible_v<decltype(std::declval<const Refs&>() == nullptr), bool>&&...)
      [[nodiscard]] static bool IsNull(const Refs&... list) {
    return ((list == nullptr) || ...);
  }

  /// Sets the active flag of `go`'s scene object; nothing when `go` is missing.
  static void SetActiveEx(const std::shared_ptr<engine::Component>& go, bool b);
  /// The scene object's own active flag (whatever its parents'); false when `go` is missing.
  [[nodiscard]] static bool GetActiveEx(const std::shared_ptr<engine::Component>& go);

  /// Sets the layer of `go` (and, when `isChild`, of every descendant, each before its
  /// children) to the index of the layer named as `gameLayer`, -1 included.
  static void SetLayer(const std::shared_ptr<engine::SceneObject>& go, EGameLayer gameLayer,
                       bool isChild);
  /// The same with the raw layer index `layer`.
  static void SetIntLayer(const std::shared_ptr<engine::SceneObject>& go, std::int32_t layer,
                          bool isChild);

  /// The node of `cp`'s object when it is a UI rectangle; otherwise null.
  [[nodiscard]] static std::shared_ptr<engine::UIRect>
  rectTransform(const std::shared_ptr<engine::Component>& cp);

  /// Stops every routine of the object's first behaviour (in component order), if it has one;
  /// routines of its other behaviours go on.
  static void StopAllCoroutines(const std::shared_ptr<engine::SceneObject>& go);
  /// Kills, without completing them, the tweens whose target is a direct child's node
  /// (children in order), then those whose target is the object's own node.
  static void StopTweens(const std::shared_ptr<engine::SceneObject>& go);

  /// Moves the object's node under `parent` (null: to the scene root), keeping its world
  /// position, rotation and scale.
  static void SetParent(const std::shared_ptr<engine::SceneObject>& go,
                        const std::shared_ptr<engine::Node>& parent);

  /// Destroys the object of every direct child at the end of the frame; until then the
  /// children stay in place.
  static void RemoveChild(const std::shared_ptr<engine::Node>& node);
  /// The same as `RemoveChild`.
  static void DelChildren(const std::shared_ptr<engine::Node>& node);

  /// (x, y of the bottom-left corner, x, y of the top-right corner) of the object's UI
  /// rectangle in world space, corners taken in the rectangle's own frame, unsorted;
  /// (0, 0, 0, 0) when the object has no UI rectangle.
  [[nodiscard]] static std::array<float, 4>
  GetWorldCorners(const std::shared_ptr<engine::SceneObject>& go);

  /// Removes the listeners that code added to the click event, then adds `action`; the
  /// listeners that came with the content stay.
  static void AddListener(const std::shared_ptr<engine::ui::Button>& btn,
                          engine::Delegate<void()> action);
  /// Removes the listeners that code added to the value-changed event, then adds `action`; the
  /// listeners that came with the content stay.
  static void AddListener(const std::shared_ptr<engine::ui::Toggle>& btn,
                          engine::Delegate<void(bool)> action);

private:
  static void SetChildLayer(const std::shared_ptr<engine::Node>& parent, EGameLayer gameLayer);
  static void SetChildIntLayer(const std::shared_ptr<engine::Node>& parent, std::int32_t gameLayer);
};
