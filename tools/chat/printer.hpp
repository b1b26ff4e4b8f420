#pragma once

// What ezu-chat prints: every library event and what the host does, as text
// for people or as one JSON object per line for programs (--json). Lines
// are flushed one by one, so a program reading them sees each at once.
#include "session_observer.hpp"

#include <ostream>
#include <string>

namespace ezu::chat {

// The text line(s) shown for one library event; empty for events that
// concern the host alone ("state", "send").
std::string readable_event(const char* name, const char* json);

class Printer final : public host::SessionObserver {
 public:
  Printer(bool json, std::ostream& out, std::ostream& errors);

  void on_library_event(const char* name, const char* json) override;
  void on_connecting(const host::Url& url, int attempt) override;
  void on_connected() override;
  // An unclean end is an error: on the error stream as well.
  void on_closed(const std::string& reason) override;
  void on_reconnecting(std::chrono::milliseconds delay, const host::Ending& why) override;
  void on_rejoining(const std::string& channel, std::chrono::milliseconds delay) override;
  void on_sending(const std::string& client_id, const std::string& text) override;
  // On the error stream always; as a notice as well with --json.
  void on_error(const std::string& message) override;
  // The player asked to leave: the connection is being closed.
  void on_leaving();
  void on_exit();

 private:
  void line(const std::string& text);

  bool json_;
  std::ostream& out_;
  std::ostream& errors_;
};

}  // namespace ezu::chat
