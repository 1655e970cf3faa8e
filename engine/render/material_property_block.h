#pragma once

#include <map>
#include <string>

namespace engine::render {

/// Per-renderer material values by name, applied over the renderer's material without changing
/// it. A value type: reading a renderer's block copies it, writing copies it back.
class MaterialPropertyBlock {
public:
  /// Sets the float `name`, replacing an earlier value.
  void SetFloat(const std::string& name, float value) { floats_[name] = value; }
  /// The float `name`; 0 when absent.
  [[nodiscard]] float GetFloat(const std::string& name) const;
  /// Whether the block holds a float `name`.
  [[nodiscard]] bool HasFloat(const std::string& name) const { return floats_.count(name) != 0; }
  /// Removes every value.
  void Clear() { floats_.clear(); }
  [[nodiscard]] bool IsEmpty() const { return floats_.empty(); }
  /// Every float by name.
  [[nodiscard]] const std::map<std::string, float>& Floats() const { return floats_; }

  friend bool operator==(const MaterialPropertyBlock&, const MaterialPropertyBlock&) = default;

private:
  std::map<std::string, float> floats_;
};

} // namespace engine::render
