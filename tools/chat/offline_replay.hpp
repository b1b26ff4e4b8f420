#pragma once

// --replay: a record of a session's library calls played against the library
// offline, printing the events the session handed out when it was recorded.
#include "printer.hpp"
#include "replay.hpp"

#include <istream>
#include <ostream>

namespace ezu::chat {

// The library's events as a session hands them out (host::acted_on_by_host),
// so that a replay prints what the recorded session printed.
class HandedOut final : public host::EventSink {
 public:
  explicit HandedOut(Printer& printer) : printer_(printer) {}
  void on_library_event(const char* name, const char* json) override;

 private:
  Printer& printer_;
};

// Mismatches and an unreadable record are reported as host::replay does.
host::ReplayOutcome replay(std::istream& record, Printer& printer, std::ostream& diagnostics);

}  // namespace ezu::chat
