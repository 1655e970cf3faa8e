/*
 * Maps resource names to files in the resources folder and reads them, at once or from a frame
 * hook. An unusable name or a missing file gives null, while a file that cannot be read or parsed
 * throws. LoadAsync only queues a request; the hook later calls Finish, which runs the same
 * blocking Load and turns its exceptions into the request's error text.
 */
#include "engine/content/resources.h"

#include <filesystem>
#include <vector>

#include "engine/content/content_builder.h"
#include "engine/core/application.h"
#include "engine/core/errors.h"
#include "engine/core/player.h"

namespace engine::content {

namespace {

namespace fs = std::filesystem;

// The file of resource `name` with `extension`, or "" when the name is not a safe relative path.
std::string ResourcePath(const std::string& name, const std::string& extension) {
  if (name.empty()) {
    return {};
  }
  fs::path relative(name);
  // On Windows "C:file" has a drive yet is not absolute, so the root name is tested too.
  if (relative.is_absolute() || relative.has_root_name()) {
    return {};
  }
  // Whole parts are compared: "a..b" passes, but "a/../b" is refused even though it stays inside
  // the folder.
  for (const auto& part : relative) {
    if (part == "..") {
      return {};
    }
  }
  return Resources::Folder() + "/" + name + extension;
}

bool IsFile(const std::string& path) {
  // With an error_code a failed query answers false instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Completes the player's pending requests at the start of each frame.
class ResourceQueue {
public:
  explicit ResourceQueue(Player& player) : player_(player) {
    hook_ = player_.AddFrameHook([this] { RunPending(); });
  }
  // The hook captures this, so it must be removed before the queue goes away; the player must
  // still be alive here.
  ~ResourceQueue() { player_.RemoveFrameHook(hook_); }
  ResourceQueue(const ResourceQueue&) = delete;
  ResourceQueue& operator=(const ResourceQueue&) = delete;

  void Add(std::shared_ptr<ResourceRequest> request) { pending_.push_back(std::move(request)); }

private:
  void RunPending() {
    // Requests made by completion callbacks wait for the next frame.
    auto due = std::move(pending_);
    pending_.clear();
    // Callbacks may add to pending_ during this loop; walking a separate list keeps the iterators
    // valid.
    for (auto& request : due) {
      request->Finish();
    }
  }

  Player& player_;
  int hook_ = 0;
  std::vector<std::shared_ptr<ResourceRequest>> pending_;
};

} // namespace

void ResourceRequest::Finish() {
  try {
    asset_ = Resources::Load(name_);
    if (!asset_) {
      error_ = "The resource '" + name_ + "' does not exist";
    }
  } catch (const std::exception& e) {
    asset_ = nullptr;
    error_ = e.what();
  }
  // Comes last, so that code resumed by the completion finds the asset or the error already set.
  Complete();
}

std::string Resources::Folder() {
  return Application::DataPath() + "/" + kFolderName;
}

std::shared_ptr<ObjectTemplate> Resources::Load(const std::string& name) {
  std::string path = ResourcePath(name, ".json");
  if (!IsFile(path)) {
    return nullptr;
  }
  return ObjectTemplate::Parse(detail::ReadWholeFile(path), path, name);
}

std::shared_ptr<TextAsset> Resources::LoadTextAsset(const std::string& name) {
  for (const char* extension : {".txt", ".bytes"}) {
    std::string path = ResourcePath(name, extension);
    if (IsFile(path)) {
      std::string bytes = detail::ReadWholeFile(path);
      // The name carries no extension, so filename() is used: stem() would cut "intro.v2" to
      // "intro".
      return std::make_shared<TextAsset>(fs::path(name).filename().string(),
                                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
  }
  return nullptr;
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(const std::string& name) {
  auto request = std::make_shared<ResourceRequest>(name);
  Player::Current().Service<ResourceQueue>().Add(request);
  return request;
}

} // namespace engine::content
