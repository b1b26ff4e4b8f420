/*
 * Reports a chat session either as readable lines or as one JSON object per line, as json_
 * selects. Library events enter through on_library_event, which wraps the payload in JSON or asks
 * readable_event for a text and prints nothing if that is empty. The host's own notices are built
 * as ordered JSON objects or short phrases, and both kinds go out through line(). Errors and
 * unclean closes go to the error stream in either mode, and JSON mode repeats them as notices on
 * the normal output.
 */
#include "printer.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

namespace ezu::chat {
namespace {

using nlohmann::json;

// A notice's members in the order written, "host" first.
using Notice = nlohmann::ordered_json;

// An indent of -1 keeps the notice on one line. Invalid UTF-8 is replaced, where the default
// handler would throw, for instance on a typed line in another encoding.
std::string dump(const Notice& notice) {
  return notice.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Text from the network, made safe for a terminal: control characters
// (escape sequences, line breaks) are shown, not obeyed.
std::string printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would be escaped as control
    // characters; the cast lets UTF-8 letters through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      // An escape takes four characters and the terminator, as in \x1b for ESC, so eight bytes are
      // enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

std::string in_seconds(std::chrono::milliseconds delay) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", static_cast<double>(delay.count()) / 1000.0);
  return seconds;
}

// A member that is missing or not a string gives an empty text, which callers treat as absent and
// replace with a fallback where they need one.
std::string member(const json& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? printable(it->get<std::string>()) : std::string();
}

std::string in_channel(const json& payload) { return "[" + member(payload, "channelId") + "] "; }

std::string chat_line(const json& message) {
  const std::string name = member(message, "name");
  return in_channel(message) + (name.empty() ? "?" : name) + ": " + member(message, "text");
}

// The dump escapes control characters below 0x20 but leaves DEL as it is, so printable() still has
// work to do.
std::string compact(const json& payload) {
  return printable(payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A "send" payload as printed: the auth frame's token is not shown, since
// output is often kept or shared (the record keeps it: it must, to replay).
std::string shown_frame(const char* payload) {
  // With exceptions off, a text that does not parse gives a discarded value. That is no object, so
  // the payload comes back unchanged, as does a frame without a token.
  json frame = json::parse(payload, nullptr, false);
  const auto token = frame.is_object() ? frame.find("gameToken") : frame.end();
  if (token == frame.end()) return payload;
  *token = "[redacted]";
  return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// An empty result means that nothing is to be printed. The order matters: silent events leave
// first, then payloads that are no objects, so the branches below can look up members freely.
std::string readable_event(const char* name, const char* text) {
  const json payload = json::parse(text, nullptr, false);
  std::string event = name;
  if (event == "state" || event == "send") return {};
  if (!payload.is_object()) return printable(event) + ": " + printable(text);
  if (event == "message") return chat_line(payload);
  if (event == "history") {
    std::string earlier;
    int count = 0;
    const auto messages = payload.find("messages");
    if (messages != payload.end() && messages->is_array())
      for (const auto& message : *messages)
        if (message.is_object()) {
          // Each message brings its own leading line break, so the whole history is one text.
          // Breaks inside a message are already shown as \n and cannot forge a further line.
          earlier += "\n" + chat_line(message);
          ++count;
        }
    std::string joined = in_channel(payload) + "joined";
    if (count == 0) return joined;
    // Only entries that are objects were counted, so number and noun fit the lines shown: "joined,
    // 1 earlier message:" but "joined, 2 earlier messages:".
    const char* noun = count == 1 ? " earlier message:" : " earlier messages:";
    return joined + ", " + std::to_string(count) + noun + earlier;
  }
  if (event == "enter") return in_channel(payload) + member(payload, "name") + " joined";
  if (event == "exit") return in_channel(payload) + member(payload, "name") + " left";
  if (event == "presence" || event == "edit" || event == "delete")
    return in_channel(payload) + event + ": " + compact(payload);
  if (event == "delivered") return "delivered";
  if (event == "rejected" || event == "delivery-unknown") {
    const std::string reason = member(payload, "error");
    // Without a reason the event's name stands in, as in "not delivered: rejected".
    return "not delivered: " + (reason.empty() ? event : reason);
  }
  if (event == "error") {
    const std::string reason = member(payload, "error");
    return "error: " + (reason.empty() ? compact(payload) : reason);
  }
  if (event == "close") {
    const std::string reason = member(payload, "error");
    return reason.empty() ? "closing" : "closing: " + reason;
  }
  if (event == "ready" || event == "disconnected") return event;
  // A name not handled above is not one of the fixed words, so it is escaped like the payload.
  return printable(event) + ": " + compact(payload);
}

Printer::Printer(bool json, std::ostream& out, std::ostream& errors)
    : json_(json), out_(out), errors_(errors) {}

// Flushes every line, so that a program reading through a pipe sees it at once.
void Printer::line(const std::string& text) { out_ << text << '\n' << std::flush; }

void Printer::on_library_event(const char* name, const char* payload) {
  if (json_) {
    // The payload as the library gave it, byte for byte, but for a token.
    const std::string shown = std::strcmp(name, "send") == 0 ? shown_frame(payload) : payload;
    // The payload is inserted as raw JSON, not as a quoted string:
    // {"event":"state","payload":{"state":1}}. Only the name needs quoting, which dump() does.
    line(R"({"event":)" + dump(Notice(name)) + R"(,"payload":)" + shown + "}");
  } else if (std::string text = readable_event(name, payload); !text.empty()) {
    line(text);
  }
}

void Printer::on_connecting(const host::Url& url, int /*attempt*/) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object; one
  // element of another shape would turn it into an array.
  line(json_ ? dump({{"host", "connecting"}, {"url", url.text()}}) : "connecting to " + url.text());
}

void Printer::on_connected() { line(json_ ? dump({{"host", "connected"}}) : "connected"); }

void Printer::on_closed(const std::string& reason) {
  if (json_) line(dump({{"host", "closed"}, {"reason", reason}}));
  // An unclean close is reported on the error stream in both modes, besides the JSON notice; a
  // clean one gives a plain line in text mode only.
  if (reason != host::clean_close) {
    errors_ << "ezu-chat: connection closed: " << reason << '\n' << std::flush;
  } else if (!json_) {
    line("connection closed");
  }
}

// JSON carries the exact delay and a code for the cause, while text rounds to tenths: 1234 ms is
// printed as 1.2 s.
void Printer::on_reconnecting(std::chrono::milliseconds delay, const host::Ending& why) {
  if (json_)
    return line(dump({{"host", "reconnecting"},
                      {"delay_ms", delay.count()},
                      {"reason", host::code_of(why.cause)}}));
  line("reconnecting in " + in_seconds(delay));
}

void Printer::on_rejoining(const std::string& channel, std::chrono::milliseconds delay) {
  if (json_)
    return line(dump({{"host", "rejoining"}, {"channel", channel}, {"delay_ms", delay.count()}}));
  line("not in a channel: joining [" + printable(channel) + "] again in " + in_seconds(delay));
}

// Silent in text mode, as the library's "send" events are, so a typed line is not echoed.
void Printer::on_sending(const std::string& client_id, const std::string& text) {
  if (json_) line(dump({{"host", "sending"}, {"clientId", client_id}, {"text", text}}));
}

void Printer::on_error(const std::string& message) {
  errors_ << "ezu-chat: " << message << '\n' << std::flush;
  if (json_) line(dump({{"host", "error"}, {"error", message}}));
}

void Printer::on_leaving() { line(json_ ? dump({{"host", "leaving"}}) : "leaving"); }

// Called by main after the chat or replay has returned or thrown, so this notice closes the JSON
// output on failure too.
void Printer::on_exit() {
  if (json_) line(dump({{"host", "exit"}}));
}

}  // namespace ezu::chat
