/*
 * Standard input is read on a separate thread that waits in poll on both the input and a pipe.
 * Chunks go from run through take, which gathers a line in pending_ across reads, to emit_line and
 * the handlers. The destructor writes one byte to the pipe to end the wait, then joins.
 */
#include "stdin_lines.hpp"

#include <array>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <unistd.h>

namespace ezu::chat {

StdinLines::StdinLines(Handlers handlers) : handlers_(std::move(handlers)) {
  if (::pipe(wake_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // Started last: run polls wake_[0] at once.
  thread_ = std::thread([this] { run(); });
}

StdinLines::~StdinLines() {
  const char stop = 0;
  (void)!::write(wake_[1], &stop, 1);
  // Joined before the pipe is closed, as the thread may still be polling it.
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void StdinLines::run() {
  std::array<char, 65536> buffer{};
  for (;;) {
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) return;  // stopping: no end of input to report
    if (watched[0].revents == 0) continue;
    const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    take(buffer.data(), static_cast<std::size_t>(count));
  }
  // A last line without a line break still counts.
  if (!pending_.empty() && !discarding_) emit_line();
  handlers_.end();
}

void StdinLines::take(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (discarding_) {
        discarding_ = false;
      } else {
        emit_line();
      }
      pending_.clear();
    } else if (!discarding_) {
      // Byte 1048577 of a line, a '\r' included, reports it once; the bytes up to its '\n' are
      // then skipped.
      if (pending_.size() == longest_line) {
        discarding_ = true;
        pending_.clear();
        handlers_.too_long();
      } else {
        pending_ += data[i];
      }
    }
  }
}

void StdinLines::emit_line() {
  if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  handlers_.line(pending_);
}

}  // namespace ezu::chat
