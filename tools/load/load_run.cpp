#include "load_run.hpp"

#include "cpu_time.hpp"
#include "ezu_chat.hpp"
#include "random.hpp"
#include "session.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace ezu::load {
namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How long receivers get after the last outcome. The service relays a message
// before it answers its sender, so a healthy run needs far less.
constexpr std::chrono::seconds drain_grace{10};
// Notices printed on stderr; the rest are only counted.
constexpr int most_notices = 20;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// The monotonic clock in seconds, as the service's record has it.
double monotonic_s() { return seconds(Clock::now().time_since_epoch()); }
double seconds(microseconds d) { return static_cast<double>(d.count()) / 1e6; }

class LoadRun;

// One client: its session, and the observer that keeps its tally and sends
// its next message whenever one is resolved. Called on the session's strand.
class Member final : public host::SessionObserver {
 public:
  Member(LoadRun& run, int index, ClientTally book)
      : tally(std::move(book)), run_(run), index_(index) {}

  void on_library_event(const char* name, const char* json) override;
  void on_sending(const std::string& client_id, const std::string& text) override;
  void on_sent(const std::string& client_id, bool accepted) override;
  void on_closed(const std::string& reason) override;
  void on_error(const std::string& message) override;

  std::shared_ptr<host::Session> session;
  ClientTally tally;
  Timeline timeline;                   // chaos runs; kept on the session's strand
  std::atomic<bool> in_channel{false};  // chaos runs: read by the run's pacing

 private:
  void settle(const char* json, Outcome outcome);
  void resolved(Outcome outcome);

  LoadRun& run_;
  int index_;
  bool joined_ = false;
};

class LoadRun {
 public:
  explicit LoadRun(const RunSettings& settings);
  // A session's timers need the io_context: the sessions go first. Those
  // still held by pending handlers go with the io_context, before the
  // members they report to.
  ~LoadRun() {
    for (auto& member : members_) member->session.reset();
  }
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  RunResult run();

  // Reports from the members, each on its own strand.
  void joined();
  void resolved(Outcome outcome);
  void received();
  void notice(int index, const std::string& text);
  bool ending() const { return ending_; }
  // Chaos runs: a message ezu_send took, the first outcome of one, and the
  // copies of the last messages.
  bool chaos() const { return settings_.chaos.count() > 0; }
  int final_seq() const { return settings_.messages; }
  void chaos_accepted() { ++accepted_; }
  void chaos_settled(int index, int seq, Outcome outcome);
  void final_received();

 private:
  void start_sending();
  void check_complete();
  void pace();
  void recover();
  void check_recovered();
  void end(std::string failure);
  std::string progress() const;
  void run_io();

  const RunSettings& settings_;
  const std::int64_t total_;  // messages of all clients
  const int first_batch_;
  // Declared before the io_context, whose pending handlers hold sessions
  // that report to the members.
  std::vector<std::unique_ptr<Member>> members_;
  net::io_context io_;
  host::Strand strand_;  // the run's own timers
  net::steady_timer deadline_;
  net::steady_timer drain_timer_;
  net::steady_timer pace_timer_;  // chaos runs
  Clock::time_point chaos_end_;
  std::vector<int> next_seq_;  // chaos runs, on the run's strand

  std::atomic<int> joined_{0};
  std::atomic<std::int64_t> resolved_{0};
  std::atomic<std::int64_t> delivered_{0};
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> accepted_{0};  // chaos runs
  std::atomic<std::int64_t> settled_{0};
  std::atomic<int> finals_delivered_{0};
  std::atomic<std::int64_t> finals_received_{0};
  std::atomic<bool> ending_{false};

  std::mutex notice_mutex_;
  int notices_ = 0;
  std::mutex failure_mutex_;
  std::string handler_failure_;

  // Each written once, on whichever thread gets there, and read after the run.
  Clock::time_point started_;
  std::optional<Clock::time_point> sending_from_;
  Clock::time_point ended_at_;
  microseconds cpu_from_{};
  microseconds cpu_to_{};
  std::optional<microseconds> service_from_;
  std::optional<microseconds> service_to_;
  std::string failure_;
};

void Member::on_library_event(const char* name, const char* json) {
  const std::string_view event(name);
  if (event == "message") {
    const ezu::detail::library_string text(ezu_json_string(json, "text"));
    const auto tag = text ? parse_message_text(text.get()) : std::nullopt;
    if (tally.received(tag)) {
      run_.received();
      if (run_.chaos() && tag->seq == run_.final_seq()) run_.final_received();
    }
  } else if (event == "send") {
    // Only a "msg" frame has a clientId.
    const ezu::detail::library_string id(ezu_json_string(json, "clientId"));
    if (id) {
      tally.accepted(id.get());
      if (run_.chaos()) run_.chaos_accepted();
    }
  } else if (event == "delivered") {
    settle(json, Outcome::delivered);
  } else if (event == "rejected") {
    settle(json, Outcome::rejected);
  } else if (event == "delivery-unknown") {
    settle(json, Outcome::unknown);
  } else if (event == "history") {
    if (!std::exchange(joined_, true)) run_.joined();
    if (run_.chaos() && !in_channel.exchange(true)) timeline.stays.push_back({monotonic_s(), {}});
  } else if (event == "error") {
    tally.error();
    run_.notice(index_, std::string("error ") + json);
  }
}

