/*
 * Reads a record line by line, repeats each call on a client it creates and destroys as the record
 * says, and compares the results. A differing result is counted and reported and the replay goes
 * on, but an unreadable line or a call out of order ends it with an error.
 */
#include "replay.hpp"

#include <memory>
#include <optional>

namespace ezu::host {
namespace {

// Makes the call and returns its result.
std::int64_t play(Client& client, const Call& call) {
  // A call without text passes a null pointer, which is how a recorded null frame reaches receive
  // again.
  const char* text = call.text ? call.text->c_str() : nullptr;
  switch (call.function) {
    case Function::connected:
      return client.connected(text, call.now) ? 1 : 0;
    case Function::receive:
      return client.receive(text) ? 1 : 0;
    case Function::join:
      return client.join(text, call.now) ? 1 : 0;
    case Function::send:
      return client.send(text, call.client_id.c_str(), call.now) ? 1 : 0;
    case Function::tick:
      client.tick(call.now);
      return 0;
    case Function::drain:
      return client.drain();
    case Function::disconnected:
      client.disconnected();
      return 0;
    // The replay loop handles these two itself, since they change whether a client exists.
    case Function::create:
    case Function::destroy:
      break;
  }
  return 0;
}

bool has_result(Function function) {
  return function != Function::tick && function != Function::disconnected;
}

}  // namespace

ReplayOutcome replay(std::istream& record, EventSink& sink, std::ostream& diagnostics) {
  ReplayOutcome outcome;
  std::unique_ptr<Client> client;
  std::string line;
  for (std::int64_t number = 1; std::getline(record, line); ++number) {
    // Blank lines are skipped yet still numbered, so reported numbers match the file.
    if (line.empty()) continue;
    std::string error;
    const std::optional<Call> call = parse_call(line, error);
    const auto fail = [&](const std::string& why) {
      outcome.error = "line " + std::to_string(number) + ": " + why;
      return outcome;
    };
    if (!call) return fail(error);
    if (call->function == Function::create) {
      if (client) return fail("a second client in one record");
      client = std::make_unique<Client>(call->mode, sink);
    } else if (!client) {
      return fail("a call without a client (before \"create\" or after \"destroy\")");
    } else if (call->function == Function::destroy) {
      // A later "create" is accepted again after this.
      client.reset();
    } else {
      const std::int64_t result = play(*client, *call);
      if (has_result(call->function) && result != call->result) {
        ++outcome.mismatches;
        diagnostics << "line " << number << ": result " << result << ", recorded "
                    << call->result << "\n";
      }
    }
    ++outcome.calls;
  }
  // The loop ends alike at end of file and on a read error; bad() tells them apart.
  if (record.bad()) outcome.error = "reading failed";
  return outcome;
}

}  // namespace ezu::host
