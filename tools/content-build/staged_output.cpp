/*
 * Gathers a build's output in a hidden temporary folder beside the output folder and moves it out
 * at the end. Callers write to paths from Staged and register them with Place; Commit then works
 * through that list in order. Whatever was not moved out is deleted with the temporary folder on
 * destruction.
 */
#include "tools/content-build/staged_output.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/errors.h"

namespace content_build {

namespace fs = std::filesystem;

namespace {

// Moves `from` to `to`; across file systems by copying to a temporary name beside `to` first,
// so `to` never holds half a file.
void MoveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    return;
  }
  // Only a move between file systems falls through to copying; other errors are final.
  if (ec != std::errc::cross_device_link) {
    throw engine::IOError("cannot move '" + from.string() + "' to '" + to.string() +
                          "': " + ec.message());
  }
  fs::path beside = to.string() + ".content-build-tmp";
  // A leftover of an interrupted copy would mix with the new one. The copy below sets ec afresh.
  fs::remove_all(beside, ec);
  fs::copy(from, beside, fs::copy_options::recursive, ec);
  if (!ec) {
    fs::rename(beside, to, ec);
  }
  if (ec) {
    fs::remove_all(beside);
    throw engine::IOError("cannot move '" + from.string() + "' to '" + to.string() +
                          "': " + ec.message());
  }
}

} // namespace

StagedOutput::StagedOutput(const std::string& outFolder) {
  fs::path out = fs::absolute(outFolder).lexically_normal();
  // "/a/out/" has an empty last part; dropping it gives "/a/out", whose parent is "/a" rather than
  // the output folder itself.
  if (out.has_filename() == false) {
    out = out.parent_path();
  }
  fs::path parent = out.parent_path();
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    throw engine::IOError("cannot write output '" + outFolder + "': folder '" + parent.string() +
                          "' does not exist");
  }
  std::string pattern =
      (parent / ("." + out.filename().string() + ".content-build-XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's in place.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw engine::IOError("cannot make a temporary folder in '" + parent.string() +
                          "': " + std::strerror(errno));
  }
  folder_ = pattern;
}

StagedOutput::~StagedOutput() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::string StagedOutput::Staged(const std::string& relative) const {
  return (fs::path(folder_) / relative).string();
}

void StagedOutput::Place(std::string relative, std::string destination) {
  placed_.emplace_back(std::move(relative), std::move(destination));
}

void StagedOutput::Commit() {
  for (const auto& [relative, destination] : placed_) {
    fs::path to = fs::absolute(destination).lexically_normal();
    if (!to.has_filename()) {
      to = to.parent_path();
    }
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) {
      throw engine::IOError("cannot make folder '" + to.parent_path().string() +
                            "': " + ec.message());
    }
    // The link itself is examined, so a link to a folder is replaced like a file. A missing
    // destination also takes this branch.
    if (!fs::is_directory(fs::symlink_status(to))) {
      // A file is replaced in one rename.
      MoveInto(Staged(relative), to);
      continue;
    }
    // A folder cannot be renamed over: set the old one aside until the new one is in place.
    fs::path old = to.string() + ".content-build-old";
    // A folder cannot be renamed onto one that has contents, so an earlier leftover goes first.
    fs::remove_all(old, ec);
    MoveInto(to, old);
    try {
      MoveInto(Staged(relative), to);
    } catch (...) {
      MoveInto(old, to);
      throw;
    }
    fs::remove_all(old, ec);
  }
  // A second Commit moves nothing again.
  placed_.clear();
}

} // namespace content_build
