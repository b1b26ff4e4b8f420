// Every exported function, with each of its allocations made to fail in turn
// (only that one, or that one and all later ones), in the client states where
// it does real work. A failed call must return its failure result, let no
// exception out, leak nothing, and leave a client that still disconnects,
// reports each accepted message exactly once and connects again.
#include "ezu_chat.h"
#include "injector.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace {

using event = std::pair<std::string, std::string>;
using events = std::vector<event>;

// The last two are the same kind of client; the third has its queue filled up to one event below
// the limit before the call under test.
enum class delivery { callback, queue, queue_nearly_full };

// nearly_fill raises one event fewer than this, so the call's first event still fits and a second
// one overflows.
constexpr std::size_t queue_event_limit = 1024;
// The payload of the "close" event by which a session recognises an overflow; other close events
// carry a different one.
constexpr const char* overflow_payload = R"({"error":"Event queue exceeded its limit."})";
constexpr const char* unknown_reason = "Delivery is unknown. Check chat before retrying.";

// What the current attempt is, for a failure that ends the process.
char attempt[256] = "setting up";

// An exception that leaves a noexcept function ends here. Without the attempt's text, nothing
// would say which allocation of which case was being failed.
[[noreturn]] void report_termination() {
  std::fprintf(stderr, "std::terminate during %s\n", attempt);
  std::abort();
}

