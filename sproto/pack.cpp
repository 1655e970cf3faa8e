/*
 * Squeezes zero bytes out of a buffer and puts them back. Pack walks the input a group at a time
 * and picks between a masked group and a run of plain copies; Unpack tells them apart by the first
 * byte alone. That works because a group without zeros, whose mask would equal the run mark, is
 * always written as a run.
 */
#include "sproto/pack.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "sproto/error.h"

namespace sproto {

namespace {
constexpr size_t kGroup = 8;
constexpr uint8_t kRunMark = 0xff;
constexpr size_t kMaxRunGroups = 256;
// A group with this many non-zero bytes costs at least as much packed as copied, once the
// two bytes of a new run are counted, so it stays inside a run.
constexpr int kRunKeepsGroup = 6;

using Group = std::array<uint8_t, kGroup>;

// Copies up to one group and leaves the rest zero, which pads a short tail. `at` must not lie past
// the end, or the subtraction would wrap.
Group GroupAt(std::span<const uint8_t> bytes, size_t at) {
  Group group{};
  const size_t count = std::min(kGroup, bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, group.begin());
  return group;
}

int NonZero(const Group& group) {
  return static_cast<int>(
      std::count_if(group.begin(), group.end(), [](uint8_t b) { return b != 0; }));
}
} // namespace

std::vector<uint8_t> Pack(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + bytes.size() / 64 + 2);
  size_t at = 0;
  while (at < bytes.size()) {
    const Group group = GroupAt(bytes, at);
    if (NonZero(group) == static_cast<int>(kGroup)) {
      size_t groups = 1;
      size_t next = at + kGroup;
      // Only a full group can start a run, but later groups may hold up to two zeros. The limit of
      // 256 comes from the count byte, which stores groups - 1.
      while (groups < kMaxRunGroups && next < bytes.size() &&
             NonZero(GroupAt(bytes, next)) >= kRunKeepsGroup) {
        ++groups;
        next += kGroup;
      }
      out.push_back(kRunMark);
      out.push_back(static_cast<uint8_t>(groups - 1));
      for (size_t g = 0; g < groups; ++g) {
        const Group copied = GroupAt(bytes, at + g * kGroup);
        out.insert(out.end(), copied.begin(), copied.end());
      }
      at = next;
      continue;
    }
    uint8_t mask = 0;
    const size_t maskAt = out.size();
    // Holds the mask's place until the group has been scanned. The group 05 00 00 07 00 00 00 00
    // sets bits 0 and 3 and becomes 09 05 07.
    out.push_back(0);
    for (size_t i = 0; i < kGroup; ++i) {
      if (group[i] != 0) {
        mask = static_cast<uint8_t>(mask | (1U << i));
        out.push_back(group[i]);
      }
    }
    out[maskAt] = mask;
    at += kGroup;
  }
  return out;
}

std::vector<uint8_t> Unpack(std::span<const uint8_t> packed) {
  std::vector<uint8_t> out;
  out.reserve(packed.size() * 2);
  size_t at = 0;
  while (at < packed.size()) {
    const uint8_t mask = packed[at++];
    if (mask == kRunMark) {
      if (at >= packed.size()) {
        throw Error("sproto unpack: run without a count");
      }
      const size_t length = (static_cast<size_t>(packed[at++]) + 1) * kGroup;
      // `at` is at most the size here, so the subtraction cannot wrap, as adding to `at` might.
      if (packed.size() - at < length) {
        throw Error("sproto unpack: run of " + std::to_string(length) + " bytes is cut short");
      }
      out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                 packed.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
      continue;
    }
    for (size_t i = 0; i < kGroup; ++i) {
      // A clear bit yields a zero without using up input, so a mask of 0 alone expands to eight
      // zeros.
      if ((mask & (1U << i)) == 0) {
        out.push_back(0);
        continue;
      }
      if (at >= packed.size()) {
        throw Error("sproto unpack: group is cut short");
      }
      out.push_back(packed[at++]);
    }
  }
  return out;
}

} // namespace sproto
