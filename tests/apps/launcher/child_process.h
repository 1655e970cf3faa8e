#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace launcher_tests {

/// What a finished child process left.
struct ProcessResult {
  /// The exit status, or 128 + the signal that ended it; -1 when it could not be started.
  int status = -1;
  /// Whether it was killed for running past its time.
  bool timedOut = false;
  std::string out;
  std::string err;
};

/// Runs `program` with `args` (standard input from /dev/null), collecting both outputs, and
/// waits up to `limit`; a child that is still running then is killed.
[[nodiscard]] ProcessResult RunProcess(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::chrono::milliseconds limit);

/// A child process that runs in the background (a server) with its standard output on a pipe;
/// killed and waited for when destroyed.
class BackgroundProcess {
public:
  /// Starts `program` with `args`; standard error is dropped.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  /// Whether the child was started.
  [[nodiscard]] bool Started() const { return pid_ > 0; }
  /// The next line of its standard output without the line feed; "" when it ends first or
  /// nothing comes within `limit`.
  [[nodiscard]] std::string ReadLine(std::chrono::milliseconds limit);

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

} // namespace launcher_tests
