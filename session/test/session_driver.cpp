// A game, scripted: drives one session through the C++ wrapper of the public
// API from commands on standard input, and prints what the session hands it.
// The end-to-end tests run it against the local chat service.
//
//   session_driver URL [THREADS]
//
// With THREADS, the session runs on a network of that many threads shared
// the way a load driver shares one among many sessions; otherwise on a thread
// of its own.
//
// Commands, one a line: "option NAME VALUE", "pair URL NAME", "start", "join CHANNEL",
// "send TEXT", "pause", "resume", "close", "stall MS" (stop polling for MS
// milliseconds, as a loading screen does), "quit" (destroys the session and
// exits 0). Output, one JSON object a line: {"event":NAME,"payload":{...}}
// for each event polled, and {"result":COMMAND,"value":0|1,...} for each
// command.
#include "ezu_chat_session.hpp"

#if defined(_WIN32)
#include <condition_variable>
#include <deque>
#include <mutex>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void result(const std::string& command, bool value, const std::string& extra = {}) {
  std::cout << "{\"result\":" << quoted(command) << ",\"value\":" << (value ? 1 : 0) << extra
            << "}" << std::endl;
}

// The rest of `line` after its first word.
std::string argument(const std::string& line) {
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string() : line.substr(space + 1);
}

bool run(ezu::session& chat, const std::string& line) {
  const std::string command = line.substr(0, line.find(' '));
  const std::string rest = argument(line);
  if (command == "option") {
    try {
      chat.set_option(rest.substr(0, rest.find(' ')), argument(rest));
      result(command, true);
    } catch (const ezu::session_error& e) {
      result(command, false, ",\"error\":" + quoted(e.what()));
    }
  } else if (command == "pair") {
    try {
      chat.pair(rest.substr(0, rest.find(' ')), argument(rest));
      result(command, true);
    } catch (const ezu::session_error& e) {
      result(command, false, ",\"error\":" + quoted(e.what()));
    }
  } else if (command == "start") {
    result(command, chat.start());
  } else if (command == "join") {
    result(command, chat.join(rest));
  } else if (command == "send") {
    const auto sent = chat.send(rest);
    result(command, sent.accepted, ",\"id\":" + quoted(sent.id));
  } else if (command == "pause") {
    result(command, chat.pause());
  } else if (command == "resume") {
    result(command, chat.resume());
  } else if (command == "close") {
    result(command, chat.close());
  } else if (command == "stall") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest)));
    result(command, true);
  } else if (command == "quit") {
    return false;
  } else {
    result(command, false, ",\"error\":\"unknown command\"");
  }
  return true;
}

#if defined(_WIN32)
// Under Wine a pipe from the host can be neither waited on nor peeked into,
// so a thread reads standard input and hands its lines over. It lives as
// long as the process: it may be blocked reading when the game quits.
struct InputLines {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> lines;
  bool ended = false;
};

InputLines& input_lines() {
  static InputLines* const input = [] {
    auto* shared = new InputLines;
    std::thread([shared] {
      std::string line;
      while (std::getline(std::cin, line)) {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->lines.push_back(line);
        shared->arrived.notify_one();
      }
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->ended = true;
      shared->arrived.notify_one();
    }).detach();
    return shared;
  }();
  return *input;
}

// A line from standard input if one comes within `wait`; false as well once
// it has ended, which `ended` then says.
bool next_line(std::string& line, std::chrono::milliseconds wait, bool& ended) {
  InputLines& input = input_lines();
  std::unique_lock<std::mutex> lock(input.mutex);
  input.arrived.wait_for(lock, wait, [&] { return !input.lines.empty() || input.ended; });
  ended = input.lines.empty() && input.ended;
  if (input.lines.empty()) return false;
  line = std::move(input.lines.front());
  input.lines.pop_front();
  return true;
}
#else
// A line from standard input if one is ready within `wait`, without blocking
// the frame longer than that; false as well once it has ended, which `ended`
// then says.
bool next_line(std::string& line, std::chrono::milliseconds wait, bool& ended) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  ended = false;
  if (std::cin.rdbuf()->in_avail() <= 0 && ::poll(&input, 1, static_cast<int>(wait.count())) <= 0)
    return false;
  ended = !std::getline(std::cin, line);
  return !ended;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: session_driver URL [THREADS]\n";
    return 2;
  }
  try {
    std::optional<ezu::session_network> network;
    if (argc == 3) network.emplace(std::stoi(argv[2]));
    ezu::session chat(argv[1], network ? &*network : nullptr);
    std::cout << "{\"created\":1}" << std::endl;
    for (;;) {
      while (const auto event = chat.poll())
        std::cout << "{\"event\":" << quoted(std::string(event->name))
                  << ",\"payload\":" << event->payload << "}" << std::endl;
      std::string line;
      bool ended = false;
      if (next_line(line, std::chrono::milliseconds(10), ended) && !run(chat, line)) return 0;
      if (ended) return 0;
    }
  } catch (const ezu::session_error& e) {
    std::cout << "{\"error\":" << quoted(e.what()) << "}" << std::endl;
    return 2;
  }
}
