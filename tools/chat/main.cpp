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

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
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

// Hands each typed line to the session: a message, "/join CHANNEL" or "/quit".
// Runs on the input thread; the session and the printer take the work over
// on the io_context's thread.
StdinLines::Handlers typing_into(ezu::host::Session& session, net::io_context& io,
                                 Printer& printer) {
  StdinLines::Handlers handlers;
  handlers.line = [&session, &io, &printer](std::string line) {
    if (line.find('\0') != std::string::npos) {
      net::post(io, [&printer] { printer.on_error("a line holding a NUL byte is not sent"); });
    } else if (line == "/quit") {
      session.quit();
    } else if (line == "/join" || line.rfind("/join ", 0) == 0) {
      session.join(line.size() > 6 ? line.substr(6) : std::string());
    } else {
      session.send(std::move(line));
    }
  };
  handlers.too_long = [&io, &printer] {
    net::post(io, [&printer] {
      printer.on_error("an input line over " + std::to_string(StdinLines::longest_line) +
                       " bytes is not sent");
    });
  };
  handlers.end = [&session] { session.quit(); };
  return handlers;
}

int chat(const Options& options, Printer& printer) {
  // Declared before the io_context: pending handlers may hold the session,
  // whose client records its last call when destroyed.
  std::unique_ptr<ezu::host::Recorder> recorder;
  if (!options.record_file.empty()) {
    std::string error;
    recorder = ezu::host::Recorder::create(options.record_file, error);
    if (!recorder) throw std::runtime_error(error);
  }
  std::shared_ptr<net::ssl::context> tls;
  if (options.url->tls() || (options.pair_url && options.pair_url->tls()))
    tls = ezu::host::make_tls_context(options.ca_file);

  net::io_context io;
  net::signal_set signals(io, SIGINT, SIGTERM);
  std::shared_ptr<ezu::host::Session> session;
  std::unique_ptr<StdinLines> input;
  int exit_code = 0;

  const auto start = [&](std::string token) {
    ezu::host::SessionSettings settings;
    settings.url = *options.url;
    settings.token = std::move(token);
    settings.channel = options.channel;
    settings.mode = options.queue ? ezu::host::Delivery::queue : ezu::host::Delivery::callback;
    settings.wait_ms = options.wait_ms;
    settings.backoff = {std::chrono::milliseconds(options.backoff_min_ms),
                        std::chrono::milliseconds(options.backoff_max_ms)};
    settings.tls = tls;
    settings.recorder = recorder.get();
    session = ezu::host::Session::create(io, std::move(settings), printer);
    session->start([&](int code) {
      exit_code = code;
      signals.cancel();
    });
    input = std::make_unique<StdinLines>(typing_into(*session, io, printer));
  };

  signals.async_wait([&](boost::system::error_code error, int) {
    if (error) return;
    if (session) {
      session->quit();
    } else {
      printer.on_error("interrupted while pairing");
      exit_code = 1;
      io.stop();  // nothing to close yet
    }
  });

  if (options.pair_url) {
    ezu::host::pair(net::make_strand(io), *options.pair_url, options.pair_name, options.channel,
                    tls, [&](ezu::host::PairingResult result) {
                      if (!result.error.empty()) {
                        printer.on_error(result.error);
                        exit_code = 1;
                        signals.cancel();
                        return;
                      }
                      start(std::move(result.token));
                    });
  } else {
    start(options.token);
  }
  io.run();
  input.reset();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the client while it closes.
  std::signal(SIGPIPE, SIG_IGN);
  const auto command_line =
      ezu::chat::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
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
