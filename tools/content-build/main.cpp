// content-build: builds a game package (bundles, manifest, version file, signature, optional
// first-install archive) from a content folder; also makes signing keys and module images.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "engine/assets/package_signature.h"
#include "engine/core/errors.h"
#include "engine/hotupdate/module_image.h"
#include "engine/io/file.h"
#include "tools/content-build/key_file.h"
#include "tools/content-build/options.h"
#include "tools/content-build/package_builder.h"

namespace {

using content_build::Mode;

// Writes the image through a temporary file beside `path`, so a failure leaves no partial file.
void WriteModuleImage(const content_build::Options& o) {
  engine::hotupdate::ModuleImage image{o.moduleName, o.entries};
  auto bytes = image.Encode();
  // The temporary name lies in the same folder as the target, so the finished file only has to be
  // renamed into place.
  std::string temp = o.out + ".content-build-tmp";
  try {
    engine::io::File::WriteAllBytes(temp, bytes);
    engine::io::File::Move(temp, o.out, true);
  } catch (...) {
    // Reached when either the write or the move fails; rethrowing lets main print the cause and
    // set the exit status.
    engine::io::File::Delete(temp);
    throw;
  }
  std::cout << "module image of " << o.moduleName << " (" << o.entries.size()
            << " entries) written to " << o.out << "\n";
}

// Carries out one parsed command and returns the exit status. Failures are not handled here: they
// leave as exceptions, and main turns them into status 1.
int Run(const content_build::Options& o) {
  switch (o.mode) {
  case Mode::Help:
    std::cout << content_build::UsageText();
    return 0;
  case Mode::NewKey: {
    auto key = engine::assets::SigningKey::Generate();
    // The files are written before anything is printed, so a failure here prints no success
    // message. Of the private key only the path is shown, never its text.
    content_build::WriteKeyFiles(o.newKey, key);
    std::cout << "private key written to " << o.newKey << "\npublic key written to " << o.newKey
              << ".pub: " << key.PublicKeyText() << "\n";
    return 0;
  }
  case Mode::ModuleImage:
    WriteModuleImage(o);
    return 0;
  case Mode::Build: {
    // Returns only after the staged output is committed, so the lines below describe files already
    // in place.
    auto report = content_build::BuildPackage(o);
    std::cout << "package version " << report.version << " written to " << report.platformFolder
              << " (" << report.bundles.size() << " bundles)\n";
    for (const auto& path : report.offsetBundles) {
      std::cout << "offset bundle written to " << path << "\n";
    }
    if (!report.archive.empty()) {
      std::cout << "first-install archive written to " << report.archive << "\n";
    }
    return 0;
  }
  }
  // Each case above returns, so only a mode value outside the enumerators gets here.
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  content_build::Options options;
  try {
    // Parsing has its own try block so that a bad command line prints the usage and gives status
    // 2, while a failure during the work gives status 1 without the usage.
    options = content_build::ParseArguments(args);
  } catch (const content_build::UsageError& e) {
    std::cerr << "content-build: " << e.what() << "\n" << content_build::UsageText();
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "content-build: error: " << e.what() << "\n";
    return 1;
  }
}
