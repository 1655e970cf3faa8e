#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sproto {

/// One presence bit per field index of a record; all clear on construction.
class PresenceFlags {
public:
  /// Room for `count` fields (indexes 0 to count - 1).
  explicit PresenceFlags(size_t count);

  /// Whether field `index` is present; throws std::out_of_range outside the record's fields.
  [[nodiscard]] bool Test(size_t index) const;
  /// Marks field `index` present; throws std::out_of_range outside the record's fields.
  void Set(size_t index);
  /// Marks every field absent.
  void Clear() noexcept;
  /// Number of fields the set covers.
  [[nodiscard]] size_t Count() const noexcept { return count_; }

private:
  void Check(size_t index) const;

  std::vector<uint64_t> words_;
  size_t count_;
};

} // namespace sproto
