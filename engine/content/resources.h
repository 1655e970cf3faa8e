#pragma once

#include <memory>
#include <string>

#include "engine/content/object_template.h"
#include "engine/content/text_asset.h"
#include "engine/core/async_operation.h"

namespace engine::content {

/// A load of a built-in resource that completes at the start of a later frame (the frame after
/// the request). `Asset()` is null until then, and stays null when the resource is missing or
/// damaged (`Error()` then says why).
class ResourceRequest : public AsyncOperation {
public:
  explicit ResourceRequest(std::string name) : name_(std::move(name)) {}

  /// The resource name asked for.
  [[nodiscard]] const std::string& Name() const { return name_; }
  /// The loaded template; null before completion and for a missing or damaged resource.
  [[nodiscard]] const std::shared_ptr<ObjectTemplate>& Asset() const { return asset_; }
  /// Why no asset was loaded; "" when one was (or the load has not completed).
  [[nodiscard]] const std::string& Error() const { return error_; }

  /// Internal: loads the resource now and completes.
  void Finish();

private:
  std::string name_;
  std::shared_ptr<ObjectTemplate> asset_;
  std::string error_;
};

/// The app's built-in resources: files in the folder "Resources" of the app folder
/// (`Application::DataPath()`). A resource name is a path relative to that folder without the
/// extension ("UI/Dialog"); object templates are "<name>.json", text assets "<name>.txt" or
/// "<name>.bytes". Names that are empty, absolute or climb out of the folder ("..") name nothing.
class Resources {
public:
  Resources() = delete;

  /// The name of the resources folder inside the app folder.
  static constexpr const char* kFolderName = "Resources";

  /// `Application::DataPath()` + "/Resources".
  [[nodiscard]] static std::string Folder();
  /// The object template `name`, read now; null when it does not exist. FormatError (naming the
  /// file) when the file is not a valid template, IOError when it cannot be read.
  [[nodiscard]] static std::shared_ptr<ObjectTemplate> Load(const std::string& name);
  /// The text asset `name` (".txt" tried before ".bytes"), named `name`'s last part; null when it
  /// does not exist.
  [[nodiscard]] static std::shared_ptr<TextAsset> LoadTextAsset(const std::string& name);
  /// Starts loading the object template `name`; it completes in the next frame of the current
  /// player (InvalidOperationError when there is none). A routine can wait for it with `co_yield`.
  [[nodiscard]] static std::shared_ptr<ResourceRequest> LoadAsync(const std::string& name);
};

} // namespace engine::content
