/*
 * Starts child processes with their output redirected into pipes and reads it back under a time
 * limit. RunProcess collects both output streams until they close or the limit passes, then reaps
 * the child. BackgroundProcess keeps a child running, hands out its standard output line by line
 * and stops it in the destructor. Both go through Spawn for starting and Reap for the exit status.
 */
#include "tests/apps/launcher/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace launcher_tests {

namespace {

using Clock = std::chrono::steady_clock;

// Starts the child with its standard input from /dev/null, standard output on `out` and
// standard error on `err` (-1: /dev/null). Answers the pid, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int out, int err) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers refer into argv's strings, so they are taken only once argv is complete; adding
  // to it later could move the strings. posix_spawn expects the list to end with a null pointer.
  std::vector<char*> pointers;
  for (auto& arg : argv) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps just its
  // standard streams.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int StatusOf(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives 137.
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

int Reap(pid_t pid) {
  int raw = 0;
  // A signal to this process can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return StatusOf(raw);
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at zero because poll takes a negative timeout to mean waiting without end.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit) {
  ProcessResult result;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return result;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  // The parent closes its write ends right after this call; while it held them open, the pipes
  // would never report end of file.
  const pid_t pid = Spawn(program, args, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  const auto deadline = Clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Both pipes are watched together, since draining one first could block the child once the
    // other fills up.
    int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe is marked with -1, which poll ignores, so the loop ends when both have
      // reached end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) {
      ::close(fd.fd);
    }
  }
  result.status = Reap(pid);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  pid_ = Spawn(program, args, out[1], -1);
  ::close(out[1]);
  out_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  // The destructor blocks until the child has reacted to SIGTERM and been reaped, so no zombie is
  // left.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    static_cast<void>(Reap(pid_));
  }
  if (out_ >= 0) {
    ::close(out_);
  }
}

std::string BackgroundProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // One read may bring several lines. From "a\nb\n" this call returns "a" and keeps "b\n" for
    // the next, which then needs no read.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (out_ < 0) {
      return {};
    }
    pollfd fd{out_, POLLIN, 0};
    int ready = ::poll(&fd, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return {};
    }
    char buffer[1024];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // At end of file or on an error the pipe is closed, and the next round returns an empty
    // string. Text without a final newline stays in the buffer and is not returned.
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      continue;
    }
    buffered_.append(buffer, static_cast<std::size_t>(n));
  }
}

} // namespace launcher_tests
