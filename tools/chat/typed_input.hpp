#pragma once

// What the player typed, handed over from standard input's thread to the
// main thread, which takes it between frames.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ezu::chat {

struct Typed {
  enum class Kind { line, too_long, end };
  Kind kind = Kind::line;
  std::string line;  // for Kind::line
};

class TypedInput {
 public:
  // Any thread.
  void push(Typed typed);
  // Everything typed so far, oldest first; waits up to `longest` for it
  // when nothing is waiting, so that a frame ends early when a line comes.
  std::vector<Typed> take(std::chrono::milliseconds longest);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Typed> waiting_;
};

}  // namespace ezu::chat
