#include "apps/launcher/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace launcher_app {

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  terminal_ = isatty(fd_) == 1;
  if (terminal_ && tcgetattr(fd_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
}

TerminalInput::~TerminalInput() {
  if (raw_) {
    tcsetattr(fd_, TCSANOW, &saved_);
  }
}

std::vector<Key> TerminalInput::Poll() {
  std::vector<Key> keys;
  // Only what poll reports as ready is read, so the descriptor stays blocking (it is shared
  // with the shell) and the read never waits.
  while (!closed_) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      break;
    }
    char buffer[256];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      closed_ = true;
      break;
    }
    auto more = decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    keys.insert(keys.end(), more.begin(), more.end());
  }
  return keys;
}

} // namespace launcher_app
