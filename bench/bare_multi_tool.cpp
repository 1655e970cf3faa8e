// The baseline of bench/package_download.sh: a bare loop over libcurl's multi interface that
// fetches a list of files, AT_ONCE at a time, each into a file of its own, with nothing else
// (no frame loop, no hashing, no temporary files). Easy handles are reused, so connections are.
//
// usage: bare_multi_tool LIST DIR [AT_ONCE]
//          LIST holds one address a line; each file goes to DIR/<last part of its address>.
// prints "<files> <bytes> <seconds>"; exit status 1 when a transfer fails.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Slot {
  CURL* easy = nullptr;
  int fd = -1;
  bool failed = false;
  unsigned long long bytes = 0;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* slot = static_cast<Slot*>(user);
  std::size_t left = size * count;
  const std::size_t total = left;
  while (left > 0) {
    const ssize_t n = ::write(slot->fd, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      slot->failed = true;
      return 0;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  slot->bytes += total;
  return total;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bare_multi_tool LIST DIR [AT_ONCE]\n");
    return 2;
  }
  std::vector<std::string> urls;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) {
      urls.push_back(line);
    }
  }
  const std::string dir = argv[2];
  const int atOnce = argc == 4 ? std::atoi(argv[3]) : 16;

  const auto start = std::chrono::steady_clock::now();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  std::vector<Slot> slots(static_cast<std::size_t>(atOnce > 0 ? atOnce : 1));
  std::vector<Slot*> idle;
  for (auto& slot : slots) {
    slot.easy = curl_easy_init();
    curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
    curl_easy_setopt(slot.easy, CURLOPT_FAILONERROR, 1L);
    idle.push_back(&slot);
  }

  std::size_t next = 0;
  std::size_t done = 0;
  unsigned long long bytes = 0;
  bool ok = true;
  auto launch = [&] {
    while (!idle.empty() && next < urls.size()) {
      Slot* slot = idle.back();
      idle.pop_back();
      const std::string& url = urls[next++];
      const std::string path = dir + "/" + url.substr(url.find_last_of('/') + 1);
      slot->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      slot->failed = slot->fd < 0;
      slot->bytes = 0;
      curl_easy_setopt(slot->easy, CURLOPT_URL, url.c_str());
      curl_multi_add_handle(multi, slot->easy);
    }
  };
  launch();
  while (done < urls.size() && ok) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Slot* slot = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &slot);
      curl_multi_remove_handle(multi, easy);
      if (::close(slot->fd) != 0 || code != CURLE_OK || slot->failed) {
        std::fprintf(stderr, "bare_multi_tool: %s\n", curl_easy_strerror(code));
        ok = false;
      }
      bytes += slot->bytes;
      ++done;
      idle.push_back(slot);
    }
    launch();
    if (done < urls.size()) {
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  for (auto& slot : slots) {
    curl_multi_remove_handle(multi, slot.easy);
    curl_easy_cleanup(slot.easy);
  }
  curl_multi_cleanup(multi);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    return 1;
  }
  std::printf("%zu %llu %.6f\n", done, bytes, seconds);
  return 0;
}
