#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene_object.h"

namespace engine::content {

/// Loads the scene file at `path` (a document with "objects", see docs/content-format.md): the
/// file is read and checked first, then every object not kept across loads is destroyed
/// (`UnloadSceneObjects`), then the scene's roots are built as one copy (references may cross
/// roots) and activated in file order. Answers the new roots. FileNotFoundError, IOError, or
/// FormatError naming the file, object and field; a file that fails its checks leaves the
/// current scene as it is.
std::vector<std::shared_ptr<SceneObject>> LoadScene(const std::string& path);

/// As `LoadScene`, from JSON `text`; `source` names it in error texts.
std::vector<std::shared_ptr<SceneObject>> LoadSceneFromText(std::string_view text,
                                                            const std::string& source);

} // namespace engine::content
