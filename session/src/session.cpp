#include "session.hpp"

#include "connection.hpp"
#include "ezu_chat.hpp"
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

bool not_ready(int state) {
  return state == EZU_STATE_DISCONNECTED || state == EZU_STATE_CONNECTING ||
         state == EZU_STATE_FAILED;
}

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
      client_(settings_.mode, *this, settings_.recorder.get()),
      policy_(settings_.backoff),
      join_policy_(settings_.backoff),
      tick_timer_(strand_),
      retry_timer_(strand_),
      join_timer_(strand_) {}

Session::~Session() = default;

void Session::configure(SessionSettings settings) {
  settings_ = std::move(settings);
  clock_ = ScaledClock(settings_.wait_ms, std::chrono::steady_clock::now());
  policy_ = ReconnectPolicy(settings_.backoff);
  join_policy_ = ReconnectPolicy(settings_.backoff);
}

void Session::start(std::function<void(int)> finished) {
  net::post(strand_, [self = shared_from_this(), finished = std::move(finished)]() mutable {
    self->finished_ = std::move(finished);
    self->schedule_tick();
    self->connect();
  });
}

void Session::quit() {
  net::post(strand_, [self = shared_from_this()] { self->do_quit(); });
}

void Session::pause() {
  net::post(strand_, [self = shared_from_this()] { self->do_pause(); });
}

void Session::resume() {
  net::post(strand_, [self = shared_from_this()] { self->do_resume(); });
}

void Session::set_token(std::string token) {
  const std::lock_guard lock(client_mutex_);
  settings_.token = std::move(token);
}

bool Session::send_now(const char* text, const char* client_id) {
  const std::lock_guard lock(client_mutex_);
  const bool accepted = client_.send(text, client_id, now());
  client_.drain();
  return accepted;
}

bool Session::join_now(const char* channel) {
  bool accepted = false;
  bool joining = false;
  {
    const std::lock_guard lock(client_mutex_);
    // Before the client is ready the library would refuse the join: it is
    // made once the client is ready. Otherwise the channel becomes the one to
    // rejoin only if the library accepted it.
    if (not_ready(state_)) {
      settings_.channel = channel;
      return true;
    }
    accepted = client_.join(channel, now());
    client_.drain();
    if (accepted) settings_.channel = channel;
    joining = state_ == EZU_STATE_JOINING;
  }
  // A retry of an earlier failed join is no longer wanted.
  if (joining)
    net::post(strand_, [self = shared_from_this()] { self->join_timer_.cancel(); });
  return accepted;
}

std::string Session::channel() {
  const std::lock_guard lock(client_mutex_);
  return settings_.channel;
}

// Runs inside a library call (holding the client's mutex), or in queue mode
// inside the drain that follows every call: it only reports and schedules,
// and calls the library no further (see client.hpp).
void Session::on_library_event(const char* name, const char* json) {
  observer_.on_library_event(name, json);
  const bool on_strand = strand_.running_in_this_thread();
  if (std::strcmp(name, "send") == 0) {
    if (on_strand) {
      write_outgoing();
      if (connection_) connection_->write(json);
    } else {
      outgoing_.emplace_back(json);
      net::post(strand_, [self = shared_from_this()] {
        const std::lock_guard lock(self->client_mutex_);
        self->write_outgoing();
      });
    }
  } else if (std::strcmp(name, "state") == 0) {
    const ezu::detail::library_string state(ezu_json_string(json, "state"));
    const int value = state ? std::atoi(state.get()) : state_;
    // Calls off the strand (join, send) never end a join or fail the client:
    // only what the strand does needs its timers.
    if (on_strand) on_state(value);
    state_ = value;
  } else if (!on_strand) {
    // The refusals of the game's own calls concern those calls alone.
  } else if (std::strcmp(name, "error") == 0) {
    note_refusal(json);
  } else if (std::strcmp(name, "close") == 0) {
    // A "close" without a reason follows the "error" that gave it ("Connection
    // timed out."), which stays the reason.
    const ezu::detail::library_string reason(ezu_json_string(json, "error"));
    if (reason) refusal_ = reason.get();
    close_connection(EndCause::library);
  } else if (std::strcmp(name, "ready") == 0) {
    ready_at_ = std::chrono::steady_clock::now();
    net::post(strand_, [self = shared_from_this()] { self->rejoin(); });
  } else if (std::strcmp(name, "history") == 0) {
    join_policy_ = ReconnectPolicy(settings_.backoff);
  }
}

// The service's "error" frame in answer to the authentication means it
// refused the token: the only frame sent while connecting is the
// authentication.
void Session::note_refusal(const char* json) {
  const ezu::detail::library_string reason(ezu_json_string(json, "error"));
  refusal_ = reason ? reason.get() : "";
  const ezu::detail::library_string type(ezu_json_string(json, "type"));
  const bool from_service = type && std::strcmp(type.get(), "error") == 0;
  if (from_service && state_ == EZU_STATE_CONNECTING && receiving_) {
    net::post(strand_, [self = shared_from_this(), reason = refusal_] {
      self->give_up({EndCause::token_refused, "the service refused the token: " + reason});
    });
  }
}

