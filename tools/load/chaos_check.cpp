/*
 * Reconciles the clients' tallies and timelines with the service's record, a stream of JSON lines.
 * Reading turns the stream into relays, refusals and fault counts, and the accounting then goes
 * over the result twice: once per sent message, to check its outcome against the record, and once
 * per receiver and sender pair, to compare the copies that arrived with those relayed. Both sides
 * meet on a pair of sender index and seq, taken from the service name and the tag inside the
 * message text. Entries that do not yield such a pair take no part in the matching.
 */
#include "chaos_check.hpp"

#include "message_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace ezu::load {
namespace {

using Key = std::pair<int, int>;  // sender, seq
constexpr std::string_view name_prefix = "load-";

std::size_t at(int value) { return static_cast<std::size_t>(value); }

std::optional<std::string> string_member(const nlohmann::json& line, const char* key) {
  const auto found = line.find(key);
  if (found == line.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Returns false for a line that lacks what its event needs, which the caller counts as unreadable.
// An event of another name is accepted and ignored.
bool read_line(const nlohmann::json& line, ServiceRecord& record) {
  const auto event = string_member(line, "event");
  if (!event) return false;
  if (*event == "accepted" || *event == "rejected") {
    const auto from = string_member(line, "from");
    const auto text = string_member(line, "text");
    if (!from || !text) return false;
    if (*event == "rejected") {
      record.rejected_texts_of.push_back(*from + '\n' + *text);
      return true;
    }
    const auto to = line.find("to");
    if (to == line.end() || !to->is_array()) return false;
    // Built aside and stored only after every name has been checked, so a line with a bad receiver
    // leaves no partial relay behind.
    ServiceRecord::Relay relay{*from, *text, {}};
    for (const auto& name : *to) {
      if (!name.is_string()) return false;
      relay.to.push_back(name.get<std::string>());
    }
    record.accepted.push_back(std::move(relay));
  } else if (*event == "fault") {
    const auto fault = string_member(line, "fault");
    if (!fault) return false;
    ++record.faults[*fault];
  } else if (*event == "chaos-over") {
    const auto t = line.find("t");
    if (t == line.end() || !t->is_number()) return false;
    record.chaos_over = t->get<double>();
  }
  return true;
}

// The client index behind a service name, or -1 when it is none of the run's.
int client_index(const std::string& name, std::size_t clients) {
  // With 10 clients, "load-7" gives 7, while "load-", "load-7x" and "load-10" all give -1: the
  // digits must run to the end of the name and the index must be below the client count.
  if (name.compare(0, name_prefix.size(), name_prefix) != 0) return -1;
  int index = -1;
  const char* first = name.data() + name_prefix.size();
  const char* last = name.data() + name.size();
  const auto [stop, status] = std::from_chars(first, last, index);
  if (status != std::errc() || stop != last || index < 0 || at(index) >= clients) return -1;
  return index;
}

// The name the service recorded and the client index inside the text must agree; otherwise the
// message is treated as none of the run's.
std::optional<Key> key_of(const std::string& from, const std::string& text, std::size_t clients) {
  const int sender = client_index(from, clients);
  const auto tag = parse_message_text(text);
  if (sender < 0 || !tag || tag->client != sender) return std::nullopt;
  return Key{sender, tag->seq};
}

// Whether the client was in the channel from before `sent` to the end of the run.
bool stayed_from(const Timeline& timeline, double sent) {
  // Only the last stay matters: an earlier one has ended, so a message sent during it could
  // rightly have missed the client.
  return !timeline.stays.empty() && !timeline.stays.back().ended &&
         timeline.stays.back().joined < sent;
}

// One receiver's copies of one sender's messages against what was relayed to it.
void compare_copies(const std::vector<int>& relayed, const std::vector<int>& received,
                    ChaosCounts& counts, ChaosViolations& violations) {
  // Order is judged by position in the relay sequence, not by seq. With 4, 5, 6 relayed and 5, 4,
  // 6, 5 received, 4 is out of order, the second 5 is a duplicate, three copies count as received
  // and none is lost.
  std::map<int, std::size_t> position;
  for (std::size_t i = 0; i < relayed.size(); ++i) position.emplace(relayed[i], i);
  std::set<int> seen;
  std::optional<std::size_t> latest;
  for (const int seq : received) {
    if (!seen.insert(seq).second) {
      ++violations.copies_duplicated;
      continue;
    }
    const auto found = position.find(seq);
    if (found == position.end()) {
      ++violations.copies_unexpected;
      continue;
    }
    ++counts.copies_received;
    if (latest && found->second < *latest) {
      ++violations.copies_out_of_order;
    } else {
      // Advances only on a copy in order, so one late copy does not lower the mark for those after
      // it.
      latest = found->second;
    }
  }
  for (const int seq : relayed) violations.copies_lost += seen.count(seq) ? 0 : 1;
}

}  // namespace

ServiceRecord read_service_record(std::istream& in) {
  ServiceRecord record;
  std::string text;
  while (std::getline(in, text)) {
    const auto line = nlohmann::json::parse(text, nullptr, false);
    // Parsing runs with exceptions off, so malformed text, an empty line included, comes back
    // discarded and is counted instead of ending the read.
    if (line.is_discarded() || !line.is_object() || !read_line(line, record)) ++record.unreadable;
  }
  return record;
}

std::string client_name(int index) { return std::string(name_prefix) + std::to_string(index); }

std::vector<std::pair<const char*, std::int64_t>> ChaosViolations::named() const {
  return {{"outcomes_missing", outcomes_missing},
          {"outcomes_doubled", outcomes_doubled},
          {"outcomes_stray", outcomes_stray},
          {"delivered_unrecorded", delivered_unrecorded},
          {"rejected_unrecorded", rejected_unrecorded},
          {"copies_lost", copies_lost},
          {"copies_duplicated", copies_duplicated},
          {"copies_unexpected", copies_unexpected},
          {"copies_out_of_order", copies_out_of_order},
          {"stayers_missed", stayers_missed},
          {"record_unreadable", record_unreadable},
          {"finals_before_calm", finals_before_calm}};
}

// Needs one timeline per tally, in the same client order, and in each `sent_at` an entry for
// `final_seq` and for every seq the tally covers, since the entries are indexed without a check.
ChaosAccount account_chaos(const std::vector<ClientTally>& tallies,
                           const std::vector<Timeline>& timelines, const ServiceRecord& record,
                           int final_seq) {
  ChaosAccount account;
  ChaosCounts& counts = account.counts;
  ChaosViolations& violations = account.violations;
  const std::size_t clients = tallies.size();
  violations.record_unreadable = record.unreadable;
  counts.service_accepted = static_cast<std::int64_t>(record.accepted.size());
  counts.service_rejected = static_cast<std::int64_t>(record.rejected_texts_of.size());

  // What the service relayed: to whom, and to each receiver in what order.
  std::map<Key, const ServiceRecord::Relay*> relay_of;
  // Indexed by receiver, then sender; each inner list keeps the seqs in the order of the record,
  // which compare_copies relies on.
  std::vector<std::vector<std::vector<int>>> relayed(clients, std::vector<std::vector<int>>(clients));
  for (const auto& relay : record.accepted) {
    const auto key = key_of(relay.from, relay.text, clients);
    if (!key) continue;
    // Points into `record.accepted`, which stays unchanged throughout. If a key was accepted
    // twice, the first relay is the one kept for the stayers' check, though the copies of both are
    // listed.
    relay_of.emplace(*key, &relay);
    for (const auto& name : relay.to) {
      const int receiver = client_index(name, clients);
      if (receiver < 0) continue;
      relayed[at(receiver)][at(key->first)].push_back(key->second);
      ++counts.copies_relayed;
    }
  }
  std::set<Key> refused_by_service;
  for (const auto& entry : record.rejected_texts_of) {
    // Splits at the first newline, so a message text that holds newlines itself stays whole.
    const auto split = entry.find('\n');
    if (const auto key = key_of(entry.substr(0, split), entry.substr(split + 1), clients))
      refused_by_service.insert(*key);
  }

  for (std::size_t sender = 0; sender < clients; ++sender) {
    const ClientTally& tally = tallies[sender];
    for (int seq = 0; seq < tally.messages(); ++seq) {
      const Outcome outcome = tally.outcome(seq);
      const bool accepted = tally.was_accepted(seq);
      counts.sent += accepted ? 1 : 0;
      counts.refused += outcome == Outcome::refused ? 1 : 0;
      counts.rejected += outcome == Outcome::rejected ? 1 : 0;
      counts.unknown += outcome == Outcome::unknown ? 1 : 0;
      // The conditional applies to the whole `&&` expression: 1 only when the message was accepted
      // and has no outcome.
      violations.outcomes_missing += accepted && outcome == Outcome::none ? 1 : 0;
      const Key key{static_cast<int>(sender), seq};
      if (outcome == Outcome::rejected && !refused_by_service.count(key))
        ++violations.rejected_unrecorded;
      if (outcome != Outcome::delivered) continue;
      ++counts.delivered;
      const auto relay = relay_of.find(key);
      if (relay == relay_of.end()) {
        ++violations.delivered_unrecorded;
        continue;
      }
      const auto& sent_at = timelines[sender].sent_at[at(seq)];
      for (std::size_t receiver = 0; receiver < clients; ++receiver) {
        // The sender is not expected among the receivers, and a client that joined after the send,
        // or whose last stay ended, may have been absent at the relay, so neither is held against
        // the service.
        if (receiver == sender || !sent_at || !stayed_from(timelines[receiver], *sent_at)) continue;
        const auto& to = relay->second->to;
        if (std::find(to.begin(), to.end(), client_name(static_cast<int>(receiver))) == to.end())
          ++violations.stayers_missed;
      }
    }
    violations.outcomes_doubled += tally.outcomes_doubled();
    violations.outcomes_stray += tally.outcomes_stray();
    counts.connections_lost += tally.connections_lost();
    const auto& final_sent = timelines[sender].sent_at[at(final_seq)];
    // A run whose record has no end of chaos counts here too, once for each client that sent its
    // final message. The end must come strictly before the send.
    if (final_sent && !(record.chaos_over && *record.chaos_over < *final_sent))
      ++violations.finals_before_calm;
  }

  for (std::size_t receiver = 0; receiver < clients; ++receiver) {
    std::vector<std::vector<int>> received(clients);
    // Regroups the arrivals by sender while keeping their order, to line up with `relayed`.
    for (const MessageTag& tag : tallies[receiver].arrivals()) received[at(tag.client)].push_back(tag.seq);
    for (std::size_t sender = 0; sender < clients; ++sender)
      compare_copies(relayed[receiver][sender], received[sender], counts, violations);
  }
  return account;
}

}  // namespace ezu::load
