#include "offline_replay.hpp"

#include <cstring>

namespace ezu::chat {

void HandedOut::on_library_event(const char* name, const char* json) {
  if (std::strcmp(name, "send") != 0 && std::strcmp(name, "close") != 0)
    printer_.on_event(name, json);
}

host::ReplayOutcome replay(std::istream& record, Printer& printer, std::ostream& diagnostics) {
  HandedOut sink(printer);
  return host::replay(record, sink, diagnostics);
}

}  // namespace ezu::chat
