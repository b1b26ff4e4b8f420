/*
 * Wraps the C calls of one library client in a common shape: fill in a Call, run the C function,
 * keep its result, then let finish rethrow a sink's exception or write the record. In callback
 * mode events reach the sink through deliver, while the library call is still running; in queue
 * mode they wait until drain polls them.
 */
#include "client.hpp"

#include "ezu_chat.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace ezu::host {

bool acted_on_by_host(const char* name) {
  return std::strcmp(name, "send") == 0 || std::strcmp(name, "close") == 0;
}

Client::Client(Delivery mode, EventSink& sink, Recorder* recorder)
    : mode_(mode), sink_(sink), recorder_(recorder) {
  // The library keeps this object's address for its callbacks, so the client must stay where it
  // was built.
  client_ = mode == Delivery::callback ? ezu_create(&Client::deliver, this)
                                       : ezu_create(nullptr, nullptr);
  if (client_ == nullptr) throw std::bad_alloc();
  Call call;
  call.function = Function::create;
  call.mode = mode;
  if (recorder_ != nullptr) recorder_->record(call);
}

Client::~Client() {
  ezu_destroy(client_);
  Call call;
  call.function = Function::destroy;
  // A destructor is noexcept by default: an exception leaving it would terminate the program.
  try {
    if (recorder_ != nullptr) recorder_->record(call);
  } catch (const std::exception&) {
    // A record that cannot be written was reported at its first failure.
  }
}

void EZU_CALL Client::deliver(void* self, const char* name, const char* json) {
  auto& client = *static_cast<Client*>(self);
  // After a failure the sink gets no further events from the same call, and the first exception is
  // the one kept.
  if (client.sink_failure_) return;
  try {
    client.sink_.on_library_event(name, json);
  } catch (...) {
    client.sink_failure_ = std::current_exception();
  }
}

void Client::finish(const Call& call) {
  // The exchange empties the slot before throwing, so the next call delivers events again. A call
  // that ends this way is not recorded.
  if (sink_failure_) std::rethrow_exception(std::exchange(sink_failure_, nullptr));
  if (recorder_ != nullptr) recorder_->record(call);
}

bool Client::connected(const char* token, std::int64_t now) {
  Call call;
  call.function = Function::connected;
  call.text = token;
  call.now = now;
  call.result = ezu_connected(client_, token, now);
  finish(call);
  return call.result == 1;
}

bool Client::receive(const char* frame) {
  Call call;
  call.function = Function::receive;
  // Copied only for the record: this is the path of every frame received.
  if (frame != nullptr && recorder_ != nullptr) call.text = frame;
  call.result = ezu_receive(client_, frame);
  finish(call);
  return call.result == 1;
}

bool Client::join(const char* channel_id, std::int64_t now) {
  Call call;
  call.function = Function::join;
  call.text = channel_id;
  call.now = now;
  call.result = ezu_join(client_, channel_id, now);
  finish(call);
  return call.result == 1;
}

bool Client::send(const char* text, const char* client_id, std::int64_t now) {
  Call call;
  call.function = Function::send;
  if (recorder_ != nullptr) {
    call.text = text;
    call.client_id = client_id;
  }
  call.now = now;
  call.result = ezu_send(client_, text, client_id, now);
  finish(call);
  return call.result == 1;
}

void Client::tick(std::int64_t now) {
  Call call;
  call.function = Function::tick;
  call.now = now;
  ezu_tick(client_, now);
  finish(call);
}

void Client::disconnected() {
  Call call;
  call.function = Function::disconnected;
  ezu_disconnected(client_);
  finish(call);
}

std::int64_t Client::drain() {
  // Returns before a Call is made, so callback mode leaves no drain in the record.
  if (mode_ == Delivery::callback) return 0;
  Call call;
  call.function = Function::drain;
  char* name = nullptr;
  char* json = nullptr;
  // With three events queued, three polls return 1 and add to the result; the fourth ends the
  // loop.
  while (ezu_poll_event(client_, &name, &json) == 1) {
    const ezu::detail::library_string owned_name(name);
    const ezu::detail::library_string owned_json(json);
    ++call.result;
    // No C frame lies between the sink and this loop, so its exception can pass straight up;
    // events not yet polled stay queued.
    sink_.on_library_event(owned_name.get(), owned_json.get());
  }
  finish(call);
  return call.result;
}

}  // namespace ezu::host
