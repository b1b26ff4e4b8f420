#include "floor_run.hpp"

#include "connection.hpp"
#include "cpu_time.hpp"
#include "message_text.hpp"
#include "random.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ezu::load {
namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

class Floor;

// One connection of the floor run, on its own strand.
class FloorClient {
 public:
  FloorClient(Floor& floor, int index) : floor_(floor), index_(index) {}

  void open(const host::Strand& strand, const RunSettings& settings, const host::Url& url,
            const host::TlsContext& tls);
  // Both safe from any strand.
  void start_sending();
  void close();
  // Before the io_context goes, with the connection's timers.
  void release() { connection_.reset(); }
  std::int64_t frames() const { return receipts_ + copies_; }

 private:
  void on_frame(const std::string& frame);
  void send_next();

  Floor& floor_;
  int index_;
  // Empty until `open`, which must come before `start_sending` and `close`, as both post to it.
  std::optional<host::Strand> strand_;
  const RunSettings* settings_ = nullptr;
  std::shared_ptr<host::Connection> connection_;
  bool joined_ = false;
  bool sending_ = false;
  int next_seq_ = 0;
  std::int64_t receipts_ = 0;
  std::int64_t copies_ = 0;
  bool done_ = false;
};

class Floor {
 public:
  explicit Floor(const RunSettings& settings)
      : settings_(settings),
        url_(parse(settings.url)),
        tls_(url_.tls() ? host::make_tls_context(settings.ca_file) : nullptr),
        strand_(net::make_strand(io_)),
        deadline_(strand_) {
    for (int i = 0; i < settings.clients; ++i)
      clients_.push_back(std::make_unique<FloorClient>(*this, i));
  }

  ~Floor() {
    for (auto& client : clients_) client->release();
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  FloorResult run() {
    for (auto& client : clients_) client->open(net::make_strand(io_), settings_, url_, tls_);
    deadline_.expires_after(settings_.timeout);
    deadline_.async_wait([this](boost::system::error_code error) {
      if (!error) end("timed out after " + std::to_string(settings_.timeout.count()) + " s");
    });
    std::vector<std::thread> helpers;
    for (int i = 1; i < settings_.threads; ++i) helpers.emplace_back([this] { io_.run(); });
    io_.run();
    for (auto& helper : helpers) helper.join();
    FloorResult result;
    for (const auto& client : clients_) result.figures.frames += client->frames();
    result.failure = failure_;
    if (sending_from_) {
      result.figures.wall_s = std::chrono::duration<double>(ended_at_ - *sending_from_).count();
      result.figures.cpu_s = static_cast<double>((cpu_to_ - cpu_from_).count()) / 1e6;
    }
    return result;
  }

  // Reports from the clients, each on its own strand.
  void joined() {
    // The atomic increment lets exactly one caller see the full count, so the start is taken once.
    if (++joined_ != settings_.clients) return;
    sending_from_ = Clock::now();
    cpu_from_ = own_cpu_time();
    for (auto& client : clients_) client->start_sending();
  }
  void done() {
    if (++done_ == settings_.clients) end({});
  }
  void lost(int index, const std::string& reason) {
    end("client " + std::to_string(index) + ": connection closed: " + reason);
  }

 private:
  void end(std::string failure) {
    // The first caller settles the result. Closing the clients can bring further reports of lost
    // connections, and these must not replace the failure or the end times.
    if (ending_.exchange(true)) return;
    ended_at_ = Clock::now();
    cpu_to_ = own_cpu_time();
    failure_ = std::move(failure);
    // A pending wait would keep the io_context running until the timeout; the cancel is posted
    // because the timer belongs to that strand.
    net::post(strand_, [this] { deadline_.cancel(); });
    for (auto& client : clients_) client->close();
  }

  // The driver's command line checked the URL.
  static host::Url parse(const std::string& text) {
    std::string error;
    auto url = host::parse_url(text, "ws wss", error);
    if (!url) throw std::invalid_argument(error);
    return *url;
  }

  const RunSettings& settings_;
  const host::Url url_;
  const host::TlsContext tls_;
  std::vector<std::unique_ptr<FloorClient>> clients_;
  net::io_context io_;
  host::Strand strand_;
  net::steady_timer deadline_;
  std::atomic<int> joined_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> ending_{false};
  // Each written once, on whichever thread gets there, and read after the run.
  std::optional<Clock::time_point> sending_from_;
  Clock::time_point ended_at_;
  std::chrono::microseconds cpu_from_{};
  std::chrono::microseconds cpu_to_{};
  std::string failure_;
};

void FloorClient::open(const host::Strand& strand, const RunSettings& settings,
                       const host::Url& url, const host::TlsContext& tls) {
  strand_ = strand;
  settings_ = &settings;
  host::Connection::Handlers handlers;
  handlers.opened = [this] {
    const std::string token = "floor-" + std::to_string(index_);
    connection_->write(nlohmann::json{{"type", "auth"}, {"gameToken", token}}.dump());
    connection_->write(nlohmann::json{{"type", "open"}, {"channelId", settings_->channel}}.dump());
  };
  handlers.received = [this](const std::string& frame, bool) { on_frame(frame); };
  handlers.ended = [this](const host::Ending& ending, bool) {
    if (!done_) floor_.lost(index_, ending.message);
  };
  connection_ = host::Connection::open(strand, url, tls, nullptr, {},
                                       host::Route{std::nullopt, "ezu-load"},
                                       std::move(handlers));
}

void FloorClient::start_sending() {
  net::post(*strand_, [this] {
    sending_ = true;
    // Fills the window; after that each receipt sends one more. With a window of 8 and 100
    // messages, 8 go out here and the other 92 follow receipts.
    for (int i = 0; i < std::min(settings_->window, settings_->messages); ++i) send_next();
  });
}

void FloorClient::close() {
  net::post(*strand_, [this] {
    if (connection_) connection_->close();
  });
}

// Only counts: a receipt frees a place in the window, anything else relayed
// in the channel is a copy.
void FloorClient::on_frame(const std::string& frame) {
  // Frames before the history are dropped uncounted, and so is the history itself, so `frames`
  // covers the sending phase alone.
  if (!joined_) {
    if (frame.find(R"("history")") == std::string::npos) return;
    joined_ = true;
    return floor_.joined();
  }
  if (frame.find(R"("message-accepted")") != std::string::npos) {
    ++receipts_;
    send_next();
  } else if (frame.find(R"("msg")") != std::string::npos) {
    ++copies_;
  }
  const std::int64_t messages = settings_->messages;
  // Each client expects a receipt per message of its own and a copy of everyone else's: 10 clients
  // with 100 messages each make 100 receipts and 900 copies. `done_` is set before the report, so
  // that the closing which may follow is not taken for a loss.
  if (!done_ && receipts_ == messages && copies_ >= (settings_->clients - 1) * messages) {
    done_ = true;
    floor_.done();
  }
}

void FloorClient::send_next() {
  // Receipts go on arriving after the last message has been sent, and those calls end here.
  if (!sending_ || next_seq_ == settings_->messages) return;
  const nlohmann::json frame{{"type", "msg"},
                             {"channelId", settings_->channel},
                             {"clientId", host::random_uuid()},
                             {"text", message_text({index_, next_seq_++})}};
  connection_->write(frame.dump());
}

}  // namespace

FloorResult run_floor(const RunSettings& settings) { return Floor(settings).run(); }

}  // namespace ezu::load
