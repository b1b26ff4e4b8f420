// Measures the exported functions as a host calls them, in callback and in
// queue mode, beside the bare JSON work that the same inputs cannot avoid (the
// floor), and counts the heap allocations behind every operation. The summary
// at the end gives each target's ratio, all taken from the same run.
#include "ezu_chat.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

// ---------------------------------------------------------------------------
// Heap accounting. The library's own operator new calls resolve to these
// definitions (it binds them through the process's global scope), which main
// checks before anything is measured.

namespace {

// Plain integers with no locking, so the figures hold only while one thread at a time allocates.
// The first two only grow, which is why the difference of two snapshots gives the work done
// between them; live goes up and down and is signed so that such a difference may be negative.
struct heap_counts {
  std::uint64_t allocations = 0;
  std::uint64_t bytes = 0;
  std::int64_t live = 0;  // usable bytes of the blocks not yet released
};

// Its initialisers are constants, so it is ready before any static object whose constructor calls
// operator new.
heap_counts heap;

// Shared by the throwing and nothrow forms below. malloc(0) may return null, which a caller would
// take for a failure, so an empty request asks for one byte; it still adds 0 to bytes, though live
// grows by the real block. A failed request counts nowhere.
void* counted_allocation(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  ++heap.allocations;
  heap.bytes += size;
  // The usable size, not the requested one, because the release gets only a pointer and must
  // subtract exactly what was added here.
  heap.live += static_cast<std::int64_t>(malloc_usable_size(block));
  return block;
}

void counted_release(void* block) noexcept {
  if (block == nullptr) return;
  // The size has to be read before free; afterwards the block may no longer be touched.
  heap.live -= static_cast<std::int64_t>(malloc_usable_size(block));
  std::free(block);
}

// The plain forms of operator new may not return null, so failure becomes bad_alloc here.
void* throwing_allocation(std::size_t size) {
  void* block = counted_allocation(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Every replaced form ends in the same malloc and free pair, so a block from any of these news may
// go to any of the deletes with the counts still balanced.
void* operator new(std::size_t size) { return throwing_allocation(size); }
void* operator new[](std::size_t size) { return throwing_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
// The sized forms ignore the size they are told; counted_release measures the block itself.
void operator delete(void* block, std::size_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { counted_release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { counted_release(block); }

namespace {

// Allocations per operation, reported as counters; work done with the timer
// paused (setting a client up again) is left out of them.
class heap_meter {
 public:
  // Takes its snapshot of the counters here, so what a workload allocates before building the
  // meter stays out of its figures. Build it after the setup and just before the timing loop.
  explicit heap_meter(benchmark::State& state) : state_(state), start_(heap) {}

  // Call this only inside the timing loop, while the timer runs. The snapshot is taken after the
  // pause and compared before the timer resumes, and the growth of allocations and bytes is added
  // to what report subtracts.
  template <typename Work>
  void paused(Work&& work) {
    state_.PauseTiming();
    const heap_counts before = heap;
    work();
    excluded_.allocations += heap.allocations - before.allocations;
    excluded_.bytes += heap.bytes - before.bytes;
    state_.ResumeTiming();
  }

  // Call once, after the loop, when iterations() is the full count. With 500 allocations at the
  // start, 560 now, 20 of them made while paused and 10 iterations, allocs is (560 - 500 - 20) /
  // 10 = 4. The caller passes the events with those of its setup already removed.
  void report(std::uint64_t events) {
    const auto per_op = [&](std::uint64_t total) {
      return static_cast<double>(total) / static_cast<double>(state_.iterations());
    };
    state_.counters["allocs"] = per_op(heap.allocations - start_.allocations - excluded_.allocations);
    state_.counters["bytes"] = per_op(heap.bytes - start_.bytes - excluded_.bytes);
    state_.counters["events"] = per_op(events);
  }

 private:
  benchmark::State& state_;
  heap_counts start_;
  heap_counts excluded_;
};

// ---------------------------------------------------------------------------
// Inputs.

const char* const channel = "lobby";
const char* const typical_text = "gg, meet at the north gate after the raid? bring potions";

std::string client_id(std::size_t n) {
  // The fixed prefix is 24 characters and the number 12 hexadecimal digits, which makes 36 and the
  // terminating null. For n = 31 the id ends in 00000000001f.
  char id[37];
  std::snprintf(id, sizeof id, "6f1c2a9e-3b4d-4e5f-8a9b-%012zx", n);
  return id;
}

// Items differ only in their numbers, so they stay nearly equal in length. For n = 8 the messageId
// is m-100008, the sender p-1 (8 modulo 7) and ts 1765890000008.
json chat_item(std::size_t n) {
  return json{{"clientId", client_id(n)},
              {"messageId", "m-" + std::to_string(100000 + n)},
              {"sender", {{"id", "p-" + std::to_string(n % 7)}, {"name", "Aria"}}},
              {"text", typical_text},
              {"ts", 1765890000000 + static_cast<std::int64_t>(n)}};
}

std::string msg_frame() {
  json frame = chat_item(1);
  frame["type"] = "msg";
  frame["channelId"] = channel;
  return frame.dump();
}

std::string history_frame(std::size_t messages) {
  json frame{{"type", "history"}, {"channelId", channel}, {"messages", json::array()}};
  for (std::size_t n = 0; n < messages; ++n) frame["messages"].push_back(chat_item(n));
  return frame.dump();
}

constexpr std::size_t frame_limit = 1048576;

// A chat message carrying a large payload of message-like objects, padded with
// trailing white space to exactly the given size.
std::string large_frame(std::size_t size) {
  json frame = chat_item(1);
  frame["type"] = "msg";
  frame["channelId"] = channel;
  frame["quoted"] = json::array();
  // The length is kept as items are added (each item's text, and a comma after
  // the first): dumping the growing frame each time took seconds to start.
  std::size_t length = frame.dump().size();
  // One item takes just under 200 bytes, so the margin of 300 ensures that the last one added
  // still fits. The resize at the end therefore only pads and never cuts the JSON short.
  for (std::size_t n = 0; length + 300 < size; ++n) {
    json item = chat_item(n);
    // The item must be measured before it is moved into the frame. The brackets of the empty array
    // were already part of the starting length.
    length += item.dump().size() + (n > 0 ? 1 : 0);
    frame["quoted"].push_back(std::move(item));
  }
  std::string text = frame.dump();
  // White space after the value is legal JSON, so the frame still parses.
  text.resize(size, ' ');
  return text;
}

// An array of empty objects: the most containers a frame of this size can hold.
std::string adversarial_frame(std::size_t size) {
  // Each round needs four free bytes: three for the next element and one for the closing bracket.
  // For a size of 10 the text grows from 3 to 6 to 9 bytes, the bracket makes 10 and nothing is
  // left to pad. At 1048576 bytes the array holds 349525 objects.
  std::string text = "[{}";
  while (text.size() + 4 <= size) text += ",{}";
  text += ']';
  text.resize(size, ' ');
  return text;
}

std::string receipt_frame(const std::string& id) {
  return json{{"type", "message-accepted"}, {"channelId", channel}, {"clientId", id}}.dump();
}

// A document of about 2 KB for the field reader.
std::string document_2k() {
  json document{{"type", "profile"}, {"text", typical_text}, {"items", json::array()}};
  // Dumping each time is affordable at this size. The loop stops at the first length of 1848 or
  // more, and as an item adds less than 200 bytes the result stays just below 2048.
  std::size_t n = 0;
  while (document.dump().size() < 2048 - 200) document["items"].push_back(chat_item(n++));
  return document.dump();
}

// The same frame addressed to another channel: parsed and routed like the
// original, but ignored without an event, so it shows what delivery costs.
std::string elsewhere(std::string frame) {
  // Relies on the compact form that dump() writes, with no space after the colon; if the text were
  // not found, replace would throw. Both channel names have five letters, so the frame keeps its
  // exact size and the comparison stays fair.
  const std::string ours = R"("channelId":"lobby")";
  frame.replace(frame.find(ours), ours.size(), R"("channelId":"other")");
  return frame;
}

// Members are initialised in the order of their declaration, so msg and large must stay above the
// two elsewhere copies made from them.
struct inputs {
  std::string msg = msg_frame();
  std::string history = history_frame(50);
  std::string large = large_frame(frame_limit);
  std::string adversarial = adversarial_frame(frame_limit);
  std::string adversarial_64k = adversarial_frame(65536);
  std::string adversarial_128k = adversarial_frame(131072);
  std::string msg_elsewhere = elsewhere(msg);
  std::string large_elsewhere = elsewhere(large);
  std::string document = document_2k();
  std::vector<std::string> ids;
  std::vector<std::string> receipts;

  inputs() {
    // As many as may wait for a receipt at once. The two lists run in parallel: receipts[n] names
    // the message sent with ids[n].
    for (std::size_t n = 0; n < 32; ++n) {
      ids.push_back(client_id(n));
      receipts.push_back(receipt_frame(ids.back()));
    }
  }
};

const inputs& input() {
  // Built once, on the first call, and kept until the program ends. register_all makes that call,
  // so the megabyte inputs are ready before anything is timed, and the pointers it hands to the
  // benchmarks remain valid.
  static const inputs shared;
  return shared;
}

// ---------------------------------------------------------------------------
// A host driving one client, in either delivery mode.

enum class mode { callback, queue };

// The user data is a bare event counter: the events_ of a host, or the local one in
// client_footprint. Nothing is copied or kept, so callback figures hold as little host work as
// possible.
void EZU_CALL on_event(void* seen, const char* name, const char* json_text) {
  ++*static_cast<std::uint64_t*>(seen);
  benchmark::DoNotOptimize(name);
  benchmark::DoNotOptimize(json_text);
}

// Owns one client and brings it to the joined state, so that workloads start from the same point.
// Both modes count into events_: on_event does it in callback mode, poll() in queue mode.
class host {
 public:
  explicit host(mode delivery)
      : queued_(delivery == mode::queue),
        client_(ezu_create(queued_ ? nullptr : on_event, &events_)) {
    // The order matters: connect, receive "ready", join, then receive a history, which completes
    // the join. In queue mode the events raised before join() stay queued until the poll inside
    // it.
    ezu_connected(client_, "player-token", 0);
    ezu_receive(client_, R"({"type":"ready","chatEncryption":"cloud"})");
    join();
    const std::string history = R"({"type":"history","channelId":"lobby","messages":[]})";
    ezu_receive(client_, history.c_str());
    poll();
    // A client stuck short of this state would ignore the frames and yield fast but meaningless
    // figures, so the run stops instead.
    if (ezu_state(client_) != EZU_STATE_JOINED) throw std::runtime_error("client did not join");
    // Drops the events of the setup, so events() counts from the joined state.
    events_ = 0;
  }
  // A copy would destroy the same client twice, and the callback would still count into the first
  // host's events_.
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  ~host() { ezu_destroy(client_); }

  ezu_client* client() const { return client_; }
  std::uint64_t events() const { return events_; }

  // What a queue-mode host does after each call: take every event it raised.
  void poll() {
    // In callback mode on_event has already counted the events as they were raised.
    if (!queued_) return;
    char* name = nullptr;
    char* payload = nullptr;
    while (ezu_poll_event(client_, &name, &payload) == 1) {
      ++events_;
      benchmark::DoNotOptimize(payload);
      // Both strings belong to the host once polled. Freeing them is part of the cost that queue
      // mode is measured for.
      ezu_string_free(name);
      ezu_string_free(payload);
    }
  }

  void join() {
    ezu_join(client_, channel, 0);
    poll();
  }

  // Each id may be waiting only once, so callers hand out different ids or settle the earlier
  // message first.
  void send(const std::string& id, std::int64_t now) {
    ezu_send(client_, typical_text, id.c_str(), now);
    poll();
  }

  void send_all(std::int64_t now) {
    for (const std::string& id : input().ids) send(id, now);
  }

  void receive(const std::string& frame) {
    ezu_receive(client_, frame.c_str());
    poll();
  }

 private:
  bool queued_;
  // The client is given this counter's address and the callback is chosen from queued_, so both
  // are declared, and therefore initialised, before client_.
  std::uint64_t events_ = 0;
  ezu_client* client_;
};

// How far the clock must move for a waiting message to expire: one sent at 0 is due in a tick at
// 10000 and not in a tick at 1.
constexpr std::int64_t wait_window = 10000;

// ---------------------------------------------------------------------------
// Library workloads.

void receive_frame(benchmark::State& state, mode delivery, const std::string* frame) {
  // The host comes before the meter, which keeps the connection and the join out of the counters.
  host h(delivery);
  heap_meter meter(state);
  for (auto _ : state) h.receive(*frame);
  meter.report(h.events());
}

// Runs a client's setup with the timer paused and returns the events it
// raised, which the caller leaves out of the per-operation figures.
template <typename Setup>
std::uint64_t untimed_setup(heap_meter& meter, host& h, Setup&& setup) {
  std::uint64_t raised = 0;
  // In queue mode an event counts only when it is polled, so the setup has to drain what it
  // raises. The methods of host do so themselves; a setup that calls the library directly must end
  // with poll(), or its events would be charged to the timed part.
  meter.paused([&] {
    const std::uint64_t before = h.events();
    setup();
    raised = h.events() - before;
  });
  return raised;
}

// A history is only taken while joining, so every round joins again first,
// with the timer paused.
void receive_history(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  std::uint64_t setup_events = 0;
  for (auto _ : state) {
    setup_events += untimed_setup(meter, h, [&] {
      h.join();
    });
    h.receive(input().history);
  }
  meter.report(h.events() - setup_events);
}

// At most 32 messages may wait for a receipt: every 32 sends, the timer pauses
// while they expire.
void send_message(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  std::uint64_t setup_events = 0;
  std::int64_t now = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    // The first 32 iterations send ids 0 to 31 at time 0. The next one finds next at 32, moves the
    // clock to 10000 so that all of them expire, and starts again with id 0 at the new time.
    if (next == input().ids.size()) {
      setup_events += untimed_setup(meter, h, [&] {
        now += wait_window;
        ezu_tick(h.client(), now);
        h.poll();
      });
      next = 0;
    }
    h.send(input().ids[next++], now);
  }
  meter.report(h.events() - setup_events);
}

void receipt_cycle(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  for (auto _ : state) {
    // The receipt settles the message just sent, so the same id serves in every round, none pile
    // up, and neither a pause nor a moving clock is needed.
    h.send(input().ids[0], 0);
    h.receive(input().receipts[0]);
  }
  meter.report(h.events());
}

void tick_nothing_due(benchmark::State& state, mode delivery) {
  host h(delivery);
  // Filled before the meter starts. The ticks at time 1 are far short of the window, so the same
  // 32 messages are still waiting in the last iteration.
  h.send_all(0);
  heap_meter meter(state);
  // The sends above raised events of their own, which this leaves out of the figure.
  const std::uint64_t before = h.events();
  for (auto _ : state) {
    ezu_tick(h.client(), 1);
    h.poll();
  }
  meter.report(h.events() - before);
}

void tick_all_due(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  std::uint64_t setup_events = 0;
  std::int64_t now = 0;
  for (auto _ : state) {
    // The messages are sent at the old time and the clock moves afterwards, so each timed tick
    // finds all 32 due. Expired ones are gone, which frees their ids for the next round.
    setup_events += untimed_setup(meter, h, [&] {
      h.send_all(now);
    });
    now += wait_window;
    ezu_tick(h.client(), now);
    h.poll();
  }
  meter.report(h.events() - setup_events);
}

void poll_empty(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  char* name = nullptr;
  char* payload = nullptr;
  // The host has drained its queue and nothing raises an event here, so no strings come back and
  // there is nothing to free.
  for (auto _ : state) benchmark::DoNotOptimize(ezu_poll_event(h.client(), &name, &payload));
  meter.report(0);
}

void client_state(benchmark::State& state, mode delivery) {
  host h(delivery);
  heap_meter meter(state);
  for (auto _ : state) benchmark::DoNotOptimize(ezu_state(h.client()));
  meter.report(0);
}

void json_string(benchmark::State& state, const std::string* document, const char* key) {
  heap_meter meter(state);
  for (auto _ : state) {
    // The value is handed over to the caller, so releasing it belongs to the operation and stays
    // in the timed part.
    char* value = ezu_json_string(document->c_str(), key);
    benchmark::DoNotOptimize(value);
    ezu_string_free(value);
  }
  meter.report(0);
}

void pair_body(benchmark::State& state) {
  heap_meter meter(state);
  for (auto _ : state) {
    char* body = ezu_pair_body("q7Xk2v9LmN3pR8sT1wY4zA6bC0dE5fG", channel, "Aria's console");
    benchmark::DoNotOptimize(body);
    ezu_string_free(body);
  }
  meter.report(0);
}

// ---------------------------------------------------------------------------
// The floor: the dependency's own work for the same inputs.

std::string replacing_dump(const json& value) {
  // Compact output that keeps non-ASCII text as it is. Invalid UTF-8 becomes the replacement
  // character, where the default handler would throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void floor_receive(benchmark::State& state, const std::string* frame) {
  heap_meter meter(state);
  for (auto _ : state) {
    // Parsed from a C string, the form in which a host passes its frames, so finding the end of
    // the text is included. The value lives inside the loop, which puts the release of the whole
    // tree in the time as well.
    const json value = json::parse(frame->c_str());
    std::string text = replacing_dump(value);
    benchmark::DoNotOptimize(text.data());
  }
  meter.report(0);
}

// Returns true to keep every value, so the result equals that of a plain parse and the difference
// in time is the callback's. The inputs here nest only a few levels, well under 32, so it does not
// throw on them.
const json::parser_callback_t nesting_guard = [](int depth, json::parse_event_t, json&) {
  if (depth > 32) throw std::runtime_error("Frame nesting limit exceeded.");
  return true;
};

void floor_guarded_receive(benchmark::State& state, const std::string* frame) {
  heap_meter meter(state);
  for (auto _ : state) {
    // The last two arguments are the defaults, exceptions on and comments rejected, so only the
    // callback differs from floor_receive.
    const json value = json::parse(frame->c_str(), nesting_guard, true, false);
    std::string text = replacing_dump(value);
    benchmark::DoNotOptimize(text.data());
  }
  meter.report(0);
}

void floor_parse(benchmark::State& state, const std::string* frame) {
  heap_meter meter(state);
  for (auto _ : state) {
    const json value = json::parse(frame->c_str());
    benchmark::DoNotOptimize(&value);
  }
  meter.report(0);
}

void floor_guarded_parse(benchmark::State& state, const std::string* frame) {
  heap_meter meter(state);
  for (auto _ : state) {
    const json value = json::parse(frame->c_str(), nesting_guard, true, false);
    benchmark::DoNotOptimize(&value);
  }
  meter.report(0);
}

// The serialisation alone, of a value already parsed: what delivering one
// event costs before anything of the delivery itself.
void floor_dump(benchmark::State& state, const std::string* frame) {
  // Parsed before the meter starts, so neither the parse nor its allocations appear.
  const json value = json::parse(frame->c_str());
  heap_meter meter(state);
  for (auto _ : state) {
    std::string text = replacing_dump(value);
    benchmark::DoNotOptimize(text.data());
  }
  meter.report(0);
}

void floor_send(benchmark::State& state) {
  const std::string channel_id = channel;
  heap_meter meter(state);
  for (auto _ : state) {
    json frame;
    frame["channelId"] = channel_id;
    frame["clientId"] = input().ids[0];
    frame["text"] = typical_text;
    frame["type"] = "msg";
    // Strict handling throws on invalid UTF-8 instead of replacing it; the fixed text here is
    // valid.
    std::string text = frame.dump(-1, ' ', false, json::error_handler_t::strict);
    benchmark::DoNotOptimize(text.data());
  }
  meter.report(0);
}

// The reference for tick_nothing_due, with the same numbers: 32 entries due at 10000 and compared
// with 1, so each one is visited and none counts as due.
void floor_map_walk(benchmark::State& state) {
  std::map<std::string, std::int64_t, std::less<>> pending;
  for (const std::string& id : input().ids) pending.emplace(id, wait_window);
  heap_meter meter(state);
  for (auto _ : state) {
    std::size_t due = 0;
    for (const auto& entry : pending) due += entry.second <= 1 ? 1 : 0;
    benchmark::DoNotOptimize(due);
  }
  meter.report(0);
}

// ---------------------------------------------------------------------------
// Memory.

void client_footprint(benchmark::State& state, mode delivery) {
  std::uint64_t event_count = 0;
  std::int64_t live = 0;
  heap_meter meter(state);
  for (auto _ : state) {
    const std::int64_t before = heap.live;
    ezu_client* client = ezu_create(delivery == mode::queue ? nullptr : on_event, &event_count);
    // Read while the client still exists. It holds the cost of a client fresh from ezu_create,
    // before any connection, and the last iteration's value is the one reported.
    live = heap.live - before;
    ezu_destroy(client);
  }
  meter.report(0);
  state.counters["live_bytes"] = static_cast<double>(live);
}

// A "message" event whose payload has exactly the given length.
std::string frame_with_payload(std::size_t length) {
  json frame{{"type", "msg"}, {"channelId", channel}, {"text", ""}};
  // The frame with an empty text takes 44 bytes here, so a payload of 8192 needs 8148 letters.
  // Each x adds one byte and is never escaped. The length must not be below the bare size, since
  // the subtraction is unsigned.
  const std::size_t bare = replacing_dump(frame).size();
  frame["text"] = std::string(length - bare, 'x');
  return frame.dump();
}

// The queue filled to both of its limits at once: 1024 events of 8 KiB.
void full_queue(benchmark::State& state) {
  constexpr std::size_t event_limit = 1024;
  constexpr std::size_t payload_length = 8388608 / event_limit;
  const std::string frame = frame_with_payload(payload_length);
  host h(mode::queue);
  std::int64_t live = 0;
  heap_meter meter(state);
  for (auto _ : state) {
    const std::int64_t before = heap.live;
    // Calls the library directly because host::receive would poll after each frame and the queue
    // would never fill.
    for (std::size_t n = 0; n < event_limit; ++n) ezu_receive(h.client(), frame.c_str());
    live = heap.live - before;
    // The live figure is already taken. A queue past its limit would have cost the client its
    // joined state, so that is checked before the events are drained, and the next round starts
    // from an empty queue.
    meter.paused([&] {
      if (ezu_state(h.client()) != EZU_STATE_JOINED) throw std::runtime_error("queue overflowed");
      h.poll();
    });
  }
  meter.report(0);
  state.counters["live_bytes"] = static_cast<double>(live);
  // What a queued event costs beyond its payload: 8491008 live bytes less 8388608 of payload,
  // spread over 1024 events, would be 100 bytes each.
  state.counters["overhead_per_event"] =
      static_cast<double>(live - static_cast<std::int64_t>(payload_length * event_limit)) /
      static_cast<double>(event_limit);
}

// ---------------------------------------------------------------------------
// Registration and the summary of targets.

const char* mode_name(mode delivery) { return delivery == mode::callback ? "callback" : "queue"; }

// Registers name/callback and name/queue, the exact names that the summary looks up. The workload
// is captured by value because the benchmarks run long after this function has returned.
void register_in_both_modes(const std::string& name,
                            const std::function<void(benchmark::State&, mode)>& workload) {
  for (const mode delivery : {mode::callback, mode::queue}) {
    benchmark::RegisterBenchmark((name + "/" + mode_name(delivery)).c_str(),
                                 [workload, delivery](benchmark::State& state) {
                                   workload(state, delivery);
                                 });
  }
}

void register_all() {
  const inputs& in = input();
  // A history is ignored once joined.
  const std::vector<std::pair<std::string, const std::string*>> frames = {
      {"msg", &in.msg}, {"history", &in.history}, {"1MiB", &in.large}};
  // Matched to frames by position, so the two lists must keep the same order and length.
  const std::vector<const std::string*> ignored = {&in.msg_elsewhere, &in.history,
                                                   &in.large_elsewhere};
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const auto& [name, frame] = frames[n];
    const std::string* unheard = ignored[n];
    benchmark::RegisterBenchmark(("receive/" + name + "/ignored").c_str(),
                                 [unheard](benchmark::State& state) {
                                   receive_frame(state, mode::callback, unheard);
                                 });
    // receive_frame would deliver only ignored histories, since its client has already joined;
    // this workload joins again before each one.
    if (name == "history") {
      register_in_both_modes("receive/history", receive_history);
    } else {
      // A plain copy, because a C++17 lambda cannot capture a structured binding.
      const std::string* text = frame;
      register_in_both_modes("receive/" + name, [text](benchmark::State& state, mode delivery) {
        receive_frame(state, delivery, text);
      });
    }
    benchmark::RegisterBenchmark(("floor/receive/" + name).c_str(), floor_receive, frame);
    benchmark::RegisterBenchmark(("floor/guarded/" + name).c_str(), floor_guarded_receive, frame);
    benchmark::RegisterBenchmark(("floor/dump/" + name).c_str(), floor_dump, frame);
  }
  register_in_both_modes("receive/adversarial", [&in](benchmark::State& state, mode delivery) {
    receive_frame(state, delivery, &in.adversarial);
  });
  benchmark::RegisterBenchmark("floor/parse/adversarial", floor_parse, &in.adversarial);
  // The guarded parse grows with the square of the containers; 1 MiB would
  // take minutes, so it runs on 64 and 128 KiB beside the unguarded parse.
  for (const auto& [name, frame] : {std::pair{"64k", &in.adversarial_64k},
                                    std::pair{"128k", &in.adversarial_128k}}) {
    benchmark::RegisterBenchmark((std::string("floor/parse/adversarial_") + name).c_str(),
                                 floor_parse, frame);
    benchmark::RegisterBenchmark((std::string("floor/guarded_parse/adversarial_") + name).c_str(),
                                 floor_guarded_parse, frame)
        ->Iterations(2);
  }

  register_in_both_modes("send", send_message);
  benchmark::RegisterBenchmark("floor/send", floor_send);
  register_in_both_modes("receipt_cycle", receipt_cycle);
  register_in_both_modes("tick/nothing_due_32", tick_nothing_due);
  benchmark::RegisterBenchmark("floor/map_walk_32", floor_map_walk);
  register_in_both_modes("tick/all_due_32", tick_all_due);
  register_in_both_modes("poll_event/empty", poll_empty);
  register_in_both_modes("state", client_state);

  benchmark::RegisterBenchmark("json_string/2k", json_string, &in.document, "text");
  benchmark::RegisterBenchmark("floor/parse/2k", floor_parse, &in.document);
  benchmark::RegisterBenchmark("json_string/adversarial", json_string, &in.adversarial, "type");
  benchmark::RegisterBenchmark("pair_body", pair_body);

  register_in_both_modes("memory/footprint", client_footprint);
  // Every round queues 8 MiB of payload, so the number of rounds is fixed rather than left to the
  // library.
  benchmark::RegisterBenchmark("memory/full_queue", full_queue)->Iterations(3);
}

struct figures {
  double microseconds = 0;
  double allocations = 0;
  double events = 0;
  double live_bytes = 0;
};

// Prints the usual console report and keeps the median of each benchmark (or
// its only run) for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  explicit summary_reporter(bool colour)
      : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A failed run leaves no entry, so its targets do not get a verdict from bad figures.
      if (run.error_occurred) continue;
      // With repetitions the single runs arrive first and the median later overwrites them under
      // the same name. The other aggregates, such as the mean, are skipped.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // function_name is the registered name alone. The full run name would carry additions such
      // as the fixed iteration count, and memory/full_queue would not be found.
      figures& kept = results_[run.run_name.function_name];
      // The time is per iteration in the run's own unit. For 250 ns the multiplier is 1e9, so 250
      // * 1e6 / 1e9 gives 0.25 microseconds.
      kept.microseconds = run.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      kept.allocations = counter(run, "allocs");
      kept.events = counter(run, "events");
      kept.live_bytes = counter(run, "live_bytes");
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %12s %10s %8s\n", "benchmark (median)", "time (us)", "allocs/op",
                "events");
    for (const auto& [name, kept] : results_)
      std::printf("%-44s %12.3f %10.1f %8.1f\n", name.c_str(), kept.microseconds,
                  kept.allocations, kept.events);

    std::printf("\n%-58s %10s %8s  %s\n", "target", "measured", "limit", "verdict");
    for (const char* name : {"tick/nothing_due_32", "poll_event/empty", "state"})
      for (const char* delivery : {"/callback", "/queue"})
        check(std::string(name) + delivery + " allocations", allocations(std::string(name) + delivery), 0);
    // Both sides look at 32 waiting entries, so a tick with nothing due may cost no more than the
    // bare walk.
    check("tick/nothing_due_32/callback vs map_walk_32",
          ratio("tick/nothing_due_32/callback", "floor/map_walk_32"), 1.0);
    for (const char* frame : {"msg", "history", "1MiB"})
      check(std::string("receive/") + frame + "/callback vs floor",
            ratio(std::string("receive/") + frame + "/callback", std::string("floor/receive/") + frame),
            1.05);
    check("receive/adversarial/callback vs unguarded parse",
          ratio("receive/adversarial/callback", "floor/parse/adversarial"), 1.10);
    check("send/callback vs floor", ratio("send/callback", "floor/send"), 1.10);
    for (const char* name : {"receive/msg", "receive/history", "receive/1MiB", "receive/adversarial",
                             "send", "receipt_cycle", "tick/all_due_32"})
      check(std::string(name) + " queue vs callback",
            ratio(std::string(name) + "/queue", std::string(name) + "/callback"), 1.15);
    // An event's own allocations, serialisation included: the delivered
    // frame against the same frame ignored.
    for (const char* frame : {"msg", "history", "1MiB"}) {
      const std::string base = std::string("receive/") + frame;
      const double events = results_[base + "/queue"].events;
      const double added = allocations(base + "/queue") - allocations(base + "/ignored");
      // If a queued msg takes 20 allocations, the ignored one 17, and one event is raised, the
      // result is 3, which just meets the limit. Without events there is nothing to divide by, and
      // -1 makes the verdict "not run".
      check(base + " allocations per queued event", events > 0 ? added / events : -1, 3);
    }
    const double full = results_["memory/full_queue"].live_bytes;
    // The limit allows 100 bytes of overhead for each of the 1024 events on top of the payload,
    // 8491008 in all.
    check("memory/full_queue live bytes", full, 8388608.0 + 100.0 * 1024);
    std::printf("%-58s %10.0f %8s  %s\n", "memory/footprint/callback live bytes",
                results_["memory/footprint/callback"].live_bytes, "-", "reported");
    if (!lookup_failed_.empty()) std::printf("missing results: %s\n", lookup_failed_.c_str());
  }

 private:
  // A counter that the run did not set reads as 0; live_bytes, for one, is set only by the memory
  // benchmarks.
  static double counter(const Run& run, const char* name) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? 0 : found->second.value;
  }

  // Remembers each name it cannot find, for the list at the end of the summary; a run limited by a
  // filter leaves many out.
  const figures* find(const std::string& name) {
    const auto found = results_.find(name);
    if (found != results_.end()) return &found->second;
    lookup_failed_ += name + " ";
    return nullptr;
  }

  double allocations(const std::string& name) {
    const figures* kept = find(name);
    return kept ? kept->allocations : -1;
  }

  double ratio(const std::string& measured, const std::string& reference) {
    // Both names are looked up before either is tested, so both are listed when both are missing.
    // The result is -1 then, and also for a reference time of zero.
    const figures* top = find(measured);
    const figures* bottom = find(reference);
    return top && bottom && bottom->microseconds > 0 ? top->microseconds / bottom->microseconds
                                                     : -1;
  }

  static void check(const std::string& target, double measured, double limit) {
    // Negative values stand for a missing result. A figure equal to its limit still meets it,
    // which is what lets the targets of 0 allocations pass.
    const char* verdict = measured < 0 ? "not run" : measured <= limit ? "met" : "MISSED";
    std::printf("%-58s %10.3f %8.2f  %s\n", target.c_str(), measured, limit, verdict);
  }

  std::map<std::string, figures> results_;
  std::string lookup_failed_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t before = heap.allocations;
  // One client made and destroyed must raise the count if the library's allocations reach the
  // operators above. If not, the run goes on with a warning, since the times are still of use.
  ezu_destroy(ezu_create(nullptr, nullptr));
  if (heap.allocations == before) {
    std::fprintf(stderr,
                 "allocations inside libezu_chat are not counted: its operator new does not "
                 "reach this binary's; the allocs counters miss the library's share\n");
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is a mistake. Stopping here
  // comes before register_all builds the large inputs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  // Colour codes only for a terminal, so that redirected output stays plain text.
  summary_reporter reporter(isatty(fileno(stdout)) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
