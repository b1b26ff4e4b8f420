/*
 * Turns named events with JSON payloads into printed lines. on_event words the session's own
 * events itself, prints nothing for "paired", and hands other names to on_library_event, which
 * wraps the payload as JSON or asks readable_event for text. The mode is fixed at construction,
 * and json_ then picks the form of a line. Payloads are parsed without exceptions and read through
 * text_of and number_of, so a malformed one gives empty text or zero instead of a throw. Failures
 * also go to the error stream, in both modes.
 */
#include "printer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>

namespace ezu::chat {
namespace {

using nlohmann::json;

// A notice's members in the order written, "host" first.
using Notice = nlohmann::ordered_json;

// The session's reason code of a connection the game closed itself.
constexpr const char* closed_by_the_player = "closed";

std::string dump(const Notice& notice) {
  // Indent -1 keeps a notice on one line. With the replace handler, invalid UTF-8 becomes U+FFFD;
  // the default handler would throw on it.
  return notice.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Text from the network, made safe for a terminal: control characters
// (escape sequences, line breaks) are shown, not obeyed.
std::string printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // the cast lets UTF-8 text through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      // An escape takes four characters and the terminator, as in \x1b, so eight bytes are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

// One decimal place: 1500 ms becomes "1.5 s".
std::string in_seconds(std::int64_t ms) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", static_cast<double>(ms) / 1000.0);
  return seconds;
}

// A string member as it is, or empty.
std::string text_of(const json& payload, const char* key) {
  // For a payload that is not an object, such as one that failed to parse, the iterator is end()
  // and the member counts as absent.
  const auto it = payload.is_object() ? payload.find(key) : payload.end();
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Zero stands for a missing member and also for one that is not an integer, such as 1.5 or "3".
std::int64_t number_of(const json& payload, const char* key) {
  const auto it = payload.is_object() ? payload.find(key) : payload.end();
  return it != payload.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string member(const json& payload, const char* key) {
  return printable(text_of(payload, key));
}

std::string in_channel(const json& payload) { return "[" + member(payload, "channelId") + "] "; }

std::string chat_line(const json& message) {
  const std::string name = member(message, "name");
  return in_channel(message) + (name.empty() ? "?" : name) + ": " + member(message, "text");
}

std::string compact(const json& payload) {
  // Dumping already escapes control characters below 0x20 but leaves 0x7f as it is, which
  // printable then catches.
  return printable(payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::string readable_event(const char* name, const char* text) {
  // With exceptions off, unreadable text gives a discarded value, which is not an object and so is
  // shown raw, though escaped, by the fallback below.
  const json payload = json::parse(text, nullptr, false);
  std::string event = name;
  // Tested before the fallbacks, because a "send" payload can be the auth frame and its token must
  // not reach the screen. The empty result tells on_library_event to print nothing.
  if (event == "state" || event == "send") return {};
  if (!payload.is_object()) return printable(event) + ": " + printable(text);
  if (event == "message") return chat_line(payload);
  if (event == "history") {
    std::string earlier;
    int count = 0;
    const auto messages = payload.find("messages");
    // Entries that are not objects are neither shown nor counted: a list of one message and the
    // number 3 reads "1 earlier message:".
    if (messages != payload.end() && messages->is_array())
      for (const auto& message : *messages)
        if (message.is_object()) {
          earlier += "\n" + chat_line(message);
          ++count;
        }
    std::string joined = in_channel(payload) + "joined";
    if (count == 0) return joined;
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
    // Without an error text the event's own name is the reason, as in "not delivered: rejected".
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
  // An event with no wording of its own is still shown, by name and payload, rather than lost.
  return printable(event) + ": " + compact(payload);
}

// The streams are held by reference, so they must outlive the printer.
Printer::Printer(bool json, std::ostream& out, std::ostream& errors)
    : json_(json), out_(out), errors_(errors) {}

void Printer::line(const std::string& text) { out_ << text << '\n' << std::flush; }

void Printer::on_event(const std::string& name, const std::string& payload) {
  const json fields = json::parse(payload, nullptr, false);
  if (name == "connecting") {
    const std::string url = text_of(fields, "url");
    // The JSON form takes the raw text, since dump escapes it; the readable form needs printable.
    line(json_ ? dump({{"host", "connecting"}, {"url", url}}) : "connecting to " + printable(url));
  } else if (name == "connected") {
    line(json_ ? dump({{"host", "connected"}}) : "connected");
  } else if (name == "reconnecting") {
    on_reconnecting(fields);
  } else if (name == "rejoining") {
    const std::string channel = text_of(fields, "channelId");
    const std::int64_t delay = number_of(fields, "delayMs");
    line(json_ ? dump({{"host", "rejoining"}, {"channel", channel}, {"delay_ms", delay}})
               : "not in a channel: joining [" + printable(channel) + "] again in " +
                     in_seconds(delay));
  } else if (name == "closed") {
    on_closed(fields);
  } else if (name == "paused") {
    line(json_ ? dump({{"host", "paused"}}) : "paused");
  } else if (name == "dropped") {
    const std::int64_t count = number_of(fields, "count");
    line(json_ ? dump({{"host", "dropped"}, {"count", count}})
               : std::to_string(count) + " events dropped: the output fell behind");
  } else if (name == "pairing-failed") {
    on_error(text_of(fields, "message"));
  } else if (name != "paired") {
    // Names not handled above are taken for library events, so a new session event needs a branch
    // of its own to come out as a notice.
    on_library_event(name, payload);
  }
}

// In JSON mode the payload is spliced in without parsing, so it must be one complete JSON value
// without line breaks, or the output is no longer one object per line.
void Printer::on_library_event(const std::string& name, const std::string& payload) {
  if (json_) {
    // The payload as the library gave it, byte for byte.
    line(R"({"event":)" + dump(Notice(name)) + R"(,"payload":)" + payload + "}");
  } else if (std::string text = readable_event(name.c_str(), payload.c_str()); !text.empty()) {
    line(text);
  }
}

// A connection ended, and another comes after the delay.
void Printer::on_reconnecting(const json& fields) {
  const std::string code = text_of(fields, "reason");
  const std::string message = text_of(fields, "message");
  errors_ << "ezu-chat: connection closed: " << message << '\n' << std::flush;
  const std::int64_t delay = number_of(fields, "delayMs");
  if (!json_) return line("reconnecting in " + in_seconds(delay));
  // Two notices for one event, and "reason" differs between them: the message in "closed", the
  // short code in "reconnecting".
  line(dump({{"host", "closed"}, {"reason", message}, {"code", code}}));
  line(dump({{"host", "reconnecting"}, {"delay_ms", delay}, {"reason", code}}));
}

// The session's last event: closed by the player, or given up, saying why.
void Printer::on_closed(const json& fields) {
  const std::string code = text_of(fields, "reason");
  // When the player closed the session, the code itself serves as the reason and the payload's
  // message is not used.
  const std::string message = code == closed_by_the_player ? code : text_of(fields, "message");
  // Comes before the closing line, so a program reads the "error" notice first and "closed" last.
  if (code != closed_by_the_player) on_error(message);
  line(json_ ? dump({{"host", "closed"}, {"reason", message}, {"code", code}})
             : std::string("connection closed"));
}

void Printer::on_sending(const std::string& client_id, const std::string& text) {
  // Typed text may hold invalid UTF-8, which dump replaces. Readable mode prints nothing here.
  if (json_) line(dump({{"host", "sending"}, {"clientId", client_id}, {"text", text}}));
}

void Printer::on_error(const std::string& message) {
  errors_ << "ezu-chat: " << message << '\n' << std::flush;
  if (json_) line(dump({{"host", "error"}, {"error", message}}));
}

void Printer::on_leaving() { line(json_ ? dump({{"host", "leaving"}}) : "leaving"); }

void Printer::on_exit() {
  if (json_) line(dump({{"host", "exit"}}));
}

}  // namespace ezu::chat
