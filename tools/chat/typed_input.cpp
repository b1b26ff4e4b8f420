#include "typed_input.hpp"

#include <iterator>
#include <utility>

namespace ezu::chat {

void TypedInput::push(Typed typed) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(typed));
  }
  arrived_.notify_one();
}

std::vector<Typed> TypedInput::take(std::chrono::milliseconds longest) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, longest, [this] { return !waiting_.empty(); });
  std::vector<Typed> taken(std::make_move_iterator(waiting_.begin()),
                           std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return taken;
}

}  // namespace ezu::chat
