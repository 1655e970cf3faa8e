/*
 * Replaces the scene's objects with those of a document. The checks throw, so they all come before
 * UnloadSceneObjects: a document they reject leaves the current scene untouched.
 */
#include "engine/content/scene_loader.h"

#include "engine/content/content_builder.h"
#include "engine/core/scene.h"

namespace engine::content {

std::vector<std::shared_ptr<SceneObject>> LoadScene(const std::string& path) {
  return LoadSceneFromText(detail::ReadWholeFile(path), path);
}

std::vector<std::shared_ptr<SceneObject>> LoadSceneFromText(std::string_view text,
                                                            const std::string& source) {
  Json document = detail::ParseJson(text, source);
  detail::ValidateDocument(document, "objects", source);
  const Json& objects = document["objects"];
  if (!objects.is_array()) {
    throw FormatError(source + ": \"objects\" must be a list");
  }
  // These pointers lead into the document, which must stay alive and unchanged until BuildObjects
  // returns.
  std::vector<const Json*> roots;
  for (const auto& o : objects) {
    roots.push_back(&o);
  }
  detail::ValidateTree(roots, source);
  detail::CheckTypes(roots, source);
  UnloadSceneObjects();
  return detail::BuildObjects(roots, source, nullptr);
}

} // namespace engine::content