void Session::on_state(int state) {
  const int before = state_;
  // A client that failed is done with this connection, "close" or not (an
  // encrypted history fails it without one). Failing on a frame received
  // means the service offers no chat this client can read.
  if (state == EZU_STATE_FAILED) {
    close_connection(EndCause::library);
    if (receiving_)
      net::post(strand_, [self = shared_from_this()] {
        self->give_up({EndCause::encryption,
                       "the service offers no chat this client can read: " + self->refusal_});
      });
  }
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
  observer_.on_connecting(settings_.url, ++attempt_);
  const std::weak_ptr<Session> weak = weak_from_this();
  Connection::Handlers handlers;
  handlers.opened = [weak] {
    if (auto self = weak.lock()) self->on_opened();
  };
  handlers.received = [weak](const std::string& frame, bool binary) {
    if (auto self = weak.lock()) self->on_frame(frame, binary);
  };
  handlers.ended = [weak](const Ending& ending, bool /*clean*/) {
    if (auto self = weak.lock()) self->on_ended(ending);
  };
  connection_ = Connection::open(strand_, settings_.url, settings_.tls, settings_.lookup,
                                 settings_.limits, settings_.route, std::move(handlers));
}

void Session::on_opened() {
  observer_.on_connected();
  const std::lock_guard lock(client_mutex_);
  told_connected_ = client_.connected(settings_.token.c_str(), now());
  client_.drain();
  // The library said why in an "error" event; another try would fare the same.
  if (!told_connected_) {
    net::post(strand_, [self = shared_from_this()] {
      self->give_up({EndCause::token_refused, "the library refused the token"});
    });
  }
}

void Session::on_frame(const std::string& frame, bool binary) {
  // Frames are text. A binary one, or one holding a NUL byte (which cannot
  // be passed as a C string without being cut short), goes to the library as
  // a null frame, which it reports as invalid.
  const bool c_string = !binary && frame.find('\0') == std::string::npos;
  const std::lock_guard lock(client_mutex_);
  receiving_ = true;
  client_.receive(c_string ? frame.c_str() : nullptr);
  client_.drain();
  receiving_ = false;
}

void Session::on_ended(const Ending& ending) {
  connection_.reset();
  Ending why = std::exchange(closing_, std::nullopt).value_or(ending);
  if (why.cause == EndCause::library)
    why.message = "the library closed the connection: " + refusal_;
  join_timer_.cancel();
  {
    const std::lock_guard lock(client_mutex_);
    // Frames of this connection not yet written are lost with it: the
    // library reports their messages as of unknown delivery.
    outgoing_.clear();
    if (std::exchange(told_connected_, false)) {
      // ezu_disconnected discards what is still queued: hand it out first.
      client_.drain();
      client_.disconnected();
      client_.drain();
    }
  }
  const auto ready_at = std::exchange(ready_at_, std::nullopt);
  if (ready_at) attempt_ = 0;
  if (quitting_) return finish();
  if (std::exchange(resume_when_ended_, false)) return connect();
  if (paused_) return observer_.on_paused();
  const auto delay = policy_.after_end(ready_at, std::chrono::steady_clock::now(), random_fraction());
  observer_.on_reconnecting(delay, why);
  retry_timer_.expires_after(delay);
  retry_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error && !self->quitting_ && !self->paused_) self->connect();
  });
}

void Session::rejoin() {
  const std::lock_guard lock(client_mutex_);
  join_kept_channel();
}

void Session::retry_join() {
  const std::lock_guard lock(client_mutex_);
  // Unless the player joined meanwhile, or the connection was lost.
  if (state_ == EZU_STATE_READY) join_kept_channel();
}

// Called holding the client's mutex.
void Session::join_kept_channel() {
  if (told_connected_ && !settings_.channel.empty() && !quitting_) {
    client_.join(settings_.channel.c_str(), now());
    client_.drain();
  }
}

void Session::close_connection(EndCause cause) {
  if (!connection_ || closing_) return;
  closing_ = Ending{cause, "closed"};
  connection_->close();
}

// Called holding the client's mutex.
void Session::write_outgoing() {
  if (outgoing_.empty()) return;
  for (auto& frame : outgoing_)
    if (connection_) connection_->write(std::move(frame));
  outgoing_.clear();
}

void Session::schedule_tick() {
  tick_timer_.expires_after(tick_interval);
  tick_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error || self->done_) return;
    {
      const std::lock_guard lock(self->client_mutex_);
      self->client_.tick(self->now());
      self->client_.drain();
    }
    self->schedule_tick();
  });
}

void Session::do_pause() {
  if (quitting_ || paused_) return;
  paused_ = true;
  resume_when_ended_ = false;
  retry_timer_.cancel();
  join_timer_.cancel();
  if (!connection_) return observer_.on_paused();
  closing_ = Ending{EndCause::closed, "paused"};
  connection_->close();
}

void Session::do_resume() {
  if (quitting_ || !paused_) return;
  paused_ = false;
  policy_ = ReconnectPolicy(settings_.backoff);
  attempt_ = 0;
  // A pause still closing its connection reconnects as soon as it has.
  if (connection_) {
    resume_when_ended_ = true;
    return;
  }
  connect();
}

void Session::do_quit() {
  if (quitting_) return;
  quitting_ = true;
  retry_timer_.cancel();
  join_timer_.cancel();
  if (connection_) {
    // Also when a close is under way: it ends in on_ended all the same.
    if (!closing_) closing_ = Ending{EndCause::closed, "closed"};
    connection_->close();
  } else {
    finish();
  }
}

void Session::give_up(Ending why) {
  if (quitting_) return;
  given_up_ = std::move(why);
  exit_code_ = 1;
  do_quit();
}

void Session::finish() {
  if (done_) return;
  done_ = true;
  tick_timer_.cancel();
  retry_timer_.cancel();
  join_timer_.cancel();
  {
    const std::lock_guard lock(client_mutex_);
    client_.drain();  // what ezu_disconnected raised, in queue mode
  }
  if (given_up_) observer_.on_given_up(*given_up_);
  if (finished_) std::exchange(finished_, nullptr)(exit_code_);
}

}  // namespace ezu::host
