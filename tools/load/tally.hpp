#pragma once

// One client's book of a load run: what became of each message it sent, and
// which messages of the others it received, in what order. The tallies are
// kept on the thread that polls the sessions; the totals are added up once
// the run is over.
#include "message_text.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ezu::load {

// What became of a message handed to ezu_send: refused there, or the outcome
// event it got first.
enum class Outcome : unsigned char { none, refused, delivered, rejected, unknown };

class ClientTally {
 public:
  ClientTally(int self, int clients, int messages);

  // The next message to send, once per message, in order.
  std::optional<int> take_next();
  // Message `seq` is being handed to ezu_send under `id`.
  void sending(const std::string& id, int seq);
  // ezu_send accepted the message: its "send" event came.
  void accepted(const std::string& id);
  // ezu_send refused a message: the oldest one not yet accepted. Returns
  // whether there was one.
  bool refused();
  // An outcome event for `id`: true when it is the message's first.
  bool settle(const std::string& id, Outcome outcome);
  // The seq of the message sent under `id`, if any.
  std::optional<int> seq_of(const std::string& id) const;

  // A message from another client: true when it is new to this one.
  bool received(std::optional<MessageTag> tag);

  void error() { ++errors_; }
  void connection_lost() { ++connections_lost_; }

  int self() const { return self_; }
  int messages() const { return messages_; }
  Outcome outcome(int seq) const { return outcomes_[static_cast<std::size_t>(seq)]; }
  bool was_accepted(int seq) const { return accepted_[static_cast<std::size_t>(seq)]; }
  std::int64_t outcomes_doubled() const { return doubled_; }
  std::int64_t outcomes_stray() const { return stray_; }
  std::int64_t connections_lost() const { return connections_lost_; }
  // Keeps the others' messages in the order they came, repeats included, for
  // arrivals(); off by default, since a large run would hold millions.
  void keep_arrivals() { keep_arrivals_ = true; }
  const std::vector<MessageTag>& arrivals() const { return arrivals_; }
  bool has_seen(int sender, int seq) const {
    return seen_[static_cast<std::size_t>(sender)][static_cast<std::size_t>(seq)];
  }

  friend struct Totals;

 private:
  int self_;
  int messages_;
  int next_seq_ = 0;
  // Sending.
  std::unordered_map<std::string, int> seq_of_id_;
  std::deque<std::string> awaiting_acceptance_;
  std::vector<bool> accepted_;
  std::vector<Outcome> outcomes_;
  std::int64_t doubled_ = 0;  // outcomes after a message's first
  std::int64_t stray_ = 0;    // outcomes for ids never sent
  // Receiving, per sender.
  std::vector<std::vector<bool>> seen_;
  std::vector<int> latest_;  // the highest seq seen, -1 before any
  bool keep_arrivals_ = false;
  std::vector<MessageTag> arrivals_;
  std::int64_t received_ = 0;
  std::int64_t duplicated_ = 0;
  std::int64_t out_of_order_ = 0;
  std::int64_t foreign_ = 0;  // texts that no other client of the run sent
  // Trouble.
  std::int64_t errors_ = 0;
  std::int64_t connections_lost_ = 0;
};

// What every client's tally adds up to.
struct Totals {
  std::int64_t clients = 0;
  std::int64_t messages = 0;  // planned
  std::int64_t sent = 0;      // accepted by ezu_send
  std::int64_t refused = 0;
  std::int64_t delivered = 0;
  std::int64_t rejected = 0;
  std::int64_t unknown = 0;
  std::int64_t outcomes_missing = 0;
  std::int64_t outcomes_doubled = 0;
  std::int64_t outcomes_stray = 0;
  std::int64_t expected = 0;  // copies of delivered messages due to the other clients
  std::int64_t received = 0;  // distinct messages received
  std::int64_t lost = 0;      // expected copies never received
  std::int64_t duplicated = 0;
  std::int64_t out_of_order = 0;
  std::int64_t foreign = 0;
  std::int64_t errors = 0;
  std::int64_t connections_lost = 0;

  static Totals of(const std::vector<ClientTally>& tallies);

 private:
  void add(const ClientTally& tally, const std::vector<ClientTally>& everyone);
};

}  // namespace ezu::load