// A refused send is known by ezu_send's result: an "error" event may as well
// be a refused frame or a join that timed out.
void Member::on_sent(const std::string& /*client_id*/, bool accepted) {
  if (!accepted && tally.refused()) resolved(Outcome::refused);
}

void Member::on_sending(const std::string& client_id, const std::string& text) {
  const auto tag = parse_message_text(text);
  if (!tag) return;
  tally.sending(client_id, tag->seq);
  if (run_.chaos()) timeline.sent_at[static_cast<std::size_t>(tag->seq)] = monotonic_s();
}

void Member::on_closed(const std::string& reason) {
  if (run_.ending()) return;
  tally.connection_lost();
  if (run_.chaos() && in_channel.exchange(false)) timeline.stays.back().ended = monotonic_s();
  run_.notice(index_, "connection closed: " + reason);
}

void Member::on_error(const std::string& message) {
  tally.error();
  run_.notice(index_, message);
}

void Member::settle(const char* json, Outcome outcome) {
  const ezu::detail::library_string id(ezu_json_string(json, "clientId"));
  const std::string key = id ? id.get() : "";
  if (!tally.settle(key, outcome)) return;
  if (run_.chaos()) {
    run_.chaos_settled(index_, tally.seq_of(key).value_or(-1), outcome);
  } else {
    resolved(outcome);
  }
}

void Member::resolved(Outcome outcome) {
  if (run_.chaos()) return run_.chaos_settled(index_, -1, outcome);
  if (const auto seq = tally.take_next()) session->send(message_text({index_, *seq}));
  run_.resolved(outcome);
}

LoadRun::LoadRun(const RunSettings& settings)
    : settings_(settings),
      total_(std::int64_t{settings.clients} * settings.messages),
      first_batch_(std::min(settings.window, settings.messages)),
      strand_(net::make_strand(io_)),
      deadline_(strand_),
      drain_timer_(strand_),
      pace_timer_(strand_),
      next_seq_(static_cast<std::size_t>(settings.clients), 0) {
  // A chaos run's tallies have room for each client's last message.
  const int capacity = settings.messages + (chaos() ? 1 : 0);
  for (int i = 0; i < settings.clients; ++i) {
    members_.push_back(std::make_unique<Member>(
        *this, i, ClientTally(i, settings.clients, capacity, first_batch_)));
    if (!chaos()) continue;
    members_.back()->tally.keep_arrivals();
    members_.back()->timeline.sent_at.resize(static_cast<std::size_t>(capacity));
  }
}

