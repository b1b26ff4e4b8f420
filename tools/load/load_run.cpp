#include "load_run.hpp"

#include "cpu_time.hpp"
#include "notices.hpp"
#include "poll_all.hpp"

#include "ezu_chat.hpp"
#include "ezu_chat_session.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ezu::load {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How long receivers get after the last outcome. The service relays a message
// before it answers its sender, so a healthy run needs far less.
constexpr std::chrono::seconds drain_grace{10};
// A pass over every session that found no event is followed by this pause,
// as a game's next frame would be: the network's threads fill the sessions'
// buffers meanwhile, and the next pass hands out all that came at once.
constexpr auto idle_pause = std::chrono::milliseconds(1);
// How long the sessions get to close once the run is over: their close
// timeout (2 s by default) and some.
constexpr std::chrono::seconds closing_time{10};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// The monotonic clock in seconds, as the service's record has it.
double monotonic_s() { return seconds(Clock::now().time_since_epoch()); }
double seconds(microseconds d) { return static_cast<double>(d.count()) / 1e6; }

// One client: its session and its book, both kept on the driver's thread.
struct Member {
  explicit Member(ClientTally book) : tally(std::move(book)) {}

  std::unique_ptr<ezu::session> session;
  ClientTally tally;
  Timeline timeline;        // chaos runs
  bool joined = false;      // its first "history" came
  bool in_channel = false;  // chaos runs: a "history" came since the last loss
  bool closed = false;      // its "closed" came
};

class LoadRun {
 public:
  explicit LoadRun(const RunSettings& settings);

  RunResult run();

 private:
  void create_all();
  // Until the run ends: every session polled, then what is due.
  void play();
  void close_all();
  // One pass over every session; true when any event came.
  bool poll_once();
  RunResult result();

  void on_event(std::size_t index, std::string_view name, const char* payload);
  void received(Member& member, const char* payload);
  void settle(std::size_t index, const char* payload, Outcome outcome);
  void history(Member& member);
  void lost(std::size_t index, std::string_view payload);
  void stopped(std::size_t index, std::string_view payload);

  // Hands message `seq` to ezu_session_send; true when it was accepted.
  bool send(std::size_t index, int seq);
  // Sends the client's next message, and the ones after it while the
  // library refuses them.
  void send_next(std::size_t index);
  void start_sending();
  void resolved(std::size_t index, Outcome outcome);
  void check_complete();

  bool chaos() const { return settings_.chaos.count() > 0; }
  int final_seq() const { return settings_.messages; }
  void pace(Clock::time_point now);
  void recover();
  void chaos_settled(std::size_t index, int seq, Outcome outcome);
  void check_recovered();

  void end(std::string failure);
  std::string progress() const;

  const RunSettings& settings_;
  const std::int64_t total_;  // messages of all clients
  // Destroyed after the sessions, which run on it.
  ezu::session_network network_;
  std::vector<Member> members_;
  Notices notices_{"client"};

  int joined_ = 0;
  std::int64_t resolved_ = 0;
  std::int64_t delivered_ = 0;
  std::int64_t received_ = 0;
  std::optional<Clock::time_point> drain_until_;  // every message resolved
  // Chaos runs.
  Clock::time_point chaos_end_;
  Clock::time_point next_pace_;
  std::vector<int> next_seq_;
  bool finals_sent_ = false;
  std::int64_t accepted_ = 0;
  std::int64_t settled_ = 0;
  int finals_delivered_ = 0;
  std::int64_t finals_received_ = 0;

  bool ending_ = false;
  Clock::time_point started_;
  std::optional<Clock::time_point> sending_from_;
  Clock::time_point ended_at_;
  microseconds cpu_from_{};
  microseconds cpu_to_{};
  std::optional<microseconds> service_from_;
  std::optional<microseconds> service_to_;
  std::string failure_;
};

LoadRun::LoadRun(const RunSettings& settings)
    : settings_(settings),
      total_(std::int64_t{settings.clients} * settings.messages),
      network_(settings.threads),
      next_seq_(static_cast<std::size_t>(settings.clients), 0) {
  // A chaos run's tallies have room for each client's last message.
  const int capacity = settings.messages + (chaos() ? 1 : 0);
  for (int i = 0; i < settings.clients; ++i) {
    members_.emplace_back(ClientTally(i, settings.clients, capacity));
    if (!chaos()) continue;
    members_.back().tally.keep_arrivals();
    members_.back().timeline.sent_at.resize(static_cast<std::size_t>(capacity));
  }
}

RunResult LoadRun::run() {
  started_ = Clock::now();
  create_all();
  if (chaos()) {
    sending_from_ = started_;
    cpu_from_ = own_cpu_time();
    chaos_end_ = started_ + settings_.chaos;
    next_pace_ = started_;
  }
  play();
  close_all();
  return result();
}

void LoadRun::create_all() {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    auto session = std::make_unique<ezu::session>(settings_.url, &network_);
    session->set_option("token", "load-" + std::to_string(i));
    if (settings_.queue) session->set_option("delivery", "queue");
    session->set_option("library_wait_ms", std::to_string(settings_.wait_ms));
    if (!settings_.ca_file.empty()) session->set_option("ca_file", settings_.ca_file);
    session->join(settings_.channel);
    members_[i].session = std::move(session);
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i].session->start())
      throw std::runtime_error("client " + std::to_string(i) + " did not start");
  }
}

