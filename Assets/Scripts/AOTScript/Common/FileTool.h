#pragma once

#include <memory>
#include <string>

#include "Assets/Scripts/AOTScript/Common/AOTSingleton.h"
#include "engine/content/asset.h"
#include "engine/content/text_asset.h"

/// A shared file helper that turns a text file into a text asset and holds two folder paths.
/// Reach the shared instance through `Instance()`.
class FileTool : public SingletonTemplate<FileTool> {
public:
  /// Takes both folders from the app's data folder as it is now.
  FileTool();

  /// The app's data folder + "/Texture/Charactor/".
  std::string charRootPath;
  /// The app's data folder + "/CharFx/".
  std::string charFxRootPath;

  /// Always null; reads nothing.
  [[nodiscard]] std::shared_ptr<engine::content::Asset> LoadTexture(const std::string& name);

  /// A new text asset named after the file-name part of `path` (extension included) holding
  /// the file's whole text: UTF-8 unless a byte-order mark says UTF-16 or UTF-32, undecodable
  /// bytes read as U+FFFD. FileNotFoundError or IOError when the file cannot be read.
  [[nodiscard]] std::shared_ptr<engine::content::TextAsset> LoadTextAsset(const std::string& path);
};
