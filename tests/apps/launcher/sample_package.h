#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace launcher_tests {

/// The sample package as the demo serves it: built by content-build from the sample content
/// with a fresh signing key, in a temporary folder that lives as long as the object.
class SamplePackage {
public:
  /// Builds it; `Error()` says what went wrong when it could not.
  SamplePackage();

  /// "" when the package was built; else content-build's complaint.
  [[nodiscard]] const std::string& Error() const { return error_; }
  /// The folder to serve: it holds the platform folder "PC".
  [[nodiscard]] std::filesystem::path Root() const { return dir_.Path() / "package"; }
  /// The file that holds the package public key.
  [[nodiscard]] std::string PublicKeyFile() const { return dir_.File("key.pub"); }
  /// The bundle files of the package, by file name.
  [[nodiscard]] std::vector<std::string> Bundles() const;
  /// The bundle file whose name starts with `prefix` ("assets_hotupdatebytes"); "" when none.
  [[nodiscard]] std::string Bundle(const std::string& prefix) const;
  /// Copies the served folder to `to` (a folder that does not exist yet).
  void CopyTo(const std::filesystem::path& to) const;

private:
  testing_support::TempDir dir_;
  std::string error_;
};

} // namespace launcher_tests
