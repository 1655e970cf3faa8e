#pragma once

#include <string>
#include <vector>

#include "tools/content-build/options.h"

namespace content_build {

/// What a package build wrote.
struct BuildReport {
  /// The platform folder (OUT/PC).
  std::string platformFolder;
  /// The package version written to the version file.
  std::string version;
  /// Package bundle files written, by file name.
  std::vector<std::string> bundles;
  /// Offset bundle files written, by path.
  std::vector<std::string> offsetBundles;
  /// The first-install archive, or "".
  std::string archive;
};

/// Builds the package of `options` (mode Build): reads and checks the content and the key, writes
/// everything into a temporary folder next to the output folder and moves it into place at the
/// end. Any failure leaves the output as it was. Throws the engine's errors with the reason.
BuildReport BuildPackage(const Options& options);

} // namespace content_build
