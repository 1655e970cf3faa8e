#include "engine/io/file_worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine::io {

namespace detail {

struct FileWorkLine {
  std::mutex mutex; // guards the members below
  std::condition_variable idle;
  std::deque<std::function<void()>> jobs;
  std::size_t unfinished = 0; // posted and not yet run to their end
  bool scheduled = false;     // waiting for a thread or on one
};

} // namespace detail

namespace {

// The file threads and the lines that wait for one. A line runs one job at a time and then goes
// to the back, so a long file does not starve the others.
class Pool {
public:
  static Pool& Instance() {
    static Pool pool;
    return pool;
  }

  static int Size() {
    // A few threads: writing five files at once is several times faster than one after another
    // (the kernel fills fresh pages in parallel), and more would only compete with the game.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  }

  void Schedule(std::shared_ptr<detail::FileWorkLine> line) {
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      ready_.push_back(std::move(line));
      if (threads_.empty()) {
        for (int i = Size(); i > 0; --i) {
          threads_.emplace_back([this] { Run(); });
        }
      }
      // A busy thread takes the line when it is done; waking one costs the poster a system call.
      wake = idle_ > 0;
    }
    if (wake) {
      wake_.notify_one();
    }
  }

  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
      thread.join();
    }
  }

private:
  Pool() = default;

  void Run() {
    for (;;) {
      std::shared_ptr<detail::FileWorkLine> line;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stop_ || !ready_.empty(); });
        --idle_;
        if (ready_.empty()) {
          return; // stopping, and every posted job has run
        }
        line = std::move(ready_.front());
        ready_.pop_front();
      }
      if (RunOne(*line)) {
        Schedule(std::move(line));
      }
    }
  }

  // Runs the line's first job; answers whether more wait.
  static bool RunOne(detail::FileWorkLine& line) noexcept {
    std::function<void()> job;
    {
      const std::lock_guard lock(line.mutex);
      job = std::move(line.jobs.front());
      line.jobs.pop_front();
    }
    job();
    job = nullptr; // what the job holds goes before the owner hears that it is done
    const std::lock_guard lock(line.mutex);
    --line.unfinished;
    if (line.jobs.empty()) {
      line.scheduled = false;
      line.idle.notify_all();
      return false;
    }
    return true;
  }

  std::mutex mutex_; // guards the members below
  std::condition_variable wake_;
  std::deque<std::shared_ptr<detail::FileWorkLine>> ready_;
  std::vector<std::thread> threads_;
  int idle_ = 0; // threads waiting for a line
  bool stop_ = false;
};

} // namespace

FileWorker::FileWorker() : line_(std::make_shared<detail::FileWorkLine>()) {}

FileWorker::~FileWorker() {
  Wait();
}

void FileWorker::Post(std::function<void()> job) {
  bool schedule = false;
  {
    const std::lock_guard lock(line_->mutex);
    line_->jobs.push_back(std::move(job));
    ++line_->unfinished;
    schedule = !std::exchange(line_->scheduled, true);
  }
  if (schedule) {
    Pool::Instance().Schedule(line_);
  }
}

void FileWorker::Wait() {
  std::unique_lock lock(line_->mutex);
  line_->idle.wait(lock, [this] { return line_->unfinished == 0; });
}

bool FileWorker::Idle() const {
  const std::lock_guard lock(line_->mutex);
  return line_->unfinished == 0;
}

int FileWorker::ThreadCount() {
  return Pool::Size();
}

} // namespace engine::io
