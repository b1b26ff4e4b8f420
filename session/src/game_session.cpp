#include "game_session.hpp"

#include "pairing.hpp"
#include "random.hpp"
#include "tls.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace ezu::session {
namespace {

using nlohmann::json;

std::string text_of(const json& payload) {
  // Messages come from the system (errors) and may not be UTF-8.
  return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The host session's observer: turns what it reports into the game's events.
// Held by the host session for as long as it lives, which on a shared network
// may be after the handle is gone.
class Relay final : public host::SessionObserver {
 public:
  Relay(std::size_t limit, std::size_t bytes) : events(limit, bytes) {}

  void on_library_event(const char* name, const char* payload) override {
    if (host::acted_on_by_host(name)) return;
    events.push({name, payload});
  }
  void on_connecting(const host::Url& url, int attempt) override {
    events.push({"connecting", text_of({{"url", url.text()}, {"attempt", attempt}})});
  }
  void on_connected() override { events.push({"connected", text_of({{"url", service_url}})}); }
  void on_reconnecting(std::chrono::milliseconds delay, const host::Ending& why) override {
    events.push({"reconnecting", text_of({{"delayMs", delay.count()},
                                          {"reason", host::code_of(why.cause)},
                                          {"message", why.message}})});
  }
  void on_rejoining(const std::string& channel, std::chrono::milliseconds delay) override {
    events.push({"rejoining", text_of({{"channelId", channel}, {"delayMs", delay.count()}})});
  }
  void on_paused() override { events.push({"paused", "{}"}); }
  void on_given_up(const host::Ending& why) override {
    given_up = true;
    closed(why);
  }

  void closed(const host::Ending& why) {
    events.push({"closed", text_of({{"reason", host::code_of(why.cause)},
                                    {"message", why.message}})});
  }

  // On the network's thread. The token waits here for the game's thread,
  // which takes it before it can poll "paired".
  void paired(host::PairingResult result) {
    if (!result.error.empty()) {
      events.push({"pairing-failed", text_of({{"message", result.error}})});
      return;
    }
    {
      const std::lock_guard lock(token_mutex_);
      token_ = std::move(result.token);
    }
    events.push({"paired", "{}"});
  }
  std::optional<std::string> take_token() {
    const std::lock_guard lock(token_mutex_);
    return std::exchange(token_, std::nullopt);
  }

  EventBuffer events;
  std::string service_url;
  // Set on the network's thread when the session gave up; read by the game's.
  std::atomic<bool> given_up{false};
  std::atomic<bool> finished{false};

 private:
  std::mutex token_mutex_;
  std::optional<std::string> token_;
};

GameSession::GameSession(host::Url url, Network* shared)
    : options_(default_options(std::move(url))),
      own_network_(shared ? nullptr : std::make_unique<Network>(1)),
      network_(shared ? *shared : *own_network_),
      relay_(std::make_shared<Relay>(options_.event_limit, options_.event_bytes)) {
  relay_->service_url = options_.settings.url.text();
  session_ = make_session();
}

GameSession::~GameSession() {
  try {
    session_->quit();
  } catch (const std::exception&) {
    // Out of memory: the connection is dropped below, or by its timers.
  }
  session_.reset();
  // With a thread of its own, stopping it drops the connection at once and
  // releases everything the session's handlers held.
  own_network_.reset();
}

std::shared_ptr<host::Session> GameSession::make_session() {
  auto session = host::Session::create(network_.io(), options_.settings, *relay_);
  session->keep_alive(relay_);
  made_mode_ = options_.settings.mode;
  made_recorder_ = options_.settings.recorder.get();
  return session;
}

// Before start, the settings are replaced whole: the channel joined so far
// goes with them.
void GameSession::configure() {
  options_.settings.channel = session_->channel();
  if (options_.settings.mode != made_mode_ || options_.settings.recorder.get() != made_recorder_) {
    session_ = make_session();
  } else {
    session_->configure(options_.settings);
  }
}

std::string GameSession::set_option(const std::string& name, const std::string& value) {
  if (started_ && !applies_when_started(name))
    return name + ": set before ezu_session_start; only token, event_limit and event_bytes "
                  "can change later";
  std::string error = session::set_option(options_, name, value);
  if (!error.empty()) return error;
  if (name == "token") session_->set_token(value);
  relay_->events.set_limits(options_.event_limit, options_.event_bytes);
  if (!started_) configure();
  return {};
}

bool GameSession::start() {
  if (started_ || options_.settings.token.empty()) return false;
  if (options_.settings.url.tls() && !options_.settings.tls) {
    try {
      options_.settings.tls = host::make_tls_context({});
    } catch (const std::exception&) {
      return false;
    }
    configure();
  }
  started_ = true;
  start_session();
  return true;
}

void GameSession::start_session() {
  const std::weak_ptr<Relay> weak = relay_;
  session_->start([weak](int exit_code) {
    const auto relay = weak.lock();
    if (!relay) return;
    if (exit_code == 0) relay->closed({host::EndCause::closed, "closed by the game"});
    relay->finished = true;
  });
}

std::string GameSession::pair(const char* service_url, const char* player_name) {
  std::string error;
  auto service = host::parse_url(service_url, "http https", error);
  if (!service) return error;
  host::Route route = options_.settings.route;
  if (options_.system_proxy) {
    error = host::use_system_proxy(route, *service);
    if (!error.empty()) return error;
  }
  auto tls = options_.settings.tls;
  if (service->tls() && !tls) tls = host::make_tls_context({});
  const std::weak_ptr<Relay> weak = relay_;
  host::pair(boost::asio::make_strand(network_.io()), *service, player_name, session_->channel(),
             route, tls, nullptr, [weak](host::PairingResult result) {
               if (const auto relay = weak.lock()) relay->paired(std::move(result));
             });
  return {};
}

bool GameSession::poll(const char** name, const char** json) {
  if (auto token = relay_->take_token()) set_option("token", *token);
  if (!relay_->events.pop(polled_)) return false;
  *name = polled_.name.c_str();
  *json = polled_.json.c_str();
  return true;
}

bool GameSession::join(const char* channel) {
  if (closing_) return false;
  return session_->join_now(channel);
}

bool GameSession::send(const char* text, const char* client_id, char* id_out) {
  const std::string id = client_id ? std::string(client_id) : host::random_uuid();
  if (id_out) {
    const std::size_t length = std::min<std::size_t>(id.size(), 36);
    std::memcpy(id_out, id.data(), length);
    id_out[length] = '\0';
  }
  if (closing_) return false;
  return session_->send_now(text, id.c_str());
}

bool GameSession::pause() {
  if (!started_ || paused_ || closing_ || relay_->finished) return false;
  paused_ = true;
  session_->pause();
  return true;
}

// After giving up, the host session has ended: a new one, with the token the
// game may have handed over since, takes over the channel.
bool GameSession::resume() {
  if (!started_ || closing_) return false;
  if (relay_->given_up && relay_->finished) {
    relay_->given_up = false;
    relay_->finished = false;
    options_.settings.channel = session_->channel();
    session_ = make_session();
    start_session();
    paused_ = false;
    return true;
  }
  if (!paused_) return false;
  paused_ = false;
  session_->resume();
  return true;
}

bool GameSession::close() {
  if (closing_ || relay_->finished) return false;
  closing_ = true;
  if (started_) {
    session_->quit();
  } else {
    relay_->closed({host::EndCause::closed, "closed by the game"});
  }
  return true;
}

}  // namespace ezu::session
