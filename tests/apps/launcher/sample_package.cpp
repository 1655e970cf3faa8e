/*
 * Runs content-build twice, first for a new key and then for a package signed with it, and finds
 * the bundle files in the result. A failed run is kept as text instead of being thrown, so callers
 * check Error() first. Lookups read the folder anew each time.
 */
#include "tests/apps/launcher/sample_package.h"

#include <algorithm>
#include <chrono>

#include "tests/apps/launcher/child_process.h"

namespace launcher_tests {

namespace fs = std::filesystem;

namespace {

// Applies to each of the two runs separately.
constexpr std::chrono::seconds kBuildLimit{120};

} // namespace

SamplePackage::SamplePackage() {
  auto key = RunProcess(CONTENT_BUILD_PATH, {"--new-key", dir_.File("key")}, kBuildLimit);
  if (key.status != 0) {
    error_ = "content-build --new-key: " + key.err;
    return;
  }
  auto build = RunProcess(CONTENT_BUILD_PATH,
                          {"--content", SAMPLE_CONTENT_DIR, "--out", Root().string(), "--key",
                           dir_.File("key"), "--platform", "PC"},
                          kBuildLimit);
  if (build.status != 0) {
    error_ = "content-build: " + build.err;
  }
}

std::vector<std::string> SamplePackage::Bundles() const {
  std::vector<std::string> names;
  // With the error code, a missing folder gives an empty list.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Root() / "PC", ec)) {
    if (entry.path().extension() == ".bundle") {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory order is unspecified; sorting makes Bundle pick the same file when several share a
  // prefix.
  std::sort(names.begin(), names.end());
  return names;
}

std::string SamplePackage::Bundle(const std::string& prefix) const {
  for (const auto& name : Bundles()) {
    if (name.compare(0, prefix.size(), prefix) == 0) {
      return name;
    }
  }
  return {};
}

void SamplePackage::CopyTo(const fs::path& to) const {
  fs::copy(Root(), to, fs::copy_options::recursive);
}

} // namespace launcher_tests
