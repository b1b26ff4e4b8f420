// ezu-chat: a terminal chat client over WebSocket, and the worked example of
// hosting the ezu_chat library (see docs/hosting.md). It wires the pieces
// together: the command line, the output, standard input and one session.
#include "options.hpp"
#include "pairing.hpp"
#include "printer.hpp"
#include "replay.hpp"
#include "session.hpp"
#include "stdin_lines.hpp"
#include "tls.hpp"
#include "token_file.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace net = boost::asio;
using ezu::chat::Options;
using ezu::chat::Printer;
using ezu::chat::StdinLines;

int replay(const Options& options, Printer& printer) {
  std::ifstream record(options.replay_file, std::ios::binary);
  if (!record) throw std::runtime_error("cannot read " + options.replay_file);
  const auto outcome = ezu::host::replay(record, printer, std::cerr);
  if (!outcome.error.empty())
    throw std::runtime_error("replay of " + options.replay_file + ": " + outcome.error);
  if (outcome.mismatches > 0)
    throw std::runtime_error("replay of " + options.replay_file + ": " +
                             std::to_string(outcome.mismatches) +
                             " results differ from the record");
  return 0;
}

// What the player can do: type lines, end the input, interrupt. Lives on the
// io_context's thread, like the session it drives; until pairing has given a
// token there is no session yet.
class Player {
 public:
  Player(net::io_context& io, Printer& printer, net::signal_set& signals)
      : io_(io), printer_(printer), signals_(signals) {}

  void started(std::shared_ptr<ezu::host::Session> session) { session_ = std::move(session); }

  // A message, "/join CHANNEL" or "/quit".
  void typed(std::string line) {
    if (line.find('\0') != std::string::npos)
      return printer_.on_error("a line holding a NUL byte is not sent");
    if (line == "/quit") return leave();
    if (!session_) return printer_.on_error("not connected yet: the line is not sent");
    if (line == "/join" || line.rfind("/join ", 0) == 0) {
      session_->join(line.size() > 6 ? line.substr(6) : std::string());
    } else {
      session_->send(std::move(line));
    }
  }

  // /quit or the end of input: the session closes within its close limit;
  // while pairing there is nothing to close yet.
  void leave() {
    if (std::exchange(leaving_, true)) return;
    printer_.on_leaving();
    if (session_) return session_->quit();
    io_.stop();
  }

  // The first interrupt leaves as /quit does; a second one, or one while
  // pairing, exits at once.
  void watch_signals() {
    signals_.async_wait([this](boost::system::error_code error, int) {
      if (error) return;
      if (session_ && ++interrupts_ == 1) {
        leave();
        return watch_signals();
      }
      printer_.on_error(session_ ? "interrupted again: exiting at once"
                                 : "interrupted while pairing");
      exit_code = 1;
      io_.stop();
    });
  }

  int exit_code = 0;

 private:
  net::io_context& io_;
  Printer& printer_;
  net::signal_set& signals_;
  std::shared_ptr<ezu::host::Session> session_;
  bool leaving_ = false;
  int interrupts_ = 0;
};

// Standard input's thread hands each line over to the io_context's.
StdinLines::Handlers typing_into(net::io_context& io, Player& player, Printer& printer) {
  StdinLines::Handlers handlers;
  handlers.line = [&io, &player](std::string line) {
    net::post(io, [&player, line = std::move(line)]() mutable { player.typed(std::move(line)); });
  };
  handlers.too_long = [&io, &printer] {
    net::post(io, [&printer] {
      printer.on_error("an input line over " + std::to_string(StdinLines::longest_line) +
                       " bytes is not sent");
    });
  };
  handlers.end = [&io, &player] { net::post(io, [&player] { player.leave(); }); };
  return handlers;
}

std::string token_of(const Options& options) {
  return options.token_file.empty() ? options.token
                                    : ezu::chat::read_token_file(options.token_file);
}

int chat(const Options& options, Printer& printer) {
  // Declared before the io_context: pending handlers may hold the session,
  // whose client records its last call when destroyed.
  std::shared_ptr<ezu::host::Recorder> recorder;
  if (!options.record_file.empty()) {
    std::string error;
    recorder = ezu::host::Recorder::create(options.record_file, error);
    if (!recorder) throw std::runtime_error(error);
  }
  const std::string token = options.pair_url ? std::string() : token_of(options);
  ezu::host::TlsContext tls;
  if (options.url->tls() || (options.pair_url && options.pair_url->tls()))
    tls = ezu::host::make_tls_context(options.ca_file);

  net::io_context io;
  net::signal_set signals(io, SIGINT, SIGTERM);
  Player player(io, printer, signals);
  const auto start = [&](std::string session_token) {
    ezu::host::SessionSettings settings;
    settings.url = *options.url;
    settings.token = std::move(session_token);
    settings.channel = options.channel;
    settings.mode = options.queue ? ezu::host::Delivery::queue : ezu::host::Delivery::callback;
    settings.wait_ms = options.wait_ms;
    settings.backoff = {std::chrono::milliseconds(options.backoff_min_ms),
                        std::chrono::milliseconds(options.backoff_max_ms)};
    settings.tls = tls;
    settings.recorder = recorder;
    settings.limits.close = std::chrono::milliseconds(options.close_ms);
    auto session = ezu::host::Session::create(io, std::move(settings), printer);
    session->start([&](int code) {
      player.exit_code = code;
      signals.cancel();
    });
    player.started(std::move(session));
  };
  player.watch_signals();
  const StdinLines input(typing_into(io, player, printer));

  if (options.pair_url) {
    ezu::host::pair(net::make_strand(io), *options.pair_url, options.pair_name, options.channel,
                    ezu::host::Route{}, tls, nullptr, [&](ezu::host::PairingResult result) {
                      if (!result.error.empty()) {
                        printer.on_error(result.error);
                        player.exit_code = 1;
                        signals.cancel();
                        return;
                      }
                      start(std::move(result.token));
                    });
  } else {
    start(token);
  }
  io.run();
  return player.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the client while it closes.
  std::signal(SIGPIPE, SIG_IGN);
  const char* environment_token = std::getenv(ezu::chat::token_variable);
  const auto command_line = ezu::chat::parse_command_line(
      std::vector<std::string>(argv + 1, argv + argc),
      environment_token ? std::optional<std::string>(environment_token) : std::nullopt);
  if (command_line.help) {
    std::cout << ezu::chat::usage();
    return 0;
  }
  if (!command_line.options) {
    std::cerr << "ezu-chat: " << command_line.error << "\n\n" << ezu::chat::usage();
    return 2;
  }
  const Options& options = *command_line.options;
  Printer printer(options.json, std::cout, std::cerr);
  int exit_code = 1;
  try {
    exit_code = options.replay_file.empty() ? chat(options, printer) : replay(options, printer);
  } catch (const std::exception& e) {
    printer.on_error(e.what());
  }
  printer.on_exit();
  return exit_code;
}
