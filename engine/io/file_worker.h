#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace engine::io {

namespace detail {
struct FileWorkLine;
} // namespace detail

/// One file's work done away from the main thread, so that writing and hashing never hold up a
/// frame: the jobs posted to one worker run one after another, in the order posted, on one of the
/// engine's file threads; the jobs of different workers may run at the same time. The file
/// threads (a few, `ThreadCount`) start on the first post and live until the process ends.
/// Post and wait from one thread at a time, the owner's; a job must not throw (that ends the
/// process) and must not wait for the thread that posted it.
class FileWorker {
public:
  /// A worker with nothing to do.
  FileWorker();
  /// Waits for the jobs posted so far to run.
  ~FileWorker();
  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  /// Queues `job` behind the jobs posted before it.
  void Post(std::function<void()> job);
  /// Returns once every job posted so far has run.
  void Wait();
  /// Whether every job posted so far has run.
  [[nodiscard]] bool Idle() const;

  /// How many file threads the engine runs.
  [[nodiscard]] static int ThreadCount();

private:
  std::shared_ptr<detail::FileWorkLine> line_;
};

} // namespace engine::io
