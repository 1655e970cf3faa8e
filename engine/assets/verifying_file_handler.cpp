#include "engine/assets/verifying_file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/errors.h"

namespace engine::assets::detail {

namespace {

// Cleared for the rest of the run once the system refuses unnamed files or naming them.
bool gAnonymousFiles = true;
// Cleared for the rest of the run once the system refuses to link a descriptor directly.
bool gLinkByDescriptor = true;

// Receive buffers of handlers whose transfers ended, for the next ones: a new 1 MiB buffer costs
// its zeroing and a page fault per page, for every file. A few are enough, since a transfer
// usually ends right before the next one starts; they go once no handler is left.
constexpr std::size_t kSpareBuffers = 2;
std::vector<std::vector<std::uint8_t>> gSpareBuffers;
int gHandlers = 0;

// Room for the whole file up to 1 MiB, so a small file arrives in one write and a large one in
// few; never less than the 16 KiB that libcurl hands over at a time.
std::vector<std::uint8_t> MakeReceiveBuffer(std::uint64_t expectedSize) {
  constexpr std::uint64_t kMin = 16 * 1024;
  constexpr std::uint64_t kMax = 1024 * 1024;
  const auto size = static_cast<std::size_t>(std::clamp(expectedSize, kMin, kMax));
  auto spare = std::find_if(gSpareBuffers.begin(), gSpareBuffers.end(),
                            [size](const auto& buffer) { return buffer.size() == size; });
  if (spare == gSpareBuffers.end()) {
    return std::vector<std::uint8_t>(size);
  }
  auto buffer = std::move(*spare);
  gSpareBuffers.erase(spare);
  return buffer;
}

void KeepSpareBuffer(std::vector<std::uint8_t> buffer) {
  if (!buffer.empty()) {
    if (gSpareBuffers.size() == kSpareBuffers) {
      gSpareBuffers.erase(gSpareBuffers.begin());
    }
    gSpareBuffers.push_back(std::move(buffer));
  }
}

} // namespace

bool AllowAnonymousTempFiles(bool allow) {
  return std::exchange(gAnonymousFiles, allow);
}

VerifyingFileHandler::VerifyingFileHandler(std::string folder, std::string tempPath,
                                           std::uint64_t expectedSize, std::string expectedSha256)
    : DownloadHandlerScript(MakeReceiveBuffer(expectedSize)), folder_(std::move(folder)),
      path_(std::move(tempPath)), expected_(expectedSize), sha256_(std::move(expectedSha256)) {
  ++gHandlers;
}

VerifyingFileHandler::~VerifyingFileHandler() {
  Discard();
  KeepSpareBuffer(TakeReceiveBuffer());
  if (--gHandlers == 0) {
    gSpareBuffers.clear();
  }
}

void VerifyingFileHandler::Discard() {
  Close();
  if (created_ && !anonymous_) {
    ::unlink(path_.c_str());
  }
  created_ = false;
}

bool VerifyingFileHandler::Open() {
  // Plain system calls: an open, a write per chunk, a status query, a link and a close are all
  // the file work that a file of a many-file download adds to the transfer itself.
  if (gAnonymousFiles) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      anonymous_ = true;
      created_ = true;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      gAnonymousFiles = false;
    }
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "Could not create '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  created_ = true;
  return true;
}

int VerifyingFileHandler::Link(const std::string& path) const {
  // Naming the descriptor itself skips the /proc path walk, but needs a privilege that most
  // processes lack; they take the /proc way from the first refusal on.
  if (gLinkByDescriptor) {
    if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) {
      return -1;
    }
    gLinkByDescriptor = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

void VerifyingFileHandler::MoveTo(const std::string& path) {
  if (!created_) {
    throw IOError("There is no verified file to move to '" + path + "'");
  }
  int rc;
  if (anonymous_) {
    rc = Link(path);
    if (rc != 0 && errno == EEXIST) {
      ::unlink(path.c_str());
      rc = Link(path);
    }
    if (rc != 0 && errno != ENOSPC && errno != EDQUOT) {
      gAnonymousFiles = false; // no /proc, or no naming of unnamed files: named files from now on
    }
  } else {
    Close();
    rc = ::rename(path_.c_str(), path.c_str());
  }
  if (rc != 0) {
    const int error = errno;
    Discard();
    throw IOError("Could not move the download to '" + path + "': " + std::strerror(error));
  }
  Close();
  created_ = false;
  if (!error_.empty()) {
    ::unlink(path.c_str());
    throw IOError(error_);
  }
}

void VerifyingFileHandler::Close() {
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_.empty()) {
      error_ = "Could not write '" + path_ + "': " + std::strerror(errno);
    }
    fd_ = -1;
  }
}

bool VerifyingFileHandler::ReceiveData(const std::uint8_t* data, int length) {
  const auto size = static_cast<std::uint64_t>(length);
  if (size > expected_ - received_) {
    error_ = "The server sent more than the " + std::to_string(expected_) + " bytes of the file";
    return false;
  }
  if (fd_ < 0 && (!error_.empty() || !Open())) {
    return false;
  }
  hash_.Update(std::span(data, static_cast<std::size_t>(length)));
  std::size_t left = static_cast<std::size_t>(length);
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error_ = "Could not write '" + path_ + "': " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  received_ += size;
  return true;
}

float VerifyingFileHandler::GetProgress() {
  return expected_ == 0
             ? 0.0f
             : static_cast<float>(static_cast<double>(received_) / static_cast<double>(expected_));
}

std::string VerifyingFileHandler::Finish() {
  KeepSpareBuffer(TakeReceiveBuffer()); // the transfer has ended
  if (fd_ < 0 && error_.empty()) {
    Open(); // an empty file gets no chunk
  }
  if (!error_.empty()) {
    return error_;
  }
  if (received_ != expected_) {
    return "The file has " + std::to_string(received_) + " bytes, the manifest says " +
           std::to_string(expected_);
  }
  const std::string actual = hash_.FinalHex();
  if (actual != sha256_) {
    return "The file's SHA-256 " + actual + " does not match the manifest's " + sha256_;
  }
  // Moving the file keeps this time, so it is the time the journal records.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    return "Could not query '" + path_ + "': " + std::strerror(errno);
  }
  mtime_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {};
}

} // namespace engine::assets::detail
