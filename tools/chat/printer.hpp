#pragma once

// What ezu-chat prints: every event the session hands out and what the
// client itself does, as text for people or as one JSON object per line for
// programs (--json). The library's events come out as themselves, the
// session's own as the client's notices ({"host":...}). Lines are flushed
// one by one, so a program reading them sees each at once.
#include <nlohmann/json_fwd.hpp>

#include <ostream>
#include <string>

namespace ezu::chat {

// The text line(s) shown for one library event; empty for events that
// concern the host alone ("state", "send").
std::string readable_event(const char* name, const char* json);

class Printer {
 public:
  Printer(bool json, std::ostream& out, std::ostream& errors);

  // One event polled from the session, or replayed. A connection that ended
  // other than by closing the session is an error: on the error stream as
  // well; so is the reason a session gave up for.
  void on_event(const std::string& name, const std::string& payload);
  // A typed line was handed to the session under this id.
  void on_sending(const std::string& client_id, const std::string& text);
  // On the error stream always; as a notice as well with --json.
  void on_error(const std::string& message);
  // The player asked to leave: the connection is being closed.
  void on_leaving();
  void on_exit();

 private:
  void on_library_event(const std::string& name, const std::string& payload);
  void on_reconnecting(const nlohmann::json& fields);
  void on_closed(const nlohmann::json& fields);
  void line(const std::string& text);

  bool json_;
  std::ostream& out_;
  std::ostream& errors_;
};

}  // namespace ezu::chat
