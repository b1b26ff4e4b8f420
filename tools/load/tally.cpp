/*
 * Books what one client sent and received, then adds all the books up. On the sending side
 * `sending` ties an id to a seq, and acceptance, refusal and outcome events find their message
 * through that tie. On the receiving side each copy is checked against what was already seen from
 * its sender. Totals then compares each delivered message with the seen bits of every other
 * client, which is how lost copies come to light.
 */
#include "tally.hpp"

#include <algorithm>

namespace ezu::load {
namespace {

std::size_t index(int value) { return static_cast<std::size_t>(value); }

}  // namespace

ClientTally::ClientTally(int self, int clients, int messages)
    : self_(self),
      messages_(messages),
      accepted_(index(messages)),
      outcomes_(index(messages), Outcome::none),
      seen_(index(clients), std::vector<bool>(index(messages))),
      latest_(index(clients), -1) {
  seq_of_id_.reserve(index(messages));
}

std::optional<int> ClientTally::take_next() {
  if (next_seq_ >= messages_) return std::nullopt;
  return next_seq_++;
}

// Must run before the events for this id can be booked: until then `accepted` ignores the id and
// `settle` counts it as stray.
void ClientTally::sending(const std::string& id, int seq) {
  seq_of_id_.emplace(id, seq);
  awaiting_acceptance_.push_back(id);
}

void ClientTally::accepted(const std::string& id) {
  const auto found = seq_of_id_.find(id);
  if (found == seq_of_id_.end()) return;
  accepted_[index(found->second)] = true;
  // The id is searched for rather than taken from the front, so acceptances may come in any order
  // and the front stays the oldest message still waiting.
  const auto waiting = std::find(awaiting_acceptance_.begin(), awaiting_acceptance_.end(), id);
  if (waiting != awaiting_acceptance_.end()) awaiting_acceptance_.erase(waiting);
}

// A refusal comes without an id, so the message is inferred from the order of sending.
bool ClientTally::refused() {
  if (awaiting_acceptance_.empty()) return false;
  const std::string id = std::move(awaiting_acceptance_.front());
  awaiting_acceptance_.pop_front();
  return settle(id, Outcome::refused);
}

bool ClientTally::settle(const std::string& id, Outcome outcome) {
  const auto found = seq_of_id_.find(id);
  if (found == seq_of_id_.end()) {
    ++stray_;
    return false;
  }
  Outcome& first = outcomes_[index(found->second)];
  // The first outcome stands; a later one, even an equal one, is only counted.
  if (first != Outcome::none) {
    ++doubled_;
    return false;
  }
  first = outcome;
  return true;
}

std::optional<int> ClientTally::seq_of(const std::string& id) const {
  const auto found = seq_of_id_.find(id);
  if (found == seq_of_id_.end()) return std::nullopt;
  return found->second;
}

bool ClientTally::received(std::optional<MessageTag> tag) {
  // These bounds guard the indexing below, so a malformed tag must leave here.
  if (!tag || tag->client < 0 || index(tag->client) >= seen_.size() || tag->client == self_ ||
      tag->seq < 0 || tag->seq >= messages_) {
    ++foreign_;
    return false;
  }
  if (keep_arrivals_) arrivals_.push_back(*tag);
  std::vector<bool>& seen = seen_[index(tag->client)];
  if (seen[index(tag->seq)]) {
    ++duplicated_;
    return false;
  }
  seen[index(tag->seq)] = true;
  ++received_;
  int& latest = latest_[index(tag->client)];
  // `latest` never goes back: after 0, 2, 1, 3 only the 1 counts as late.
  if (tag->seq < latest) {
    ++out_of_order_;
  } else {
    latest = tag->seq;
  }
  return true;
}

Totals Totals::of(const std::vector<ClientTally>& tallies) {
  Totals totals;
  totals.clients = static_cast<std::int64_t>(tallies.size());
  for (const auto& tally : tallies) totals.add(tally, tallies);
  return totals;
}

void Totals::add(const ClientTally& tally, const std::vector<ClientTally>& everyone) {
  messages += tally.messages_;
  for (int seq = 0; seq < tally.messages_; ++seq) {
    const Outcome outcome = tally.outcome(seq);
    const bool accepted = tally.accepted_[index(seq)];
    sent += accepted ? 1 : 0;
    refused += outcome == Outcome::refused ? 1 : 0;
    rejected += outcome == Outcome::rejected ? 1 : 0;
    unknown += outcome == Outcome::unknown ? 1 : 0;
    // A refused message was never accepted, so it is not missing an outcome.
    outcomes_missing += accepted && outcome == Outcome::none ? 1 : 0;
    if (outcome != Outcome::delivered) continue;
    ++delivered;
    for (const auto& receiver : everyone) {
      if (receiver.self() == tally.self()) continue;
      ++expected;
      lost += receiver.has_seen(tally.self(), seq) ? 0 : 1;
    }
  }
  outcomes_doubled += tally.doubled_;
  outcomes_stray += tally.stray_;
  received += tally.received_;
  duplicated += tally.duplicated_;
  out_of_order += tally.out_of_order_;
  foreign += tally.foreign_;
  errors += tally.errors_;
  connections_lost += tally.connections_lost_;
}

}  // namespace ezu::load
