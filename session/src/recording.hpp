#pragma once

// The record of a session: every call a host made on its client, with its
// arguments, clock value and result, one JSON object per line. Replayed
// against the library, a record reproduces the session's events exactly,
// offline. It holds the player's token: keep it as private as the token.
//
//   {"call":"create","mode":"callback"}          or "queue"
//   {"call":"connected","now":0,"result":1,"token":"..."}
//   {"call":"receive","frame":"{...}","result":1} frame null: ezu_receive(c, NULL)
//   {"call":"join","channel":"lobby","now":40,"result":1}
//   {"call":"send","clientId":"...","now":90,"result":1,"text":"gg"}
//   {"call":"tick","now":100}
//   {"call":"drain","events":3}                  ezu_poll_event until empty
//   {"call":"disconnected"}
//   {"call":"destroy"}
//
// A string that is not well-formed UTF-8 (a typed line can be anything) is
// written as {"hex":"..."} holding its bytes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ezu::host {

enum class Delivery { callback, queue };

enum class Function { create, connected, receive, join, send, tick, drain, disconnected, destroy };

struct Call {
  Function function = Function::create;
  Delivery mode = Delivery::callback;  // create
  // The token, frame, channel id or message text; no value for a null frame.
  std::optional<std::string> text;
  std::string client_id;   // send
  std::int64_t now = 0;    // connected, join, send, tick
  std::int64_t result = 0; // 1 or 0; for drain, the number of events handed out
};

std::string to_json_line(const Call& call);

// Reads one line of a record; on failure returns nothing and says why in `error`.
std::optional<Call> parse_call(std::string_view line, std::string& error);

// Appends calls to a record file, one flushed line each, so that a record
// survives the process being killed.
class Recorder {
 public:
  // Creates or truncates the file, readable by its owner only (it holds the
  // token). Returns null and says why in `error` when it cannot.
  static std::unique_ptr<Recorder> create(const std::string& path, std::string& error);

  void record(const Call& call);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  explicit Recorder(std::FILE* file) : file_(file) {}
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace ezu::host
