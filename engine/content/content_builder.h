#pragma once

// Internal: reading trees of object descriptions and building scene objects from them. The format
// is described in docs/content-format.md.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/type_registry.h"
#include "engine/core/node.h"
#include "engine/core/scene_object.h"

namespace engine::content::detail {

/// The current version of the content format; files may omit "format".
inline constexpr int kFormatVersion = 1;

/// Parses JSON `text`; FormatError naming `source` when it is not JSON.
[[nodiscard]] Json ParseJson(std::string_view text, const std::string& source);
/// The whole file at `path`; FileNotFoundError when missing, IOError when unreadable.
[[nodiscard]] std::string ReadWholeFile(const std::string& path);

/// Checks a document's top level: an object with `rootsKey` and at most "format" besides.
/// FormatError naming `source`.
void ValidateDocument(const Json& document, const std::string& rootsKey, const std::string& source);
/// Checks the structure of one object description and its subtree (keys, value kinds, unique
/// local ids). Component types and fields are checked by `CheckTypes`, as they may be registered
/// after the content is read.
void ValidateTree(const std::vector<const Json*>& roots, const std::string& source);
/// Checks that every component type and field named in the trees is registered.
void CheckTypes(const std::vector<const Json*>& roots, const std::string& source);

/// Builds a copy of each tree in `roots`: every object and component is made and every field set
/// before any creation hook runs; then the roots are activated in order (those marked active),
/// which runs the creation hooks of what becomes active. The roots go under `parent` (keeping
/// their local placement) or at the scene root. On a content error nothing stays in the scene.
/// A creation hook that throws is logged and the build goes on.
[[nodiscard]] std::vector<std::shared_ptr<SceneObject>>
BuildObjects(const std::vector<const Json*>& roots, const std::string& source,
             const std::shared_ptr<Node>& parent);

} // namespace engine::content::detail
