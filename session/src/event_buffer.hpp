#pragma once

// The events waiting for the game: filled by the network's threads (and by
// the game's own calls), emptied by the game's poll. Bounded in count and in
// payload bytes: when full, the oldest chat event makes room (or the oldest
// event when none is a chat event), and the next event handed out is a
// "dropped" event that says how many went. The game may stop polling for as
// long as it likes.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace ezu::session {

struct Event {
  std::string name;
  std::string json;
};

class EventBuffer {
 public:
  EventBuffer(std::size_t limit, std::size_t byte_limit)
      : limit_(limit), byte_limit_(byte_limit) {}

  // Any thread. Smaller limits apply from the next push on.
  void set_limits(std::size_t limit, std::size_t byte_limit);
  void push(Event event);
  // Any thread: moves the oldest event into `out`; false when none waits.
  bool pop(Event& out);

 private:
  void make_room();
  void forget(const Event& event);

  std::mutex mutex_;
  std::deque<Event> events_;
  std::size_t limit_;
  std::size_t byte_limit_;
  std::size_t bytes_ = 0;        // the payloads' and names' sizes in events_
  std::size_t chat_events_ = 0;  // how many of events_ are chat events
  std::size_t dropped_ = 0;      // not yet reported
};

// "message", "edit", "delete", "presence", "enter" and "exit": what a channel
// says, as opposed to what happens to the connection and the player's messages.
bool is_chat_event(const std::string& name);

}  // namespace ezu::session
