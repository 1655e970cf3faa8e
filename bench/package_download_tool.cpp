// The package side of bench/package_download.sh.
//
// usage: package_download_tool make DIR COUNT SIZE
//          writes a package of COUNT bundle files of SIZE bytes each (random content, scrambled)
//          into DIR: the version file, the signed manifest, the bundles, "files.txt" (the bundle
//          file names, one a line) and "key.pub" (the public key).
//        package_download_tool download HOST CACHE PUBLIC_KEY [AT_ONCE] [FPS]
//          runs the package manager in a real-time frame loop the way the launcher does:
//          cache-only initialisation into CACHE, version request, manifest update, a downloader
//          for every file (AT_ONCE at a time, 16 by default, 3 further tries) and the download,
//          every file verified by size and SHA-256 before it enters the cache.
//          prints "<files> <bytes> <seconds of the download> <seconds in all> <longest frame gap
//          in ms> <frame gaps over 20 ms> <frames>", the frame figures of the download itself;
//          exit status 1 on a failure.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/bundle_writer.h"
#include "engine/assets/package_manager.h"
#include "engine/assets/package_writer.h"
#include "engine/core/application.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/io/file.h"
#include "frame_gaps.h"

namespace {

using engine::assets::OperationStatus;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kScrambleKey = 0x6B;

class Remote : public engine::assets::IRemoteServices {
public:
  explicit Remote(std::string host) : host_(std::move(host)) {}
  std::string GetRemoteMainURL(const std::string& fileName) override {
    return host_ + "/" + fileName;
  }
  std::string GetRemoteFallbackURL(const std::string& fileName) override {
    return host_ + "/" + fileName;
  }

private:
  std::string host_;
};

int Make(const std::string& dir, int count, std::size_t size) {
  // The bundle format adds a header and a table; size the payload so each file has `size` bytes.
  auto bundle = [](int i, const std::string& payload) {
    const std::string number = std::to_string(i);
    std::string location = "Assets/Bench/";
    location += number;
    location += ".bytes";
    engine::assets::BundleWriter writer(std::string("b").append(number));
    writer.AddTextAsset(location, payload);
    return writer;
  };
  std::mt19937_64 random(42);
  engine::assets::PackageWriter package("DefaultPackage", "1");
  package.ScrambleKey(kScrambleKey);
  for (int i = 0; i < count; ++i) {
    const std::size_t overhead = bundle(i, {}).ToBytes().size();
    std::string payload(size > overhead ? size - overhead : 0, '\0');
    for (auto& c : payload) {
      c = static_cast<char>(random());
    }
    package.AddBundle(bundle(i, payload));
  }
  const auto key = engine::assets::SigningKey::Generate();
  const auto manifest = package.Write(dir, key);
  std::string files;
  for (const auto& b : manifest.Bundles()) {
    files += b.fileName + "\n";
  }
  engine::io::File::WriteAllText(dir + "/files.txt", files);
  engine::io::File::WriteAllText(dir + "/key.pub", key.PublicKeyText() + "\n");
  return 0;
}

int Download(const std::string& host, const std::string& cache, const std::string& publicKey,
             int atOnce, double fps) {
  const auto start = Clock::now();
  engine::Player player;
  bench::FrameGaps gaps(player);
  engine::assets::PackageManager::Initialize();
  auto package = engine::assets::PackageManager::CreatePackage("DefaultPackage");
  engine::assets::HostPlayModeParameters parameters;
  parameters.cacheFileSystemParameters =
      engine::assets::FileSystemParameters::MakeCacheFileSystemParameters(
          std::make_shared<Remote>(host), nullptr, cache);
  parameters.packagePublicKey = publicKey;

  std::string failure;
  auto fail = [&](const std::string& error) {
    failure = error;
    engine::Application::Quit();
  };
  std::shared_ptr<engine::assets::ResourceDownloaderOperation> downloader;
  Clock::time_point downloadStart;
  auto init = package->InitializeAsync(parameters);
  init->OnCompleted([&] {
    if (init->Status() != OperationStatus::Succeed) {
      return fail(init->Error());
    }
    auto version = package->RequestPackageVersionAsync(true, 60);
    version->OnCompleted([&, version] {
      if (version->Status() != OperationStatus::Succeed) {
        return fail(version->Error());
      }
      auto update = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
      update->OnCompleted([&, update] {
        if (update->Status() != OperationStatus::Succeed) {
          return fail(update->Error());
        }
        downloader = package->CreateResourceDownloader(atOnce, 3, 60);
        downloadStart = Clock::now();
        gaps.Restart();
        downloader->OnCompleted([&] {
          if (downloader->Status() != OperationStatus::Succeed) {
            return fail(downloader->Error());
          }
          engine::Application::Quit();
        });
        downloader->BeginDownload();
      });
    });
  });
  player.Run(fps);
  const auto end = Clock::now();
  if (!failure.empty() || !downloader || downloader->Status() != OperationStatus::Succeed) {
    std::fprintf(stderr, "package_download_tool: %s\n",
                 failure.empty() ? "the download did not end" : failure.c_str());
    return 1;
  }
  std::printf("%d %lld %.6f %.6f ", downloader->TotalDownloadCount(),
              static_cast<long long>(downloader->TotalDownloadBytes()),
              std::chrono::duration<double>(end - downloadStart).count(),
              std::chrono::duration<double>(end - start).count());
  gaps.Print(stdout);
  std::printf("\n");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "make") {
      return Make(args[1], std::atoi(args[2].c_str()),
                  static_cast<std::size_t>(std::atoll(args[3].c_str())));
    }
    if (args.size() >= 4 && args.size() <= 6 && args[0] == "download") {
      engine::Logger::EchoToStandardError(false);
      return Download(args[1], args[2], args[3], args.size() > 4 ? std::atoi(args[4].c_str()) : 16,
                      args.size() > 5 ? std::atof(args[5].c_str()) : 60.0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "package_download_tool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: package_download_tool make DIR COUNT SIZE\n"
                       "       package_download_tool download HOST CACHE PUBLIC_KEY [AT_ONCE] "
                       "[FPS]\n");
  return 2;
}
