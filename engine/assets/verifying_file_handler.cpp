#include "engine/assets/verifying_file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/io/file_write.h"
#include "engine/io/sha256.h"

namespace engine::assets::detail {

namespace {

// Cleared for the rest of the run once the system refuses unnamed files or naming them.
std::atomic<bool> gAnonymousFiles = true;
// Cleared for the rest of the run once the system refuses to link a descriptor directly.
std::atomic<bool> gLinkByDescriptor = true;

// The system's reason for `error`; unlike strerror, safe on any thread.
std::string Reason(int error) {
  return std::generic_category().message(error);
}

// Room for the whole file up to 1 MiB, so a small file arrives in one write and a large one in
// few; never less than the 16 KiB that libcurl hands over at a time. Powers of two, so that
// buffers fit files of other sizes too.
std::size_t BufferSize(std::uint64_t expectedSize) {
  constexpr std::uint64_t kMin = 16 * 1024;
  constexpr std::uint64_t kMax = 1024 * 1024;
  return static_cast<std::size_t>(std::bit_ceil(std::clamp(expectedSize, kMin, kMax)));
}

// The handlers' receive buffers: each chunk goes to the file thread in the buffer it arrived in,
// the handler going on with a spare one, and comes back as a spare once written. Past 16 MiB on
// their way a chunk waits, so a slow disk holds the downloads back instead of filling the memory.
io::detail::BufferPool& Buffers() {
  static io::detail::BufferPool buffers(16u << 20);
  return buffers;
}

} // namespace

// One download's file. The jobs on its file thread run one at a time, in order, so the file's own
// members need no lock; what the main thread reads is atomic or under the mutex.
struct VerifiedFile {
  VerifiedFile(std::string folderPath, std::string tempPath, std::uint64_t expectedSize,
               std::string expectedSha256)
      : folder(std::move(folderPath)), path(std::move(tempPath)), expected(expectedSize),
        sha256(std::move(expectedSha256)) {}

  void Append(const std::uint8_t* data, std::size_t length);
  void Settle(const std::string& target);
  void Remove();
  [[nodiscard]] std::string Problem() const {
    const std::lock_guard lock(mutex);
    return problem;
  }

  const std::string folder;
  const std::string path;
  const std::uint64_t expected;
  const std::string sha256;

  int fd = -1;
  bool anonymous = false;
  bool created = false;
  std::uint64_t written = 0;
  io::Sha256 hash;

  std::atomic<bool> failed = false;  // a chunk could not be written: the rest is refused
  std::atomic<bool> dropped = false; // discarded: the jobs still queued do nothing
  std::atomic<bool> settled = false;
  mutable std::mutex mutex; // guards the members below
  std::string problem;
  std::string outcome;
  std::int64_t mtime = 0;

private:
  bool Open();
  void Close();
  void Fail(std::string why);
  [[nodiscard]] std::string Check();
  [[nodiscard]] std::string MoveTo(const std::string& target);
  [[nodiscard]] int Link(const std::string& target) const;
};

void VerifiedFile::Fail(std::string why) {
  {
    const std::lock_guard lock(mutex);
    if (problem.empty()) {
      problem = std::move(why);
    }
  }
  failed = true;
}

bool VerifiedFile::Open() {
  // Plain system calls: an open, a write per chunk, a status query, a link and a close are all
  // the file work that a file of a many-file download adds to the transfer itself.
  if (gAnonymousFiles) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      anonymous = true;
      created = true;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      gAnonymousFiles = false;
    }
  }
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Fail("Could not create '" + path + "': " + Reason(errno));
    return false;
  }
  created = true;
  return true;
}

void VerifiedFile::Close() {
  if (fd >= 0) {
    if (::close(fd) != 0) {
      Fail("Could not write '" + path + "': " + Reason(errno));
    }
    fd = -1;
  }
}

void VerifiedFile::Remove() {
  Close();
  if (created && !anonymous) {
    ::unlink(path.c_str());
  }
  created = false;
}

int VerifiedFile::Link(const std::string& target) const {
  // Naming the descriptor itself skips the /proc path walk, but needs a privilege that most
  // processes lack; they take the /proc way from the first refusal on.
  if (gLinkByDescriptor) {
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) {
      return -1;
    }
    gLinkByDescriptor = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
}

void VerifiedFile::Append(const std::uint8_t* data, std::size_t length) {
  if (dropped || failed || (fd < 0 && !Open())) {
    return;
  }
  hash.Update(std::span(data, length));
  if (const int error = io::detail::WriteAll(fd, data, length, -1)) {
    Fail("Could not write '" + path + "': " + Reason(error));
    return;
  }
  written += length;
}

