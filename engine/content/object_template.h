#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/content/asset.h"
#include "engine/content/type_registry.h"
#include "engine/core/node.h"
#include "engine/core/scene_object.h"

namespace engine::content {

/// An object template: a tree of object descriptions (the "root" of a template document, see
/// docs/content-format.md) that `Instantiate` copies into the scene. Immutable once read; the
/// structure is checked when it is read, component types and fields when it is instantiated (a
/// code module may register them in between).
class ObjectTemplate : public Asset {
  struct Key {};

public:
  /// Reads a template document from JSON `text`; `source` names it in error texts (a file path,
  /// a bundle entry). The name is `name`, or the root object's name when `name` is empty.
  /// FormatError when the text is not a valid template document.
  [[nodiscard]] static std::shared_ptr<ObjectTemplate>
  Parse(std::string_view text, const std::string& source, const std::string& name = {});
  /// As `Parse`, from a JSON document already read.
  [[nodiscard]] static std::shared_ptr<ObjectTemplate>
  FromJson(Json document, const std::string& source, const std::string& name = {});
  /// Reads the template file at `path`; named after the file without its extension.
  /// FileNotFoundError, IOError, or FormatError naming the file.
  [[nodiscard]] static std::shared_ptr<ObjectTemplate> LoadFile(const std::string& path);

  /// Internal: use `Parse`, `FromJson` or `LoadFile`.
  ObjectTemplate(Key, Json document, std::string source, std::string name);

  /// Where the template was read from, as given to `Parse` (used in error texts).
  [[nodiscard]] const std::string& Source() const { return source_; }
  /// The root object's description.
  [[nodiscard]] const Json& RootDescription() const { return document_["root"]; }

  /// Makes a copy of the tree: at the scene root, or under `parent` keeping the root's local
  /// placement. Every field is set before any creation hook runs; references inside the template
  /// point into the copy. The copy's root is active when the template's root is. Answers the
  /// copy's root. FormatError naming the source, object and field for an unknown component type
  /// or field or a bad value; then nothing of the copy stays in the scene.
  [[nodiscard]] std::shared_ptr<SceneObject>
  Instantiate(const std::shared_ptr<Node>& parent = nullptr) const;

private:
  Json document_;
  std::string source_;
};

/// `original->Instantiate(parent)`; NullReferenceError when `original` is null (a missing asset).
[[nodiscard]] std::shared_ptr<SceneObject>
Instantiate(const std::shared_ptr<const ObjectTemplate>& original,
            const std::shared_ptr<Node>& parent = nullptr);

} // namespace engine::content