void LoadRun::play() {
  const auto deadline = started_ + settings_.timeout;
  while (!ending_) {
    const bool any = poll_once();
    const auto now = Clock::now();
    if (now >= deadline) {
      end(progress());
    } else if (drain_until_ && now >= *drain_until_) {
      end({});
    } else if (chaos()) {
      pace(now);
    }
    if (!any) std::this_thread::sleep_for(idle_pause);
  }
}

// Each session ends with its close handshake, bounded by its close timeout;
// what comes meanwhile is still counted.
void LoadRun::close_all() {
  for (auto& member : members_) member.session->close();
  const auto deadline = Clock::now() + closing_time;
  while (Clock::now() < deadline &&
         !std::all_of(members_.begin(), members_.end(), [](const Member& m) { return m.closed; })) {
    if (!poll_once()) std::this_thread::sleep_for(idle_pause);
  }
}

bool LoadRun::poll_once() {
  return poll_all(members_, [this](std::size_t index, const ezu::session_event& event) {
    // A payload from ezu_session_poll ends with a NUL, as the library's
    // readers of JSON want.
    on_event(index, event.name, event.payload.data());
  });
}

RunResult LoadRun::result() {
  RunResult result;
  for (auto& member : members_) {
    member.session.reset();
    result.tallies.push_back(std::move(member.tally));
    result.timelines.push_back(std::move(member.timeline));
  }
  result.failure = failure_;
  if (sending_from_) {
    result.figures.join_s = seconds(*sending_from_ - started_);
    result.figures.wall_s = seconds(ended_at_ - *sending_from_);
    result.figures.cpu_s = seconds(cpu_to_ - cpu_from_);
    if (service_from_ && service_to_) result.figures.service_cpu_s = seconds(*service_to_ - *service_from_);
  } else {
    result.figures.join_s = seconds(ended_at_ - started_);
  }
  return result;
}

void LoadRun::on_event(std::size_t index, std::string_view name, const char* payload) {
  Member& member = members_[index];
  if (name == "message") {
    received(member, payload);
  } else if (name == "delivered") {
    settle(index, payload, Outcome::delivered);
  } else if (name == "rejected") {
    settle(index, payload, Outcome::rejected);
  } else if (name == "delivery-unknown") {
    settle(index, payload, Outcome::unknown);
  } else if (name == "history") {
    history(member);
  } else if (name == "reconnecting") {
    lost(index, payload);
  } else if (name == "closed") {
    stopped(index, payload);
  } else if (name == "error" || name == "dropped") {
    // A refused send, a refused copy, a join that timed out, or events the
    // driver polled too late for: each a fault the counts must show.
    member.tally.error();
    notices_.add(index, std::string(name).append(" ").append(payload));
  }
}

void LoadRun::received(Member& member, const char* payload) {
  const ezu::detail::library_string text(ezu_json_string(payload, "text"));
  const auto tag = text ? parse_message_text(text.get()) : std::nullopt;
  if (!member.tally.received(tag)) return;
  ++received_;
  if (!chaos()) return check_complete();
  if (tag->seq == final_seq()) {
    ++finals_received_;
    check_recovered();
  }
}

void LoadRun::settle(std::size_t index, const char* payload, Outcome outcome) {
  ClientTally& tally = members_[index].tally;
  const ezu::detail::library_string id(ezu_json_string(payload, "clientId"));
  const std::string key = id ? id.get() : "";
  if (!tally.settle(key, outcome)) return;
  if (chaos()) return chaos_settled(index, tally.seq_of(key).value_or(-1), outcome);
  resolved(index, outcome);
}

void LoadRun::history(Member& member) {
  if (!std::exchange(member.joined, true) && ++joined_ == settings_.clients && !chaos())
    start_sending();
  if (chaos() && !std::exchange(member.in_channel, true))
    member.timeline.stays.push_back({monotonic_s(), {}});
}

// "reconnecting": the connection ended, or an attempt failed; another follows.
void LoadRun::lost(std::size_t index, std::string_view payload) {
  if (ending_) return;
  Member& member = members_[index];
  member.tally.connection_lost();
  if (chaos() && std::exchange(member.in_channel, false))
    member.timeline.stays.back().ended = monotonic_s();
  notices_.add(index, std::string("reconnecting ").append(payload));
}

// "closed": the session's last event, after close() or when it gave up.
void LoadRun::stopped(std::size_t index, std::string_view payload) {
  Member& member = members_[index];
  member.closed = true;
  if (ending_) return;
  member.tally.connection_lost();
  member.tally.error();
  notices_.add(index, std::string("closed ").append(payload));
  end("client " + std::to_string(index) + " stopped before the end of the run");
}