std::string VerifiedFile::Check() {
  if (!failed && fd < 0) {
    Open(); // an empty file gets no chunk
  }
  if (failed) {
    return Problem();
  }
  if (written != expected) {
    return "The file has " + std::to_string(written) + " bytes, the manifest says " +
           std::to_string(expected);
  }
  const std::string actual = hash.FinalHex();
  if (actual != sha256) {
    return "The file's SHA-256 " + actual + " does not match the manifest's " + sha256;
  }
  // Moving the file keeps this time, so it is the time the journal records.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return "Could not query '" + path + "': " + Reason(errno);
  }
  const std::lock_guard lock(mutex);
  mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {};
}

std::string VerifiedFile::MoveTo(const std::string& target) {
  int rc;
  if (anonymous) {
    rc = Link(target);
    if (rc != 0 && errno == EEXIST) {
      ::unlink(target.c_str());
      rc = Link(target);
    }
    if (rc != 0 && errno != ENOSPC && errno != EDQUOT) {
      gAnonymousFiles = false; // no /proc, or no naming of unnamed files: named files from now on
    }
  } else {
    Close();
    rc = ::rename(path.c_str(), target.c_str());
  }
  if (rc != 0) {
    return "Could not move the download to '" + target + "': " + Reason(errno);
  }
  Close();
  created = false;
  if (failed) {
    ::unlink(target.c_str());
    return Problem();
  }
  return {};
}

void VerifiedFile::Settle(const std::string& target) {
  std::string result = dropped ? "The download was discarded" : Check();
  if (result.empty()) {
    result = MoveTo(target);
  }
  if (!result.empty()) {
    Remove();
  }
  {
    const std::lock_guard lock(mutex);
    outcome = std::move(result);
  }
  settled = true;
}

bool AllowAnonymousTempFiles(bool allow) {
  return gAnonymousFiles.exchange(allow);
}

VerifyingFileHandler::VerifyingFileHandler(std::string folder, std::string tempPath,
                                           std::uint64_t expectedSize, std::string expectedSha256)
    : DownloadHandlerScript(Buffers().Take(BufferSize(expectedSize))),
      file_(std::make_shared<VerifiedFile>(std::move(folder), std::move(tempPath), expectedSize,
                                           std::move(expectedSha256))),
      expected_(expectedSize) {
  Buffers().Join();
}

VerifyingFileHandler::~VerifyingFileHandler() {
  Discard();
  Buffers().Give(TakeReceiveBuffer());
  Buffers().Leave();
}

void VerifyingFileHandler::Discard() {
  file_->dropped = true;
  if (worker_.Idle()) {
    file_->Remove(); // the file thread is done with it: no need to wake it
    return;
  }
  worker_.Post([file = file_] { file->Remove(); });
  worker_.Wait();
}

bool VerifyingFileHandler::ReceiveData(const std::uint8_t* data, int length) {
  const auto size = static_cast<std::uint64_t>(length);
  if (size > expected_ - received_) {
    refused_ = "The server sent more than the " + std::to_string(expected_) + " bytes of the file";
    return false;
  }
  if (file_->failed) {
    return false;
  }
  auto& buffers = Buffers();
  const auto bytes = static_cast<std::size_t>(length);
  buffers.Reserve(bytes);
  // The chunk goes on in the buffer it came in; copied only when it came from elsewhere.
  std::vector<std::uint8_t> chunk;
  if (data == ReceiveBuffer().data()) {
    chunk = ExchangeReceiveBuffer(buffers.Take(ReceiveBuffer().size()));
  } else {
    chunk.assign(data, data + bytes);
  }
  received_ += size;
  worker_.Post([file = file_, chunk = std::move(chunk), bytes]() mutable {
    file->Append(chunk.data(), bytes);
    Buffers().Give(std::move(chunk), bytes);
  });
  return true;
}

float VerifyingFileHandler::GetProgress() {
  return expected_ == 0
             ? 0.0f
             : static_cast<float>(static_cast<double>(received_) / static_cast<double>(expected_));
}

void VerifyingFileHandler::Settle(std::string path) {
  settling_ = true;
  Buffers().Give(TakeReceiveBuffer()); // the transfer has ended
  worker_.Post([file = file_, path = std::move(path)] { file->Settle(path); });
}

bool VerifyingFileHandler::IsSettled() const {
  return settling_ && file_->settled;
}

std::string VerifyingFileHandler::Outcome() const {
  const std::lock_guard lock(file_->mutex);
  return file_->outcome;
}

std::int64_t VerifyingFileHandler::ModificationTime() const {
  const std::lock_guard lock(file_->mutex);
  return file_->mtime;
}

std::string VerifyingFileHandler::Problem() const {
  return refused_.empty() ? file_->Problem() : refused_;
}

} // namespace engine::assets::detail
