#include "session.hpp"

#include "connection.hpp"
#include "library_string.hpp"
#include "random.hpp"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ezu::host {
namespace {

namespace net = boost::asio;

// The library's deadlines are checked no more often than this.
constexpr std::chrono::milliseconds tick_interval{50};

}  // namespace

std::shared_ptr<Session> Session::create(net::io_context& io, SessionSettings settings,
                                         SessionObserver& observer) {
  return std::make_shared<Session>(io, std::move(settings), observer);
}

Session::Session(net::io_context& io, SessionSettings settings, SessionObserver& observer)
    : strand_(net::make_strand(io)),
      settings_(std::move(settings)),
      observer_(observer),
      clock_(settings_.wait_ms, std::chrono::steady_clock::now()),
      client_(settings_.mode, *this, settings_.recorder),
      policy_(settings_.backoff),
      join_policy_(settings_.backoff),
      tick_timer_(strand_),
      retry_timer_(strand_),
      join_timer_(strand_) {}

Session::~Session() = default;

void Session::start(std::function<void(int)> finished) {
  net::post(strand_, [self = shared_from_this(), finished = std::move(finished)]() mutable {
    self->finished_ = std::move(finished);
    self->schedule_tick();
    self->connect();
  });
}

void Session::send(std::string text) {
  net::post(strand_, [self = shared_from_this(), text = std::move(text)] { self->do_send(text); });
}

void Session::send(std::vector<std::string> texts) {
  net::post(strand_, [self = shared_from_this(), texts = std::move(texts)] {
    for (const auto& text : texts) self->do_send(text);
  });
}

void Session::join(std::string channel) {
  net::post(strand_, [self = shared_from_this(), channel = std::move(channel)]() mutable {
    self->do_join(std::move(channel));
  });
}

void Session::quit() {
  net::post(strand_, [self = shared_from_this()] { self->do_quit(); });
}

// Runs inside a library call, or in queue mode inside the drain that follows
// every call: it only reports and schedules, and calls the library no
// further (see client.hpp).
void Session::on_library_event(const char* name, const char* json) {
  observer_.on_event(name, json);
  if (std::strcmp(name, "send") == 0) {
    if (connection_) connection_->write(json);
  } else if (std::strcmp(name, "close") == 0) {
    close_connection();
  } else if (std::strcmp(name, "state") == 0) {
    const LibraryString state(ezu_json_string(json, "state"));
    on_state(state ? std::atoi(state.get()) : state_);
  } else if (std::strcmp(name, "ready") == 0) {
    ready_at_ = std::chrono::steady_clock::now();
    net::post(strand_, [self = shared_from_this()] { self->rejoin(); });
  } else if (std::strcmp(name, "history") == 0) {
    join_policy_ = ReconnectPolicy(settings_.backoff);
  }
}

void Session::on_state(int state) {
  const int before = std::exchange(state_, state);
  // A client that failed is done with this connection, "close" or not (an
  // encrypted history fails it without one).
  if (state == EZU_STATE_FAILED) close_connection();
  // A join that timed out or was answered with an error leaves the client
  // ready in no channel: it would stay there until the next reconnect.
  if (before != EZU_STATE_JOINING || state != EZU_STATE_READY || quitting_ ||
      settings_.channel.empty())
    return;
  const auto delay =
      join_policy_.after_end(std::nullopt, std::chrono::steady_clock::now(), random_fraction());
  observer_.on_rejoining(settings_.channel, delay);
  join_timer_.expires_after(delay);
  join_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error) self->retry_join();
  });
}

void Session::connect() {
  observer_.on_connecting(settings_.url);
  const std::weak_ptr<Session> weak = weak_from_this();
  Connection::Handlers handlers;
  handlers.opened = [weak] {
    if (auto self = weak.lock()) self->on_opened();
  };
  handlers.received = [weak](const std::string& frame, bool binary) {
    if (auto self = weak.lock()) self->on_frame(frame, binary);
  };
  handlers.ended = [weak](const std::string& reason, bool clean) {
    if (auto self = weak.lock()) self->on_ended(reason, clean);
  };
  connection_ = Connection::open(strand_, settings_.url, settings_.tls, settings_.lookup,
                                 settings_.limits, std::move(handlers));
}

