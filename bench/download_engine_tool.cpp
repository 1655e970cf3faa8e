// Runs the download engine in a real-time frame loop, the way the launcher does, and reports what
// it took.
//
// usage: download_engine_tool resume URL FOLDER FILE_NAME [FPS [WARM_UP_URL]]
//   DownloadPatchSupportResume of URL into FOLDER/FILE_NAME (FOLDER is the persistent data folder),
//   after one of WARM_UP_URL (a small file) when given. prints "<bytes> <seconds> <MB/s> <peak heap
//   above start> <peak RSS above start>", the two memory figures in bytes: the heap as the
//   allocator counts it, sampled at every chunk and frame from just before the routine starts; the
//   resident set from the kernel's high-water mark; then "<longest frame gap in ms> <frame gaps
//   over 20 ms> <frames>" of the download itself.
// usage: download_engine_tool manager FOLDER URL... [--fps FPS]
//   NewDownloadManager with every URL requested at once, each into FOLDER/<index>.bin.
//   prints "<bytes> <seconds> <MB/s> <longest frame gap in ms> <frame gaps over 20 ms> <frames>".
// Exit status 1 when a download fails.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Assets/Scripts/DownloadHandlerDemo.h"
#include "Assets/Scripts/NewDownloadManager.h"
#include "engine/core/application.h"
#include "engine/core/behaviour.h"
#include "engine/core/logger.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/io/file.h"
#include "engine/io/path.h"
#include "frame_gaps.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Host : engine::Behaviour {};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
std::int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::atoll(line.c_str() + field.size() + 1) * 1024;
    }
  }
  return 0;
}

// Records the highest heap use seen above a starting point.
class HeapWatch {
public:
  HeapWatch() : start_(engine::Application::TotalAllocatedMemory()) {}
  void Sample() { peak_ = std::max(peak_, engine::Application::TotalAllocatedMemory()); }
  [[nodiscard]] std::int64_t PeakAboveStart() const {
    return std::max<std::int64_t>(0, peak_ - start_);
  }

private:
  std::int64_t start_;
  std::int64_t peak_ = 0;
};

// Samples the heap at the start of every frame too, so a peak between chunks is not missed.
int SampleEveryFrame(engine::Player& player, HeapWatch& watch) {
  return player.AddFrameHook([&watch] { watch.Sample(); });
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs the routine for `url` into `name` until it reports; answers its result.
bool RunRoutine(engine::Player& player, const std::shared_ptr<Host>& host, const std::string& url,
                const std::string& name, double fps, HeapWatch* watch) {
  bool ok = false;
  host->StartRoutine(DownloadHandlerDemo::DownloadPatchSupportResume(
      url, name,
      [watch](std::uint64_t) {
        if (watch != nullptr) {
          watch->Sample();
        }
      },
      [&ok](bool success) {
        ok = success;
        engine::Application::Quit();
      }));
  player.Run(fps);
  return ok;
}

int Resume(const std::string& url, const std::string& folder, const std::string& name, double fps,
           const std::string& warmUpUrl) {
  engine::Application::PersistentDataPath(folder);
  engine::Player player;
  bench::FrameGaps gaps(player);
  auto host = engine::SceneObject::Create("host")->AddComponent<Host>();
  // A small download first, so that libcurl's set-up and the code's pages are in place before the
  // memory baseline: what remains is the routine's own cost.
  if (!warmUpUrl.empty() && !RunRoutine(player, host, warmUpUrl, name + ".warm-up", fps, nullptr)) {
    std::fprintf(stderr, "download_engine_tool: the warm-up download failed\n");
    return 1;
  }
  const std::int64_t rssStart = StatusBytes("VmRSS");
  HeapWatch watch;
  const int hook = SampleEveryFrame(player, watch);
  gaps.Restart();
  const auto start = Clock::now();
  const bool ok = RunRoutine(player, host, url, name, fps, &watch);
  const double seconds = Seconds(start);
  player.RemoveFrameHook(hook);
  watch.Sample();
  const std::int64_t rssPeak = StatusBytes("VmHWM");
  if (!ok) {
    std::fprintf(stderr, "download_engine_tool: the download failed\n");
    return 1;
  }
  const auto bytes = engine::io::File::Length(engine::io::Path::Combine(folder, name));
  std::printf("%lld %.6f %.1f %lld %lld ", static_cast<long long>(bytes), seconds,
              static_cast<double>(bytes) / seconds / 1e6,
              static_cast<long long>(watch.PeakAboveStart()),
              static_cast<long long>(std::max<std::int64_t>(0, rssPeak - rssStart)));
  gaps.Print(stdout);
  std::printf("\n");
  return 0;
}

int Manager(const std::string& folder, const std::vector<std::string>& urls, double fps) {
  engine::Player player;
  bench::FrameGaps gaps(player);
  auto manager = engine::SceneObject::Create("downloads")->AddComponent<NewDownloadManager>();
  std::size_t finished = 0;
  std::size_t failed = 0;
  std::int64_t bytes = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string local = engine::io::Path::Combine(folder, std::to_string(i) + ".bin");
    manager->Download(
        urls[i],
        [&](const std::string& path) {
          bytes += engine::io::File::Length(path);
          if (++finished + failed == urls.size()) {
            engine::Application::Quit();
          }
        },
        local,
        [&](const std::string& url) {
          std::fprintf(stderr, "download_engine_tool: %s failed\n", url.c_str());
          if (finished + ++failed == urls.size()) {
            engine::Application::Quit();
          }
        });
  }
  player.Run(fps);
  const double seconds = Seconds(start);
  if (failed > 0) {
    return 1;
  }
  std::printf("%lld %.6f %.1f ", static_cast<long long>(bytes), seconds,
              static_cast<double>(bytes) / seconds / 1e6);
  gaps.Print(stdout);
  std::printf("\n");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: download_engine_tool resume URL FOLDER FILE_NAME [FPS [WARM_UP_URL]]\n"
               "       download_engine_tool manager FOLDER URL... [--fps FPS]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  // As the launcher does: the log lines are produced but not written.
  engine::Logger::Enabled(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "resume" && args.size() <= 6) {
    return Resume(args[1], args[2], args[3], args.size() >= 5 ? std::atof(args[4].c_str()) : 60.0,
                  args.size() == 6 ? args[5] : std::string());
  }
  if (args.size() >= 3 && args[0] == "manager") {
    double fps = 60.0;
    std::vector<std::string> urls;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--fps" && i + 1 < args.size()) {
        fps = std::atof(args[++i].c_str());
      } else {
        urls.push_back(args[i]);
      }
    }
    if (urls.empty()) {
      return Usage();
    }
    return Manager(args[1], urls, fps);
  }
  return Usage();
}