#ifndef _WIN32
// Names the attempt that crashed, then lets the signal take its course.
void report_crash(int) {
  // The handler uses write because stdio is not async-signal-safe. The sizes leave out the
  // terminating null.
  constexpr char prefix[] = "crash during ";
  (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!write(STDERR_FILENO, attempt, std::strlen(attempt));
  (void)!write(STDERR_FILENO, "\n", 1);
}

#endif

void watch_for_failures() {
  std::set_terminate(report_termination);
#ifndef _WIN32
  struct sigaction action {};
  action.sa_handler = report_crash;
  // SA_RESETHAND restores the default action on entry, so the fault strikes again after the
  // handler returns and ends the process with the real signal. The cast is there because the flag
  // can be an unsigned constant using the top bit.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
#endif
}

// One host with one client: records what the client reports and keeps the
// account of the messages it accepted and the outcomes reported for them.
class session {
 public:
  // The client keeps `this` as its callback argument, so a session must stay at one address, which
  // is why copying is deleted.
  explicit session(delivery d) : delivery_(d) {
    client_ = d == delivery::callback ? ezu_create(&session::on_event, this)
                                      : ezu_create(nullptr, nullptr);
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;
  ~session() { ezu_destroy(client_); }

  ezu_client* client() const { return client_; }
  bool queued() const { return delivery_ != delivery::callback; }

  // Returns the events since the last take and books their outcomes. Both delivery kinds meet in
  // seen_: callbacks have filled it already, queues are drained into it here.
  events take() {
    // Polling allocates too. Suspending injection for the whole function keeps the draining from
    // failing.
    injector::suspend host_work;
    if (queued()) {
      char* name = nullptr;
      char* json = nullptr;
      while (ezu_poll_event(client_, &name, &json) == 1) keep(name, json);
    }
    events taken;
    taken.swap(seen_);
    settle(taken);
    return taken;
  }

  // Polls one event as the call under test; what it hands out counts as seen.
  int poll_one() {
    char* name = nullptr;
    char* json = nullptr;
    const int result = ezu_poll_event(client_, &name, &json);
    // Placed after the poll on purpose: the poll is the call under test and must be open to
    // failure, while storing its result must not be.
    injector::suspend host_work;
    if (result == 1) keep(name, json);
    return result;
  }

  int send(const char* text, const char* id, std::int64_t now) {
    const int result = ezu_send(client_, text, id, now);
    injector::suspend host_work;
    // Only a send that returned 1 is entered, so a later outcome for a failed send shows up in
    // finish as one for a message never accepted.
    if (result == 1) ++accepted_[id];
    return result;
  }

  void destroy() {
    ezu_destroy(client_);
    // Cleared so that the destructor does not destroy the same client twice.
    client_ = nullptr;
  }

  // Disconnects and checks that every accepted message has had exactly one
  // outcome, then that the client connects again. A queue overflow drops
  // events by design, outcomes among them, so after one each message has at
  // most one outcome.
  void finish() {
    // Messages still owed an outcome. Outcomes are booked only by take(), so events have to be
    // taken before finish is called, as run does. The map yields ids in ascending order, the order
    // in which the client reports them.
    std::vector<std::string> open;
    for (const auto& [id, count] : accepted_)
      if (outcomes_[id] == 0) open.push_back(id);
    ezu_disconnected(client_);
    const events seen = take();
    // Without an overflow the teardown must match exactly: one "delivery-unknown" for each open
    // message, then state 0, then "disconnected".
    if (!overflowed_) {
      events expected;
      for (const std::string& id : open)
        expected.emplace_back("delivery-unknown", nlohmann::json{{"clientId", id}, {"error", unknown_reason}}.dump());
      expected.emplace_back("state", R"({"state":0})");
      expected.emplace_back("disconnected", "{}");
      EXPECT_EQ(seen, expected);
    } else {
      // Guards the two index accesses below. After an overflow only the final two events are
      // certain.
      ASSERT_GE(seen.size(), 2U);
      EXPECT_EQ(seen[seen.size() - 2], (event{"state", R"({"state":0})"}));
      EXPECT_EQ(seen.back(), (event{"disconnected", "{}"}));
    }
    // Reading outcomes_ with [] above created a zero entry for each open message, so this loop
    // also catches one that stayed without an outcome.
    for (const auto& [id, count] : outcomes_) {
      EXPECT_EQ(accepted_.count(id), 1U) << "outcome for a message never accepted: " << id;
      if (overflowed_) {
        EXPECT_LE(count, 1) << "message " << id;
      } else {
        EXPECT_EQ(count, 1) << "message " << id;
      }
    }
    if (!overflowed_) {
      for (const auto& [id, count] : accepted_) EXPECT_EQ(outcomes_[id], 1) << "message " << id;
    }
    EXPECT_EQ(ezu_state(client_), 0);
    // Holds after an overflow as well: disconnecting must always leave a client that can start
    // over.
    EXPECT_EQ(ezu_connected(client_, "again", 0), 1);
    EXPECT_EQ(take(), (events{{"state", R"({"state":1})"},
                              {"send", R"({"gameToken":"again","type":"auth"})"}}));
  }

 private:
  static void on_event(void* self, const char* name, const char* json) {
    // Recording allocates while the library's call is still running and injection is armed.
    // Without this the host's own copy could throw through the library.
    injector::suspend host_work;
    static_cast<session*>(self)->seen_.emplace_back(name, json);
  }

  // Takes over both strings from the poll: copies them into the record, then gives them back
  // through ezu_string_free, without which the leak check would count them.
  void keep(char* name, char* json) {
    seen_.emplace_back(name, json);
    ezu_string_free(name);
    ezu_string_free(json);
  }

  void settle(const events& taken) {
    for (const auto& [name, payload] : taken) {
      // Both name and payload are compared, since a connect timeout sends a "close" too, with "{}"
      // as its payload.
      if (name == "close" && payload == overflow_payload) overflowed_ = true;
      // These three names are the possible outcomes of an accepted message, and each payload names
      // the message in clientId.
      if (name == "delivered" || name == "rejected" || name == "delivery-unknown")
        ++outcomes_[nlohmann::json::parse(payload).at("clientId").get<std::string>()];
    }
  }

  delivery delivery_;
  ezu_client* client_ = nullptr;
  events seen_;
  // How often each id was accepted, keyed by id. Together with outcomes_ it forms the account that
  // finish balances.
  std::map<std::string, int> accepted_;
  std::map<std::string, int> outcomes_;
  // Stays set once an overflow was seen, and from then on loosens the checks in finish from
  // exactly one outcome to at most one.
  bool overflowed_ = false;
};

// The leading letters make a, b, c, d the key order. The fourth id is never used in the
// preparation, so the send cases can use it for a new message.
constexpr const char* id_a = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* id_b = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr const char* id_c = "cccccccc-0000-4000-8000-000000000003";
constexpr const char* id_d = "dddddddd-0000-4000-8000-000000000004";

// The nested object and array give the parser containers to build, and with them more allocations
// that can fail.
constexpr const char* ready_frame = R"({"chatEncryption":"cloud","type":"ready","limits":{"rate":[1,2]}})";
constexpr const char* history_frame =
    R"({"channelId":"lobby","messages":[{"from":{"name":"Ann"},"text":"hi"},{"text":"yo"}],"type":"history"})";

void fresh(session&) {}

void connecting(session& s) { EXPECT_EQ(ezu_connected(s.client(), "token", 0), 1); }

// Connect and join both happen at time 0, so the join is due at 10000.
void joining(session& s) {
  connecting(s);
  EXPECT_EQ(ezu_receive(s.client(), ready_frame), 1);
  EXPECT_EQ(ezu_join(s.client(), "lobby", 0), 1);
}

// Joined, with three messages awaiting confirmation, sent out of key order.
void joined_pending(session& s) {
  joining(s);
  EXPECT_EQ(ezu_receive(s.client(), history_frame), 1);
  // The messages fall due at 10000, 10001 and 10002, with the smallest id in the middle of the
  // sending order.
  EXPECT_EQ(s.send("third", id_c, 0), 1);
  EXPECT_EQ(s.send("first", id_a, 1), 1);
  EXPECT_EQ(s.send("second", id_b, 2), 1);
}

// Leaves the queue one event short of its limit.
void nearly_fill(session& s) {
  // Each refused connect with an empty token raises one error event and leaves the state alone, in
  // whatever state the client is. Starting from an empty queue this makes 1023 events.
  for (std::size_t i = 1; i < queue_event_limit; ++i) ezu_connected(s.client(), "", 0);
}

// A refused join raises an error and the chat message raises another event, so a poll that fails
// has a second event behind the first whose place can be checked. Expects a client joined to
// "lobby".
void queue_two_events(session& s) {
  ezu_join(s.client(), "", 0);
  ezu_receive(s.client(), R"({"channelId":"lobby","text":"hello","type":"msg"})");
}

struct oom_case {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  void (*prepare)(session&);
  // Returns what the exported function returned; wrappers around functions without a result return
  // 0, which is also the failure value.
  int (*call)(session&);
  // The "error" payload with which a failed call may end, if it has one.
  const char* failure_payload = nullptr;
  // Raises events left in the queue for the call under test.
  void (*stage)(session&) = nullptr;
  // A failed call must leave every event where it was.
  bool keeps_events = false;
};

constexpr const char* invalid_frame = R"({"error":"Invalid Ezu frame."})";
constexpr const char* invalid_utf8 = R"({"error":"Message is not valid UTF-8."})";

int receive(session& s, const char* frame) { return ezu_receive(s.client(), frame); }

const oom_case cases[] = {
    {"connected_accepted", fresh, [](session& s) { return ezu_connected(s.client(), "token", 0); }},
    {"connected_refused", connecting,
     [](session& s) { return ezu_connected(s.client(), "token", 0); }},
    {"join_accepted", joined_pending, [](session& s) { return ezu_join(s.client(), "plaza", 5); }},
    {"join_refused", fresh, [](session& s) { return ezu_join(s.client(), "plaza", 5); }},
    {"send_accepted", joined_pending,
     [](session& s) { return s.send("fourth \xC3\xA9", id_d, 3); }, invalid_utf8},
    {"send_refused", connecting, [](session& s) { return s.send("hello", id_d, 3); },
     invalid_utf8},
    {"receive_ready", connecting, [](session& s) { return receive(s, ready_frame); },
     invalid_frame},
    {"receive_ready_without_cloud", connecting,
     [](session& s) { return receive(s, R"({"chatEncryption":"none","type":"ready"})"); },
     invalid_frame},
    {"receive_history", joining, [](session& s) { return receive(s, history_frame); },
     invalid_frame},
    {"receive_receipt", joined_pending,
     [](session& s) {
       // The id is that of id_b, the middle one of the pending messages in key order.
       return receive(s, R"({"channelId":"lobby","clientId":"bbbbbbbb-0000-4000-8000-000000000002","type":"message-rejected"})");
     },
     invalid_frame},
    // A repeated member replaces a container that the parser has filled.
    {"receive_repeated_member", joined_pending,
     [](session& s) {
       return receive(s, R"({"channelId":"lobby","meta":{"tags":["a","b"]},"meta":{"tags":["c"]},"type":"msg"})");
     },
     invalid_frame},
    {"receive_truncated", joined_pending,
     [](session& s) { return receive(s, R"({"channelId":"lobby","meta":{"tags":["a","b"],"x":)"); },
     invalid_frame},
    {"receive_encrypted", joined_pending,
     [](session& s) {
       return receive(s, R"({"channelId":"lobby","enc":{"iv":"x"},"type":"msg"})");
     },
     invalid_frame},
    {"tick_connect_overdue", connecting,
     [](session& s) {
       // The connect was made at 0, so 10000 is exactly its deadline.
       ezu_tick(s.client(), 10000);
       return 0;
     }},
    {"tick_join_overdue", joining,
     [](session& s) {
       ezu_tick(s.client(), 10000);
       return 0;
     }},
    {"tick_messages_overdue", joined_pending,
     [](session& s) {
       // Past all three message deadlines, so one tick has to report three messages and can run
       // out of memory between any two of them.
       ezu_tick(s.client(), 20000);
       return 0;
     }},
    {"disconnected", joined_pending,
     [](session& s) {
       ezu_disconnected(s.client());
       return 0;
     }},
    {"poll_event", joined_pending, [](session& s) { return s.poll_one(); }, nullptr,
     queue_two_events, true},
};

struct call_record {
  int result = 0;
  // Whether an allocation really failed during the call. False means that the call makes fewer
  // allocations than the number asked for.
  bool fired = false;
  events seen;
};

// Runs one case from a new client; fail_at 0 injects nothing.
call_record run(const oom_case& c, delivery d, std::size_t fail_at, bool persistent) {
  call_record record;
  session s(d);
  c.prepare(s);
  // Drops the preparation's events, and empties the queue so that nearly_fill starts its count
  // from zero.
  s.take();
  if (d == delivery::queue_nearly_full) nearly_fill(s);
  if (c.stage != nullptr) c.stage(s);
  // Armed directly before the call, so allocation 1 is the first one of the call itself and the
  // preparation cannot fail.
  if (fail_at > 0) injector::arm(fail_at, persistent);
  try {
    record.result = c.call(s);
  } catch (...) {
    // Recording a failure allocates, so injection has to stop first. The second disarm below still
    // returns the right answer, because only arm resets it.
    injector::disarm();
    ADD_FAILURE() << "an exception left the library";
  }
  record.fired = injector::disarm();
  // Has to come before finish, which reads the outcomes booked here and would otherwise mix the
  // call's events with those of the teardown.
  record.seen = s.take();
  s.finish();
  return record;
}

bool is_prefix(const events& part, const events& whole) {
  // The size is compared first because std::equal reads as many elements of `whole` as `part` has.
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A failed call stops somewhere along the way of the successful one, and may
// then report its failure event.
void expect_failure(const oom_case& c, delivery d, const call_record& failed,
                    const call_record& reference) {
  EXPECT_EQ(failed.result, 0);
  // A poll that fails must put nothing out of place: the events taken afterwards equal those of
  // the reference run, where the polled event was recorded as well.
  if (c.keeps_events) {
    EXPECT_EQ(failed.seen, reference.seen);
    return;
  }
  // Past an overflow the queue holds what the limits left, not a prefix.
  if (d == delivery::queue_nearly_full) return;
  // If the full run reports A, B and the failed one A and the error, removing the error leaves A,
  // a valid prefix. The error is optional, because with no memory left it may not be reportable.
  events shortened = failed.seen;
  if (c.failure_payload != nullptr && !shortened.empty() &&
      shortened.back() == event{"error", c.failure_payload})
    shortened.pop_back();
  EXPECT_TRUE(is_prefix(shortened, reference.seen)) << ::testing::PrintToString(failed.seen);
}

const char* delivery_name(delivery d) {
  switch (d) {
    case delivery::callback: return "callback";
    case delivery::queue: return "queue";
    case delivery::queue_nearly_full: return "queue_nearly_full";
  }
  return "";
}

// Compared before and after an attempt to learn whether it recorded a failure.
int recorded_failures() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

using oom_param = std::tuple<std::size_t, delivery, bool>;

class allocation_failure : public ::testing::TestWithParam<oom_param> {
 protected:
  void SetUp() override { watch_for_failures(); }
};

TEST_P(allocation_failure, each_allocation_of_the_call) {
  const auto [index, d, persistent] = GetParam();
  const oom_case& c = cases[index];
  // An undisturbed run provides the result and events by which every failed attempt is judged.
  const call_record reference = run(c, d, 0, false);
  // Stops here because a case that is broken by itself would only repeat its failure for each
  // allocation.
  ASSERT_FALSE(HasFailure()) << "the case fails without any injected failure";
  // The number of allocations need not be known. For a call that makes four, n from 1 to 4 injects
  // a failure; at 5 nothing fails, the run must equal the reference, and the loop ends.
  for (std::size_t n = 1;; ++n) {
    std::snprintf(attempt, sizeof attempt, "%s, %s mode, allocation %zu%s", c.name,
                  delivery_name(d), n, persistent ? " and after" : "");
    SCOPED_TRACE(attempt);
    // Read after the trace is set up, so the memory held by the trace is on both sides of the
    // comparison.
    const long before = injector::live();
    const int failures_before = recorded_failures();
    bool fired = false;
    {
      // The inner block ends before the leak check, so the recorded events are released and not
      // counted as leaked.
      const call_record record = run(c, d, n, persistent);
      fired = record.fired;
      if (fired) {
        expect_failure(c, d, record, reference);
      } else {
        EXPECT_EQ(record.seen, reference.seen);
        EXPECT_EQ(record.result, reference.result);
      }
    }
    // A failure recorded meanwhile holds memory of its own.
    if (recorded_failures() == failures_before) {
      EXPECT_EQ(injector::live(), before) << "allocations leaked";
    }
    if (!fired || HasFatalFailure()) break;
  }
}

std::string param_name(const ::testing::TestParamInfo<oom_param>& param) {
  const auto [index, d, persistent] = param.param;
  // Gives names such as join_refused_queue_once, where the ending tells a single failure from
  // memory that stays exhausted.
  return std::string(cases[index].name) + "_" + delivery_name(d) +
         (persistent ? "_exhausted" : "_once");
}

// Crosses each case with three deliveries and two kinds of failure, six tests per case. The range
// runs over indices into `cases`, so a new row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(
    calls, allocation_failure,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(cases)),
                       ::testing::Values(delivery::callback, delivery::queue,
                                         delivery::queue_nearly_full),
                       ::testing::Bool()),
    param_name);

