/*
 * Queues events between pushing and polling threads under one mutex, with running totals so that
 * the limits are checked without walking the queue. A push evicts until the new event fits, and a
 * pop reports evictions before handing out the oldest event. The helpers that evict and adjust the
 * totals take no lock: their callers hold it.
 */
#include "event_buffer.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace ezu::session {

bool is_chat_event(const std::string& name) {
  static constexpr std::array<std::string_view, 6> chat{"message", "edit",  "delete",
                                                        "presence", "enter", "exit"};
  return std::find(chat.begin(), chat.end(), name) != chat.end();
}

namespace {

std::size_t size_of(const Event& event) { return event.name.size() + event.json.size(); }

}  // namespace

void EventBuffer::set_limits(std::size_t limit, std::size_t byte_limit) {
  const std::lock_guard lock(mutex_);
  limit_ = limit;
  byte_limit_ = byte_limit;
}

void EventBuffer::push(Event event) {
  const std::lock_guard lock(mutex_);
  const std::size_t size = size_of(event);
  // With a byte limit of 100 and 90 held, a 20-byte event evicts first. An event over the limit by
  // itself empties the queue and is still stored.
  while (!events_.empty() && (events_.size() >= limit_ || bytes_ + size > byte_limit_))
    make_room();
  if (is_chat_event(event.name)) ++chat_events_;
  bytes_ += size;
  events_.push_back(std::move(event));
}

void EventBuffer::forget(const Event& event) {
  if (is_chat_event(event.name)) --chat_events_;
  bytes_ -= size_of(event);
}

// The oldest chat event is near the front whenever chat is what fills the
// buffer, so the search is short where it matters.
void EventBuffer::make_room() {
  auto victim = events_.begin();
  if (chat_events_ > 0)
    victim = std::find_if(events_.begin(), events_.end(),
                          [](const Event& e) { return is_chat_event(e.name); });
  forget(*victim);
  events_.erase(victim);
  ++dropped_;
}

bool EventBuffer::pop(Event& out) {
  const std::lock_guard lock(mutex_);
  if (dropped_ > 0) {
    out.name = "dropped";
    out.json = "{\"count\":" + std::to_string(std::exchange(dropped_, 0)) + "}";
    return true;
  }
  if (events_.empty()) return false;
  // Must come before the move, which would leave no reliable name or size to subtract.
  forget(events_.front());
  out = std::move(events_.front());
  events_.pop_front();
  return true;
}

}  // namespace ezu::session