RunResult LoadRun::run() {
  started_ = Clock::now();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    host::SessionSettings session;
    session.url = settings_.url;
    session.token = "load-" + std::to_string(i);
    session.channel = settings_.channel;
    session.mode = settings_.mode;
    session.wait_ms = settings_.wait_ms;
    session.tls = settings_.tls;
    members_[i]->session = host::Session::create(io_, std::move(session), *members_[i]);
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    members_[i]->session->start([this, i](int) {
      if (!ending_) end("client " + std::to_string(i) + " stopped before the end of the run");
    });
  }
  deadline_.expires_after(settings_.timeout);
  deadline_.async_wait([this](boost::system::error_code error) {
    if (!error) end(progress());
  });
  if (chaos()) {
    sending_from_ = started_;
    cpu_from_ = own_cpu_time();
    chaos_end_ = started_ + settings_.chaos;
    net::post(strand_, [this] { pace(); });
  }

  std::vector<std::thread> helpers;
  for (int i = 1; i < settings_.threads; ++i) helpers.emplace_back([this] { run_io(); });
  run_io();
  for (auto& helper : helpers) helper.join();
  if (!handler_failure_.empty()) throw std::runtime_error(handler_failure_);

  RunResult result;
  for (auto& member : members_) {
    result.tallies.push_back(std::move(member->tally));
    result.timelines.push_back(std::move(member->timeline));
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

void LoadRun::run_io() {
  try {
    io_.run();
  } catch (const std::exception& e) {
    const std::lock_guard<std::mutex> lock(failure_mutex_);
    if (handler_failure_.empty()) handler_failure_ = e.what();
    io_.stop();
  }
}

void LoadRun::joined() {
  if (++joined_ == settings_.clients && !chaos()) start_sending();
}

// Chaos runs: each client in the channel sends its next message, at a pace
// that spreads its messages over the chaos.
void LoadRun::pace() {
  if (ending_) return;
  const auto now = Clock::now();
  if (now >= chaos_end_) return recover();
  for (std::size_t index = 0; index < members_.size(); ++index) {
    int& seq = next_seq_[index];
    if (members_[index]->in_channel && seq < settings_.messages)
      members_[index]->session->send(message_text({static_cast<int>(index), seq++}));
  }
  pace_timer_.expires_at(now + std::chrono::duration_cast<microseconds>(settings_.chaos) /
                                   settings_.messages);
  pace_timer_.async_wait([this](boost::system::error_code error) {
    if (!error) pace();
  });
}

// Chaos runs, once the chaos is over: when every client is back in the
// channel, each sends its last message.
void LoadRun::recover() {
  if (ending_) return;
  const bool all_back = std::all_of(members_.begin(), members_.end(),
                                    [](const auto& member) { return member->in_channel.load(); });
  if (all_back) {
    for (std::size_t index = 0; index < members_.size(); ++index)
      members_[index]->session->send(message_text({static_cast<int>(index), final_seq()}));
    return;
  }
  pace_timer_.expires_after(std::chrono::milliseconds(100));
  pace_timer_.async_wait([this](boost::system::error_code error) {
    if (!error) recover();
  });
}

void LoadRun::chaos_settled(int index, int seq, Outcome outcome) {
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

void LoadRun::final_received() {
  ++finals_received_;
  check_recovered();
}

void LoadRun::check_recovered() {
  const int clients = settings_.clients;
  if (finals_delivered_ == clients &&
      finals_received_ == std::int64_t{clients} * (clients - 1) && settled_ == accepted_)
    end({});
}

void LoadRun::start_sending() {
  if (ending_) return;
  sending_from_ = Clock::now();
  cpu_from_ = own_cpu_time();
  if (settings_.service_pid) service_from_ = process_cpu_time(*settings_.service_pid);
  // Each client's first batch goes as one piece: the message it sends once
  // one of them is resolved is sent from its own strand, and must not come
  // between them.
  for (int index = 0; index < settings_.clients; ++index) {
    std::vector<std::string> batch;
    batch.reserve(static_cast<std::size_t>(first_batch_));
    for (int seq = 0; seq < first_batch_; ++seq) batch.push_back(message_text({index, seq}));
    members_[static_cast<std::size_t>(index)]->session->send(std::move(batch));
  }
}

void LoadRun::resolved(Outcome outcome) {
  // Counted before the message is resolved: once every message is,
  // delivered_ is final.
  if (outcome == Outcome::delivered) ++delivered_;
  if (++resolved_ == total_) {
    net::post(strand_, [this] {
      if (ending_) return;
      drain_timer_.expires_after(drain_grace);
      drain_timer_.async_wait([this](boost::system::error_code error) {
        if (!error) end({});
      });
    });
  }
  check_complete();
}

void LoadRun::received() {
  ++received_;
  check_complete();
}

void LoadRun::check_complete() {
  if (resolved_ < total_) return;
  if (received_ >= std::int64_t{settings_.clients - 1} * delivered_) end({});
}

void LoadRun::end(std::string failure) {
  if (ending_.exchange(true)) return;
  ended_at_ = Clock::now();
  cpu_to_ = own_cpu_time();
  if (settings_.service_pid) service_to_ = process_cpu_time(*settings_.service_pid);
  failure_ = std::move(failure);
  net::post(strand_, [this] {
    deadline_.cancel();
    drain_timer_.cancel();
    pace_timer_.cancel();
    for (auto& member : members_) member->session->quit();
  });
}

std::string LoadRun::progress() const {
  std::string text = "timed out after " + std::to_string(settings_.timeout.count()) + " s";
  if (chaos()) {
    const auto back = std::count_if(members_.begin(), members_.end(),
                                    [](const auto& member) { return member->in_channel.load(); });
    const int clients = settings_.clients;
    return text + " with " + std::to_string(back) + " of " + std::to_string(clients) +
           " clients in the channel, " + std::to_string(finals_delivered_) + " of " +
           std::to_string(clients) + " last messages delivered and " +
           std::to_string(finals_received_) + " of " +
           std::to_string(std::int64_t{clients} * (clients - 1)) + " of their copies received, " +
           std::to_string(settled_) + " of " + std::to_string(accepted_) +
           " messages sent with an outcome";
  }
  const int joined = joined_;
  if (joined < settings_.clients)
    return text + " with " + std::to_string(joined) + " of " + std::to_string(settings_.clients) +
           " clients joined";
  return text + " with " + std::to_string(resolved_) + " of " + std::to_string(total_) +
         " messages resolved and " + std::to_string(received_) + " of " +
         std::to_string(std::int64_t{settings_.clients - 1} * delivered_) + " copies received";
}

void LoadRun::notice(int index, const std::string& text) {
  const std::lock_guard<std::mutex> lock(notice_mutex_);
  if (notices_ > most_notices) return;
  if (notices_++ == most_notices) {
    std::cerr << "ezu-load: further notices are only counted\n";
  } else {
    std::cerr << "ezu-load: client " << index << ": " << text << '\n';
  }
}

}  // namespace

RunResult run_load(const RunSettings& settings) { return LoadRun(settings).run(); }

}  // namespace ezu::load
