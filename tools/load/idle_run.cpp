#include "idle_run.hpp"

#include "memory_use.hpp"
#include "notices.hpp"
#include "poll_all.hpp"

#include "ezu_chat_session.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ezu::load {
namespace {

using Clock = std::chrono::steady_clock;

// Idle sessions raise few events: a sweep over all of them every so often
// keeps up without spending the CPU whose absence the run is about.
constexpr auto sweep_pause = std::chrono::milliseconds(100);
// Sessions connecting at once: all of them at once would overrun the
// service's accept queue, and the retransmitted handshakes would outlast the
// open timeout, over and over.
constexpr int most_opening = 100;
// Sessions share channels this many to one, as a game's players meet in
// small rooms: each one joining tells everyone in its channel, which in one
// channel of all would be quadratic in the sessions, for the service too.
constexpr std::size_t per_channel = 10;

struct Held {
  std::unique_ptr<ezu::session> session;
  bool joined = false;
  bool closed = false;
};

class IdleRun {
 public:
  explicit IdleRun(const IdleSettings& settings) : settings_(settings) {}

  IdleResult run();

 private:
  void create_all();
  // Starts sessions while fewer than most_opening are on their way.
  void start_more();
  // Hands out every waiting event; true when any came.
  bool sweep();
  void on_event(std::size_t index, std::string_view name, std::string_view payload);
  void wait_until_joined(Clock::time_point deadline);
  void hold();
  void close_all();

  const IdleSettings& settings_;
  ezu::session_network* network_ = nullptr;
  IdleResult result_;
  std::vector<Held> held_;
  int started_ = 0;
  int closed_ = 0;
  Notices notices_{"session"};
  bool closing_ = false;  // "closed" events are due from now on
};

IdleResult IdleRun::run() {
  // Destroyed after the sessions, which run on it.
  ezu::session_network network(settings_.threads);
  network_ = &network;
  result_.rss_before_kb = resident_kb();
  const auto started = Clock::now();
  create_all();
  wait_until_joined(started + settings_.timeout);
  result_.join_s = std::chrono::duration<double>(Clock::now() - started).count();
  if (result_.failure.empty()) hold();
  result_.rss_joined_kb = resident_kb();
  close_all();
  held_.clear();
  return result_;
}

void IdleRun::create_all() {
  held_.resize(static_cast<std::size_t>(settings_.sessions));
  for (std::size_t i = 0; i < held_.size(); ++i) {
    auto session = std::make_unique<ezu::session>(settings_.url, network_);
    session->set_option("token", "idle-" + std::to_string(i));
    if (!settings_.ca_file.empty()) session->set_option("ca_file", settings_.ca_file);
    session->join(settings_.channel + "-" + std::to_string(i / per_channel));
    held_[i].session = std::move(session);
  }
}

void IdleRun::start_more() {
  while (started_ < settings_.sessions && started_ - result_.joined < most_opening) {
    if (!held_[static_cast<std::size_t>(started_)].session->start())
      throw std::runtime_error("session " + std::to_string(started_) + " did not start");
    ++started_;
  }
}

bool IdleRun::sweep() {
  return poll_all(held_, [this](std::size_t index, const ezu::session_event& event) {
    on_event(index, event.name, event.payload);
  });
}

void IdleRun::on_event(std::size_t index, std::string_view name, std::string_view payload) {
  Held& held = held_[index];
  if (name == "history" && !held.joined) {
    held.joined = true;
    ++result_.joined;
  } else if (name == "reconnecting") {
    ++result_.reconnects;
    notices_.add(index, std::string("reconnecting ").append(payload));
  } else if (name == "error") {
    notices_.add(index, std::string("error ").append(payload));
  } else if (name == "closed" && !held.closed) {
    held.closed = true;
    ++closed_;
    if (result_.failure.empty() && !closing_)
      result_.failure = "session " + std::to_string(index) + " closed: " + std::string(payload);
  }
}

void IdleRun::wait_until_joined(Clock::time_point deadline) {
  while (result_.joined < settings_.sessions && result_.failure.empty()) {
    if (Clock::now() >= deadline) {
      result_.failure = "timed out after " + std::to_string(settings_.timeout.count()) +
                        " s with " + std::to_string(result_.joined) + " of " +
                        std::to_string(settings_.sessions) + " sessions joined";
      return;
    }
    start_more();
    if (!sweep()) std::this_thread::sleep_for(sweep_pause);
  }
}

// Pings and the library's clock go on meanwhile; the game keeps polling.
void IdleRun::hold() {
  const auto until = Clock::now() + settings_.hold;
  while (Clock::now() < until && result_.failure.empty()) {
    if (!sweep()) std::this_thread::sleep_for(sweep_pause);
  }
}

// Each session ends with its close handshake, bounded by its close timeout.
void IdleRun::close_all() {
  closing_ = true;
  for (auto& held : held_) held.session->close();
  const auto deadline = Clock::now() + settings_.timeout;
  while (closed_ < started_ && Clock::now() < deadline) {
    if (!sweep()) std::this_thread::sleep_for(sweep_pause);
  }
}

}  // namespace

IdleResult run_idle(const IdleSettings& settings) { return IdleRun(settings).run(); }

std::string idle_line(const IdleSettings& settings, const IdleResult& result) {
  const long long grown_kb = result.rss_joined_kb - result.rss_before_kb;
  char per_session[32];
  std::snprintf(per_session, sizeof per_session, "%.0f",
                static_cast<double>(grown_kb) * 1024.0 / settings.sessions);
  char join_s[32];
  std::snprintf(join_s, sizeof join_s, "%.1f", result.join_s);
  return "idle_sessions=" + std::to_string(settings.sessions) +
         " joined=" + std::to_string(result.joined) + " threads=" +
         std::to_string(settings.threads) + " join_s=" + join_s +
         " reconnects=" + std::to_string(result.reconnects) +
         " rss_before_kb=" + std::to_string(result.rss_before_kb) +
         " rss_joined_kb=" + std::to_string(result.rss_joined_kb) +
         " bytes_per_session=" + per_session;
}

}  // namespace ezu::load
