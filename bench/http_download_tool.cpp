// Downloads one URL to a file through the engine's HTTP client while a real-time frame loop runs,
// the way the launcher does: one request, a scripted handler with a 1 MiB receive buffer that
// writes each chunk to the file, and a quit when the request is done.
//
// usage: http_download_tool URL FILE [FPS]
// prints: "<bytes> <seconds> <MB/s> <frames> <frames per second> <longest frame gap in ms>
// <frame gaps over 20 ms>" on success; exit status 1 on a failed request.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/player.h"
#include "engine/core/time.h"
#include "engine/net/download_handler_script.h"
#include "engine/net/web_request.h"
#include "engine/net/web_request_async_operation.h"
#include "frame_gaps.h"

namespace {

constexpr std::size_t kReceiveBuffer = 1u << 20;

class FileWriter : public engine::net::DownloadHandlerScript {
public:
  explicit FileWriter(const std::string& path)
      : DownloadHandlerScript(std::vector<std::uint8_t>(kReceiveBuffer)),
        fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~FileWriter() override { Close(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] std::uint64_t Written() const { return written_; }
  /// Closes the file; false when it could not be written whole.
  bool Close() {
    if (fd_ < 0) {
      return ok_;
    }
    ok_ = close(fd_) == 0 && ok_;
    fd_ = -1;
    return ok_;
  }

  bool ReceiveData(const std::uint8_t* data, int length) override {
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
      ssize_t n = write(fd_, data, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        ok_ = false;
        return false;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }

private:
  int fd_;
  bool ok_ = true;
  std::uint64_t written_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: http_download_tool URL FILE [FPS]\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::string path = argv[2];
  const double fps = argc == 4 ? std::atof(argv[3]) : 60.0;

  engine::Player player;
  bench::FrameGaps gaps(player);
  auto writer = std::make_shared<FileWriter>(path);
  if (!writer->IsOpen()) {
    std::fprintf(stderr, "http_download_tool: cannot create %s\n", path.c_str());
    return 1;
  }
  auto request = std::make_shared<engine::net::WebRequest>(url);
  request->DownloadHandler(writer);

  const auto start = std::chrono::steady_clock::now();
  request->SendWebRequest()->OnCompleted([] { engine::Application::Quit(); });
  player.Run(fps);
  const bool closed = writer->Close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (request->Result() != engine::net::RequestResult::Success || !closed) {
    std::fprintf(stderr, "http_download_tool: %s: %s\n",
                 engine::net::RequestResultName(request->Result()).c_str(),
                 closed ? request->Error().c_str() : "write failed");
    return 1;
  }
  const long frames = engine::Time::FrameCount();
  std::printf("%llu %.6f %.1f %ld %.1f %.2f %d\n",
              static_cast<unsigned long long>(writer->Written()), seconds,
              static_cast<double>(writer->Written()) / seconds / 1e6, frames,
              static_cast<double>(frames) / seconds, gaps.LongestMs(), gaps.Late());
  return 0;
}
