// ezu-chat: a terminal chat client over WebSocket, an ordinary user of the
// session library (ezu_chat_session.hpp) as a game is: it sets the session's
// options, starts it, and runs a frame loop on the main thread that polls
// every event, prints it and hands over what the player typed.
#include "ezu_chat_session.hpp"
#include "offline_replay.hpp"
#include "options.hpp"
#include "printer.hpp"
#include "stdin_lines.hpp"
#include "token_file.hpp"
#include "typed_input.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using ezu::chat::Options;
using ezu::chat::Printer;
using ezu::chat::StdinLines;
using ezu::chat::Typed;
using ezu::chat::TypedInput;

// The longest a frame waits for typed input before polling again.
constexpr std::chrono::milliseconds frame{10};

// SIGINT and SIGTERM, counted by the handler and seen by the frame loop.
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void count_interrupt(int /*signal*/) { interrupts.fetch_add(1); }

void watch_interrupts() {
  struct sigaction action {};
  action.sa_handler = count_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int replay(const Options& options, Printer& printer) {
  std::ifstream record(options.replay_file, std::ios::binary);
  if (!record) throw std::runtime_error("cannot read " + options.replay_file);
  const auto outcome = ezu::chat::replay(record, printer, std::cerr);
  if (!outcome.error.empty())
    throw std::runtime_error("replay of " + options.replay_file + ": " + outcome.error);
  if (outcome.mismatches > 0)
    throw std::runtime_error("replay of " + options.replay_file + ": " +
                             std::to_string(outcome.mismatches) +
                             " results differ from the record");
  return 0;
}

std::string token_of(const Options& options) {
  return options.token_file.empty() ? options.token
                                    : ezu::chat::read_token_file(options.token_file);
}

// A session with the options of the command line, its channel kept joined.
// Throws ezu::session_error for an option the session refuses.
ezu::session configured_session(const Options& options) {
  ezu::session session(options.url->text());
  session.set_option("user_agent", "ezu-chat");
  // The delivery mode before the record: each makes the client anew, and a
  // record holds one client.
  if (options.queue) session.set_option("delivery", "queue");
  if (!options.record_file.empty()) session.set_option("record_file", options.record_file);
  session.set_option("library_wait_ms", std::to_string(options.wait_ms));
  session.set_option("backoff_min_ms", std::to_string(options.backoff_min_ms));
  session.set_option("backoff_max_ms", std::to_string(options.backoff_max_ms));
  session.set_option("close_timeout_ms", std::to_string(options.close_ms));
  const bool tls = options.url->tls() || (options.pair_url && options.pair_url->tls());
  if (tls && !options.ca_file.empty()) session.set_option("ca_file", options.ca_file);
  if (!options.pair_url) session.set_option("token", token_of(options));
  if (!options.channel.empty()) session.join(options.channel);
  return session;
}

// The player at the terminal and the session, on the main thread: the frame
// loop polls the session, prints, and acts on what was typed and on
// interrupts, until the session has closed (or, while pairing, at once).
class Player {
 public:
  Player(const Options& options, Printer& printer)
      : options_(options), printer_(printer), session_(configured_session(options)) {}

  int run(TypedInput& input) {
    if (options_.pair_url) {
      session_.pair(options_.pair_url->text(), options_.pair_name);
    } else {
      start();
    }
    while (!done_) {
      poll_events();
      if (done_) break;
      for (const auto& typed : input.take(frame)) take(typed);
      notice_interrupts();
    }
    return exit_code_;
  }

 private:
  void start() {
    if (session_.start()) {
      started_ = true;
    } else {
      finish(1, "the connection cannot be started: the system's certificate authorities "
                "cannot be loaded");
    }
  }

  void finish(int exit_code, const std::string& error = {}) {
    if (!error.empty()) printer_.on_error(error);
    exit_code_ = exit_code;
    done_ = true;
  }

  void poll_events() {
    while (!done_) {
      const auto event = session_.poll();
      if (!event) return;
      const std::string name(event->name);
      const std::string payload(event->payload);
      printer_.on_event(name, payload);
      if (name == "paired") {
        start();
      } else if (name == "pairing-failed") {
        finish(1);
      } else if (name == "closed") {
        // Closed by the player, or given up: the printer said why.
        finish(ezu::json_string(payload, "reason") == "closed" ? 0 : 1);
      }
    }
  }

  void take(const Typed& typed) {
    switch (typed.kind) {
      case Typed::Kind::line:
        return typed_line(typed.line);
      case Typed::Kind::too_long:
        return printer_.on_error("an input line over " + std::to_string(StdinLines::longest_line) +
                                 " bytes is not sent");
      case Typed::Kind::end:
        return leave();
    }
  }

  // A message, "/join CHANNEL" or "/quit".
  void typed_line(const std::string& line) {
    if (leaving_) return;
    if (line.find('\0') != std::string::npos)
      return printer_.on_error("a line holding a NUL byte is not sent");
    if (line == "/quit") return leave();
    if (!started_) return printer_.on_error("not connected yet: the line is not sent");
    if (line == "/join" || line.rfind("/join ", 0) == 0) {
      session_.join(line.size() > 6 ? line.substr(6) : std::string());
      return;
    }
    const auto sent = session_.send(line);
    printer_.on_sending(sent.id, line);
  }

  // /quit, the end of input or an interrupt: the session closes within its
  // close limit and says "closed"; while pairing there is nothing to close.
  void leave() {
    if (std::exchange(leaving_, true)) return;
    printer_.on_leaving();
    if (!started_) return finish(0);
    session_.close();
  }

  // The first interrupt leaves as /quit does; a second one, or one while
  // pairing, exits at once.
  void notice_interrupts() {
    const int count = interrupts.load();
    if (count == interrupts_seen_) return;
    interrupts_seen_ = count;
    if (started_ && count == 1) return leave();
    finish(1, started_ ? "interrupted again: exiting at once" : "interrupted while pairing");
  }

  const Options& options_;
  Printer& printer_;
  ezu::session session_;
  bool started_ = false;
  bool leaving_ = false;
  bool done_ = false;
  int exit_code_ = 0;
  int interrupts_seen_ = 0;
};

// Standard input's thread hands everything over to the frame loop.
StdinLines::Handlers typing_into(TypedInput& input) {
  StdinLines::Handlers handlers;
  handlers.line = [&input](std::string line) {
    input.push({Typed::Kind::line, std::move(line)});
  };
  handlers.too_long = [&input] { input.push({Typed::Kind::too_long, {}}); };
  handlers.end = [&input] { input.push({Typed::Kind::end, {}}); };
  return handlers;
}

int chat(const Options& options, Printer& printer) {
  Player player(options, printer);
  TypedInput input;
  const StdinLines reading(typing_into(input));
  return player.run(input);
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
    if (options.replay_file.empty()) {
      watch_interrupts();
      exit_code = chat(options, printer);
    } else {
      exit_code = replay(options, printer);
    }
  } catch (const std::exception& e) {
    printer.on_error(e.what());
  }
  printer.on_exit();
  return exit_code;
}
