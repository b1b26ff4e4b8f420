/*
 * Plays a recorded session through host::replay, letting the printer see only events that
 * host::acted_on_by_host does not claim.
 */
#include "offline_replay.hpp"

namespace ezu::chat {

void HandedOut::on_library_event(const char* name, const char* json) {
  if (!host::acted_on_by_host(name)) printer_.on_event(name, json);
}

host::ReplayOutcome replay(std::istream& record, Printer& printer, std::ostream& diagnostics) {
  HandedOut sink(printer);
  return host::replay(record, sink, diagnostics);
}

}  // namespace ezu::chat
