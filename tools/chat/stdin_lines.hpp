#pragma once

// Standard input, line by line, read on a thread of its own so that the
// frame loop never blocks on it; works alike for a terminal, a pipe and a
// file. The handlers run on that thread: they hand their work over.
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace ezu::chat {

class StdinLines {
 public:
  // A line is bounded in length: the rest of a longer one is discarded.
  static constexpr std::size_t longest_line = 1048576;

  struct Handlers {
    std::function<void(std::string line)> line;  // without its line break ("\n" or "\r\n")
    std::function<void()> too_long;              // a line over longest_line was dropped
    std::function<void()> end;                   // end of input (or a read error)
  };

  // Throws std::system_error when the thread cannot be started.
  explicit StdinLines(Handlers handlers);
  ~StdinLines();  // stops reading and waits for the thread
  StdinLines(const StdinLines&) = delete;
  StdinLines& operator=(const StdinLines&) = delete;

 private:
  void run();
  void take(const char* data, std::size_t size);
  void emit_line();

  Handlers handlers_;
  std::string pending_;
  bool discarding_ = false;
  int wake_[2] = {-1, -1};  // written to on destruction, to end the poll
  std::thread thread_;
};

}  // namespace ezu::chat
