#pragma once

#include <string>
#include <utility>

namespace engine::content {

/// Base of what content and packages hold: object templates and text assets. Shared by
/// `std::shared_ptr`; an asset stays valid while someone holds it.
class Asset {
public:
  virtual ~Asset() = default;
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  /// The asset's name (a resource name, a file name, a bundle entry's name).
  [[nodiscard]] const std::string& Name() const { return name_; }
  void Name(std::string value) { name_ = std::move(value); }

protected:
  explicit Asset(std::string name = {}) : name_(std::move(name)) {}

private:
  std::string name_;
};

} // namespace engine::content
