#pragma once

// The host's handle on one library client: the C calls of ezu_chat.h, each
// recorded when a Recorder is given, with events handed to an EventSink
// whichever the delivery mode.
//
// Hosts never call the library from inside its callback: the sink only looks
// at events and schedules what they ask for. That keeps every call flat, so a
// record replays call after call exactly as it ran.
#include "ezu_chat.h"
#include "recording.hpp"

#include <cstdint>
#include <exception>
#include <memory>

namespace ezu::host {

class EventSink {
 public:
  // name and json are valid during the call only.
  virtual void on_library_event(const char* name, const char* json) = 0;

 protected:
  ~EventSink() = default;
};

// The library's events that a host acts on itself, writing the frame
// ("send") or closing the connection ("close"): a session hands out every
// other one, and a replay prints what the session handed out.
bool acted_on_by_host(const char* name);

class Client {
 public:
  // Throws std::bad_alloc when the library cannot make a client.
  Client(Delivery mode, EventSink& sink, Recorder* recorder = nullptr);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Delivery mode() const { return mode_; }

  // The library's calls. Each returns the library's result; an exception
  // thrown by the sink during a call is rethrown once the call has returned.
  bool connected(const char* token, std::int64_t now);
  bool receive(const char* frame);  // null stands for a frame that is no C string
  bool join(const char* channel_id, std::int64_t now);
  bool send(const char* text, const char* client_id, std::int64_t now);
  void tick(std::int64_t now);
  void disconnected();

  // Queue mode: hands every queued event to the sink, oldest first, and
  // returns how many there were. Callback mode: nothing to do, returns 0.
  std::int64_t drain();

 private:
  static void EZU_CALL deliver(void* self, const char* name, const char* json);
  void finish(const Call& call);

  Delivery mode_;
  EventSink& sink_;
  Recorder* recorder_;
  ezu_client* client_ = nullptr;
  // An exception must not unwind through the library's C frames: it waits
  // here until the call that delivered the event has returned.
  std::exception_ptr sink_failure_;
};

}  // namespace ezu::host
