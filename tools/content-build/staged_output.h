#pragma once

#include <string>
#include <utility>
#include <vector>

namespace content_build {

/// A build's output, written into a temporary folder next to its destination and moved into
/// place only when everything is written, so that a failed build leaves nothing behind.
class StagedOutput {
public:
  /// Makes the temporary folder in the folder that will hold `outFolder` (which need not exist
  /// yet; its parent must). IOError when it cannot be made.
  explicit StagedOutput(const std::string& outFolder);
  /// Removes the temporary folder and everything still in it.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  /// The temporary folder.
  [[nodiscard]] const std::string& Folder() const { return folder_; }
  /// `relative` inside the temporary folder.
  [[nodiscard]] std::string Staged(const std::string& relative) const;

  /// Registers that the staged `relative` (a file or a folder) goes to `destination` on commit,
  /// replacing what is there.
  void Place(std::string relative, std::string destination);
  /// Moves every placed item into place, in the order placed: creates the output folder when
  /// missing, then replaces each destination (the old one is removed only after the new one is
  /// in place). IOError when a move fails.
  void Commit();

private:
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> placed_;
};

} // namespace content_build