// ezu_create fails whole: null and nothing left allocated.
TEST(allocation_failure_of, create) {
  watch_for_failures();
  for (const bool persistent : {false, true}) {
    // A null callback creates a polled client and the empty lambda a callback one, so both ways of
    // creating are covered.
    for (const ezu_event_fn callback : {ezu_event_fn{nullptr}, ezu_event_fn{[](void*, const char*, const char*) {}}}) {
      for (std::size_t n = 1;; ++n) {
        std::snprintf(attempt, sizeof attempt, "ezu_create, allocation %zu%s", n,
                      persistent ? " and after" : "");
        const long before = injector::live();
        injector::arm(n, persistent);
        ezu_client* client = ezu_create(callback, nullptr);
        const bool fired = injector::disarm();
        // A fired failure must give null with the live count unchanged, and the loop moves on to
        // the next allocation. The first n that fires nothing means creation succeeded; that
        // client has to work and to release everything.
        if (fired) {
          EXPECT_EQ(client, nullptr) << attempt;
          EXPECT_EQ(injector::live(), before) << attempt;
          continue;
        }
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(ezu_connected(client, "token", 0), 1);
        ezu_destroy(client);
        EXPECT_EQ(injector::live(), before) << attempt;
        break;
      }
    }
  }
}

// The calls that must work with no memory left at all: ezu_state, ezu_poll_event
// on an empty queue, ezu_string_free and ezu_destroy, on a client holding
// queued events and pending messages.
TEST(allocation_failure_of, calls_that_need_no_memory) {
  watch_for_failures();
  for (const delivery d : {delivery::callback, delivery::queue, delivery::queue_nearly_full}) {
    std::snprintf(attempt, sizeof attempt, "ezu_destroy, %s mode, no memory", delivery_name(d));
    const long before = injector::live();
    {
      session s(d);
      joined_pending(s);
      s.take();
      if (d == delivery::queue) queue_two_events(s);
      if (d == delivery::queue_nearly_full) nearly_fill(s);
      // The string and the empty client are made before arming, since creating them allocates;
      // only their release is under test.
      char* body = ezu_exchange_body("code", "verifier");
      ASSERT_NE(body, nullptr);
      ezu_client* empty = ezu_create(nullptr, nullptr);
      char* name = nullptr;
      char* json = nullptr;
      // Every allocation from here to the disarm fails. Results are kept in variables and checked
      // afterwards, because the test framework may allocate as well.
      injector::arm(1, true);
      const int state = ezu_state(s.client());
      const int polled = ezu_poll_event(empty, &name, &json);
      ezu_string_free(body);
      ezu_destroy(empty);
      s.destroy();
      // False proves more than survival: none of the calls even tried to allocate.
      EXPECT_FALSE(injector::disarm()) << attempt;
      EXPECT_EQ(state, 4);
      EXPECT_EQ(polled, 0);
    }
    // Checked after the block, when the session's own records are gone too.
    EXPECT_EQ(injector::live(), before) << attempt;
  }
}