void Session::on_opened() {
  observer_.on_connected();
  told_connected_ = client_.connected(settings_.token.c_str(), now());
  client_.drain();
  if (!told_connected_) {
    // The library said why in an "error" event; another try would fare the same.
    fail("the library refused the token");
  }
}

void Session::on_frame(const std::string& frame, bool binary) {
  // Frames are text. A binary one, or one holding a NUL byte (which cannot
  // be passed as a C string without being cut short), goes to the library as
  // a null frame, which it reports as invalid.
  const bool c_string = !binary && frame.find('\0') == std::string::npos;
  client_.receive(c_string ? frame.c_str() : nullptr);
  client_.drain();
}

void Session::on_ended(const std::string& reason, bool clean) {
  connection_.reset();
  closing_ = false;
  join_timer_.cancel();
  observer_.on_closed(clean ? clean_close : reason);
  if (std::exchange(told_connected_, false)) {
    // ezu_disconnected discards what is still queued: hand it out first.
    client_.drain();
    client_.disconnected();
    client_.drain();
  }
  const auto ready_at = std::exchange(ready_at_, std::nullopt);
  if (quitting_) return finish();
  const auto delay = policy_.after_end(ready_at, std::chrono::steady_clock::now(), random_fraction());
  observer_.on_reconnecting(delay);
  retry_timer_.expires_after(delay);
  retry_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error && !self->quitting_) self->connect();
  });
}

void Session::rejoin() {
  if (told_connected_ && !settings_.channel.empty() && !quitting_) {
    client_.join(settings_.channel.c_str(), now());
    client_.drain();
  }
}

void Session::retry_join() {
  // Unless the player joined meanwhile, or the connection was lost.
  if (state_ == EZU_STATE_READY) rejoin();
}

void Session::close_connection() {
  if (!connection_ || closing_) return;
  closing_ = true;
  connection_->close();
}

void Session::schedule_tick() {
  tick_timer_.expires_after(tick_interval);
  tick_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error || self->done_) return;
    self->client_.tick(self->now());
    self->client_.drain();
    self->schedule_tick();
  });
}

void Session::do_send(const std::string& text) {
  if (quitting_) return;
  const std::string client_id = random_uuid();
  observer_.on_sending(client_id, text);
  const bool accepted = client_.send(text.c_str(), client_id.c_str(), now());
  client_.drain();
  observer_.on_sent(client_id, accepted);
}

void Session::do_join(std::string channel) {
  if (quitting_) return;
  // Before the client is ready the library refuses the join; it is made
  // once the client is ready. Otherwise the channel becomes the one to
  // rejoin only if the library accepted it.
  const bool not_ready_yet = state_ == EZU_STATE_DISCONNECTED || state_ == EZU_STATE_CONNECTING ||
                             state_ == EZU_STATE_FAILED;
  const bool accepted = client_.join(channel.c_str(), now());
  client_.drain();
  if (accepted || not_ready_yet) settings_.channel = std::move(channel);
  if (state_ == EZU_STATE_JOINING) join_timer_.cancel();
}

void Session::do_quit() {
  if (quitting_) return;
  quitting_ = true;
  retry_timer_.cancel();
  join_timer_.cancel();
  if (connection_) {
    // Also when a close is under way: it ends in on_ended all the same.
    closing_ = true;
    connection_->close();
  } else {
    finish();
  }
}

void Session::fail(const std::string& message) {
  observer_.on_error(message);
  exit_code_ = 1;
  do_quit();
}

void Session::finish() {
  if (done_) return;
  done_ = true;
  tick_timer_.cancel();
  retry_timer_.cancel();
  join_timer_.cancel();
  client_.drain();  // what ezu_disconnected raised, in queue mode
  if (finished_) std::exchange(finished_, nullptr)(exit_code_);
}

}  // namespace ezu::host
