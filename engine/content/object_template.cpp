/*
 * Turns template documents into immutable templates, and templates into scene objects. LoadFile
 * goes through Parse and Parse through FromJson, so all three run the same structure checks before
 * a template is made. Component types and fields wait until a copy is built, so Instantiate can
 * still throw FormatError for a template that was read without complaint.
 */
#include "engine/content/object_template.h"

#include <filesystem>

#include "engine/content/content_builder.h"
#include "engine/core/errors.h"

namespace engine::content {

std::shared_ptr<ObjectTemplate>
ObjectTemplate::Parse(std::string_view text, const std::string& source, const std::string& name) {
  return FromJson(detail::ParseJson(text, source), source, name);
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(Json document, const std::string& source,
                                                         const std::string& name) {
  detail::ValidateDocument(document, "root", source);
  detail::ValidateTree({&document["root"]}, source);
  std::string n = name;
  // An empty name falls back to the root's "name", then to "New Object". This must come after the
  // structure checks and before the document is moved away.
  if (n.empty()) {
    n = document["root"].value("name", std::string("New Object"));
  }
  return std::make_shared<ObjectTemplate>(Key{}, std::move(document), source, std::move(n));
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::LoadFile(const std::string& path) {
  return Parse(detail::ReadWholeFile(path), path, std::filesystem::path(path).stem().string());
}

ObjectTemplate::ObjectTemplate(Key, Json document, std::string source, std::string name)
    : Asset(std::move(name)), document_(std::move(document)), source_(std::move(source)) {}

std::shared_ptr<SceneObject>
ObjectTemplate::Instantiate(const std::shared_ptr<Node>& parent) const {
  // One root goes in, so the front of the list is the copy's root.
  auto roots = detail::BuildObjects({&RootDescription()}, source_, parent);
  return roots.front();
}

std::shared_ptr<SceneObject> Instantiate(const std::shared_ptr<const ObjectTemplate>& original,
                                         const std::shared_ptr<Node>& parent) {
  if (!original) {
    throw NullReferenceError("The object you want to instantiate is null.");
  }
  return original->Instantiate(parent);
}

} // namespace engine::content