struct string_case {
  const char* name;
  // Returns a string that the caller releases with ezu_string_free, or null.
  char* (*call)();
};

const string_case string_cases[] = {
    {"pair_body", [] { return ezu_pair_body("ch\"al", "lobby", "Ann\xC3\xA9"); }},
    {"pair_body_ill_formed", [] { return ezu_pair_body("ch", "\xFF", "Ann"); }},
    {"exchange_body", [] { return ezu_exchange_body("code", nullptr); }},
    {"json_string_object",
     [] { return ezu_json_string(R"({"a":{"z":[1,{"y":"\u00e9"}],"b":null},"k":"v"})", "a"); }},
    {"json_string_string", [] { return ezu_json_string(R"({"a":[1,2],"k":"v\n"})", "k"); }},
    // A repeated member replaces a container that the parser has filled.
    {"json_string_repeated_member",
     [] { return ezu_json_string(R"({"a":[1,2,{"x":[3]}],"a":{"b":[4]},"k":"v"})", "k"); }},
    {"json_string_truncated", [] { return ezu_json_string(R"({"a":[1,[2,{"b":)", "a"); }},
    {"json_string_missing", [] { return ezu_json_string(R"({"a":[1,[2,{"b":3}]]})", "k"); }},
};

class string_allocation_failure
    : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(string_allocation_failure, each_allocation_yields_null) {
  watch_for_failures();
  const auto [index, persistent] = GetParam();
  const string_case& c = string_cases[index];
  char* expected = c.call();
  // A std::string must not be built from null, so the null result is remembered separately in
  // expects_null.
  const std::string reference = expected == nullptr ? std::string() : std::string(expected);
  const bool expects_null = expected == nullptr;
  ezu_string_free(expected);
  for (std::size_t n = 1;; ++n) {
    std::snprintf(attempt, sizeof attempt, "%s, allocation %zu%s", c.name, n,
                  persistent ? " and after" : "");
    const long before = injector::live();
    injector::arm(n, persistent);
    char* result = nullptr;
    try {
      result = c.call();
    } catch (...) {
      ADD_FAILURE() << "an exception left the library: " << attempt;
    }
    const bool fired = injector::disarm();
    // Null is required both when an allocation failed and when the case yields null anyway.
    // Otherwise the text must equal the reference, so a failure cannot pass as a shortened string.
    if (fired || expects_null) {
      EXPECT_EQ(result, nullptr) << attempt;
    } else {
      EXPECT_EQ(std::string(result), reference) << attempt;
    }
    // Released before the live count is read, or a successful result would look like a leak.
    ezu_string_free(result);
    EXPECT_EQ(injector::live(), before) << "allocations leaked: " << attempt;
    // The first attempt in which nothing failed has gone past the call's last allocation.
    if (!fired) break;
  }
}

std::string string_param_name(const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& param) {
  return std::string(string_cases[std::get<0>(param.param)].name) +
         (std::get<1>(param.param) ? "_exhausted" : "_once");
}

INSTANTIATE_TEST_SUITE_P(
    functions, string_allocation_failure,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(string_cases)),
                       ::testing::Bool()),
    string_param_name);

}  // namespace
