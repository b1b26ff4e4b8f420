#pragma once

// The accounting of a chaos run: what the clients saw, held against the
// service's own record of what it accepted, refused and relayed to whom
// (written by the local service's --record), since only the service knows
// who was in the channel when it relayed a message.
#include "tally.hpp"

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ezu::load {

// Times are seconds of the monotonic clock, which the service's record uses too.
struct Stay {
  double joined = 0;            // the channel's history arrived
  std::optional<double> ended;  // the connection ended; none: open at the end
};

// What one client did besides its tally: when it was in the channel and when
// it handed each message to ezu_send.
struct Timeline {
  std::vector<Stay> stays;
  std::vector<std::optional<double>> sent_at;  // per seq
};

struct ServiceRecord {
  struct Relay {
    std::string from;
    std::string text;
    std::vector<std::string> to;
  };
  std::vector<Relay> accepted;                 // in the order the service relayed them
  std::vector<std::string> rejected_texts_of;  // "from\ntext" of each refused message
  std::map<std::string, std::int64_t> faults;  // injected, by kind
  std::optional<double> chaos_over;
  std::int64_t unreadable = 0;  // lines that are not what the service writes
};

ServiceRecord read_service_record(std::istream& in);

// The name the run's client `index` has at the service.
std::string client_name(int index);

struct ChaosCounts {
  std::int64_t sent = 0;  // accepted by ezu_send
  std::int64_t refused = 0;
  std::int64_t delivered = 0;
  std::int64_t rejected = 0;
  std::int64_t unknown = 0;
  std::int64_t service_accepted = 0;
  std::int64_t service_rejected = 0;
  std::int64_t copies_relayed = 0;
  std::int64_t copies_received = 0;
  std::int64_t connections_lost = 0;
};

// Each count is a fault of the system under test; all are zero in a good run.
struct ChaosViolations {
  std::int64_t outcomes_missing = 0;   // sent, and no outcome
  std::int64_t outcomes_doubled = 0;   // a second outcome for a message
  std::int64_t outcomes_stray = 0;     // an outcome for a message never sent
  std::int64_t delivered_unrecorded = 0;  // "delivered", but the service never accepted it
  std::int64_t rejected_unrecorded = 0;   // "rejected", but the service never refused it
  std::int64_t copies_lost = 0;        // relayed to a client that never received it
  std::int64_t copies_duplicated = 0;  // received more than once
  std::int64_t copies_unexpected = 0;  // received, but never relayed to that client
  std::int64_t copies_out_of_order = 0;  // received in another order than relayed
  std::int64_t stayers_missed = 0;  // a delivered message not relayed to a client that
                                    // was in the channel from before it was sent to the end
  std::int64_t record_unreadable = 0;
  std::int64_t finals_before_calm = 0;  // a last message sent before the chaos was over

  std::vector<std::pair<const char*, std::int64_t>> named() const;
};

struct ChaosAccount {
  ChaosCounts counts;
  ChaosViolations violations;
};

// `messages` is the capacity of each tally, the final message included.
ChaosAccount account_chaos(const std::vector<ClientTally>& tallies,
                           const std::vector<Timeline>& timelines, const ServiceRecord& record,
                           int final_seq);

}  // namespace ezu::load