bool LoadRun::send(std::size_t index, int seq) {
  Member& member = members_[index];
  if (chaos()) member.timeline.sent_at[static_cast<std::size_t>(seq)] = monotonic_s();
  const auto sent = member.session->send(message_text({static_cast<int>(index), seq}));
  member.tally.sending(sent.id, seq);
  if (sent.accepted) {
    member.tally.accepted(sent.id);
    if (chaos()) ++accepted_;
  } else {
    member.tally.refused();
  }
  return sent.accepted;
}

// Sends from this one thread go to the library in the order made: the
// client's first window and each message sent as another is resolved cannot
// come between one another.
void LoadRun::send_next(std::size_t index) {
  while (!ending_) {
    const auto seq = members_[index].tally.take_next();
    if (!seq || send(index, *seq)) return;
    resolved(index, Outcome::refused);
  }
}

void LoadRun::start_sending() {
  sending_from_ = Clock::now();
  cpu_from_ = own_cpu_time();
  if (settings_.service_pid) service_from_ = process_cpu_time(*settings_.service_pid);
  const int window = std::min(settings_.window, settings_.messages);
  for (std::size_t index = 0; index < members_.size(); ++index) {
    for (int i = 0; i < window; ++i) send_next(index);
  }
}

// A message resolved: a refused one is replaced by send_next's own loop,
// any other outcome frees a place in the window.
void LoadRun::resolved(std::size_t index, Outcome outcome) {
  // Counted before the message is resolved: once every message is,
  // delivered_ is final.
  if (outcome == Outcome::delivered) ++delivered_;
  if (++resolved_ == total_) drain_until_ = Clock::now() + drain_grace;
  if (outcome != Outcome::refused) send_next(index);
  check_complete();
}

void LoadRun::check_complete() {
  if (resolved_ < total_) return;
  if (received_ >= std::int64_t{settings_.clients - 1} * delivered_) end({});
}

// Chaos runs: each client in the channel sends its next message, at a pace
// that spreads its messages over the chaos.
void LoadRun::pace(Clock::time_point now) {
  if (now >= chaos_end_) return recover();
  if (now < next_pace_) return;
  for (std::size_t index = 0; index < members_.size() && !ending_; ++index) {
    int& seq = next_seq_[index];
    if (!members_[index].in_channel || seq >= settings_.messages) continue;
    if (!send(index, seq++)) chaos_settled(index, -1, Outcome::refused);
  }
  next_pace_ = now + std::chrono::duration_cast<microseconds>(settings_.chaos) / settings_.messages;
}

// Chaos runs, once the chaos is over: when every client is back in the
// channel, each sends its last message.
void LoadRun::recover() {
  if (finals_sent_ ||
      !std::all_of(members_.begin(), members_.end(), [](const Member& m) { return m.in_channel; }))
    return;
  finals_sent_ = true;
  for (std::size_t index = 0; index < members_.size() && !ending_; ++index) {
    if (!send(index, final_seq())) chaos_settled(index, final_seq(), Outcome::refused);
  }
}

void LoadRun::chaos_settled(std::size_t index, int seq, Outcome outcome) {
  if (outcome != Outcome::refused) ++settled_;
  if (seq == final_seq()) {
    if (outcome != Outcome::delivered) {
      return end("client " + std::to_string(index) + ": its last message, sent after the chaos, " +
                 "was not delivered");
    }
    ++finals_delivered_;
  }
  check_recovered();
}

void LoadRun::check_recovered() {
  const int clients = settings_.clients;
  if (finals_delivered_ == clients &&
      finals_received_ == std::int64_t{clients} * (clients - 1) && settled_ == accepted_)
    end({});
}

void LoadRun::end(std::string failure) {
  if (std::exchange(ending_, true)) return;
  ended_at_ = Clock::now();
  cpu_to_ = own_cpu_time();
  if (settings_.service_pid) service_to_ = process_cpu_time(*settings_.service_pid);
  failure_ = std::move(failure);
}

std::string LoadRun::progress() const {
  std::string text = "timed out after " + std::to_string(settings_.timeout.count()) + " s";
  if (chaos()) {
    const auto back = std::count_if(members_.begin(), members_.end(),
                                    [](const Member& member) { return member.in_channel; });
    const int clients = settings_.clients;
    return text + " with " + std::to_string(back) + " of " + std::to_string(clients) +
           " clients in the channel, " + std::to_string(finals_delivered_) + " of " +
           std::to_string(clients) + " last messages delivered and " +
           std::to_string(finals_received_) + " of " +
           std::to_string(std::int64_t{clients} * (clients - 1)) + " of their copies received, " +
           std::to_string(settled_) + " of " + std::to_string(accepted_) +
           " messages sent with an outcome";
  }
  if (joined_ < settings_.clients)
    return text + " with " + std::to_string(joined_) + " of " + std::to_string(settings_.clients) +
           " clients joined";
  return text + " with " + std::to_string(resolved_) + " of " + std::to_string(total_) +
         " messages resolved and " + std::to_string(received_) + " of " +
         std::to_string(std::int64_t{settings_.clients - 1} * delivered_) + " copies received";
}

}  // namespace

RunResult run_load(const RunSettings& settings) { return LoadRun(settings).run(); }

}  // namespace ezu::load
