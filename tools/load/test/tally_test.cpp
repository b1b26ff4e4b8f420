/*
 * Checks the books of a load run by playing the events of three clients by hand, with no service
 * or session behind them. The fixture's helpers forward to one ClientTally each; a test then adds
 * the books up with Totals::of and compares the sums. Some tests go on to the verdict line, and so
 * also pin the wording and order of the problems it lists.
 */
#include "report.hpp"
#include "tally.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ezu::load {
namespace {

// Distinct for every client and message, though each tally looks up only the ids it was given
// itself.
std::string id(int client, int seq) { return std::to_string(client) + "-" + std::to_string(seq); }

// Three clients, four messages each, all in flight at once. By default each
// message is sent, accepted and delivered, and every copy arrives in order.
class Run : public ::testing::Test {
 protected:
  static constexpr int clients = 3;
  static constexpr int messages = 4;

  Run() {
    for (int c = 0; c < clients; ++c) tallies.emplace_back(c, clients, messages);
  }

  void send(int client, int seq) { of(client).sending(id(client, seq), seq); }
  void accept(int client, int seq) { of(client).accepted(id(client, seq)); }
  bool settle(int client, int seq, Outcome outcome) {
    return of(client).settle(id(client, seq), outcome);
  }
  // The order of the three calls matters: acceptance and outcome are looked up by an id that
  // `send` has to book first.
  void deliver_everything() {
    for (int c = 0; c < clients; ++c) {
      for (int seq = 0; seq < messages; ++seq) {
        send(c, seq);
        accept(c, seq);
        settle(c, seq, Outcome::delivered);
      }
    }
  }
  bool receive(int receiver, int sender, int seq) {
    return of(receiver).received(MessageTag{sender, seq});
  }
  // Every copy reaches every other client in order, except message
  // `missing_seq` of `sender` at `receiver` when given.
  void receive_everything(int receiver = -1, int sender = -1, int missing_seq = -1) {
    for (int r = 0; r < clients; ++r) {
      for (int s = 0; s < clients; ++s) {
        for (int seq = 0; seq < messages; ++seq) {
          // The defaults of -1 match no client and no seq, so without arguments only a client's
          // own messages are skipped.
          if (r == s || (r == receiver && s == sender && seq == missing_seq)) continue;
          receive(r, s, seq);
        }
      }
    }
  }
  ClientTally& of(int client) { return tallies[static_cast<std::size_t>(client)]; }
  // Adds up the books as they stand at the call; events played afterwards do not show in a Totals
  // already taken.
  Totals totals() const { return Totals::of(tallies); }

  std::vector<ClientTally> tallies;
};

TEST_F(Run, EverythingDeliveredAndReceivedInOrderPasses) {
  deliver_everything();
  receive_everything();
  const Totals t = totals();
  EXPECT_EQ(t.messages, 12);
  EXPECT_EQ(t.sent, 12);
  EXPECT_EQ(t.delivered, 12);
  // Each of the 12 delivered messages is due to the two other clients.
  EXPECT_EQ(t.expected, 24);
  EXPECT_EQ(t.received, 24);
  EXPECT_EQ(verdict_line(problems(t, "")), "verdict: ok");
}

TEST_F(Run, ACopyNeverReceivedIsLost) {
  deliver_everything();
  // Client 2 misses the last message of client 0, so 23 of the 24 copies arrive and one is lost.
  receive_everything(2, 0, 3);
  const Totals t = totals();
  EXPECT_EQ(t.lost, 1);
  EXPECT_EQ(t.received, 23);
  EXPECT_EQ(verdict_line(problems(t, "")), "verdict: FAILED (copies lost: 1)");
}

TEST_F(Run, ReceivingTheSameCopyTwiceIsADuplicate) {
  deliver_everything();
  receive_everything();
  // The copy's bit is already set, so this one counts as a duplicate and leaves `received` at 24.
  EXPECT_FALSE(receive(1, 0, 2));
  const Totals t = totals();
  EXPECT_EQ(t.duplicated, 1);
  EXPECT_EQ(t.received, 24);
  EXPECT_EQ(t.lost, 0);
}

TEST_F(Run, ACopyAfterALaterOneOfItsSenderIsOutOfOrder) {
  deliver_everything();
  // From client 0 the highest seq goes 0, 2, stays at 2 for the late 1, then 3. Client 2's
  // messages have their own mark, which stays at 1 when 0 arrives. A late copy is still new, so
  // every call returns true and six are received.
  EXPECT_TRUE(receive(1, 0, 0));
  EXPECT_TRUE(receive(1, 0, 2));
  EXPECT_TRUE(receive(1, 0, 1));  // late
  EXPECT_TRUE(receive(1, 0, 3));
  EXPECT_TRUE(receive(1, 2, 1));  // each sender has an order of its own
  EXPECT_TRUE(receive(1, 2, 0));  // late
  const Totals t = totals();
  EXPECT_EQ(t.out_of_order, 2);
  EXPECT_EQ(t.received, 6);
}

TEST_F(Run, CopiesNoOtherClientOfTheRunSentAreForeign) {
  // Each of these six is turned away before the tally uses the tag as an index, so none reaches
  // `received`.
  EXPECT_FALSE(tallies[1].received(std::nullopt));  // a text not of the run
  EXPECT_FALSE(receive(1, 1, 0));                   // its own message
  EXPECT_FALSE(receive(1, clients, 0));             // no such client
  EXPECT_FALSE(receive(1, -1, 0));
  EXPECT_FALSE(receive(1, 0, messages));            // no such message
  EXPECT_FALSE(receive(1, 0, -1));
  const Totals t = totals();
  EXPECT_EQ(t.foreign, 6);
  EXPECT_EQ(t.received, 0);
}

TEST_F(Run, EachAcceptedMessageNeedsExactlyOneOutcome) {
  send(0, 0);
  accept(0, 0);
  // The first outcome is kept, so the later `unknown` raises the doubled count and not the unknown
  // one; that count comes from message 2 alone.
  EXPECT_TRUE(settle(0, 0, Outcome::rejected));
  EXPECT_FALSE(settle(0, 0, Outcome::unknown));    // a second outcome
  EXPECT_FALSE(tallies[0].settle("never-sent", Outcome::delivered));
  send(0, 1);
  accept(0, 1);                                    // no outcome at all
  send(0, 2);
  accept(0, 2);
  EXPECT_TRUE(settle(0, 2, Outcome::unknown));
  const Totals t = totals();
  EXPECT_EQ(t.sent, 3);
  EXPECT_EQ(t.rejected, 1);
  EXPECT_EQ(t.unknown, 1);
  EXPECT_EQ(t.delivered, 0);
  EXPECT_EQ(t.expected, 0);  // only delivered messages are due to the others
  EXPECT_EQ(t.outcomes_doubled, 1);
  EXPECT_EQ(t.outcomes_stray, 1);
  EXPECT_EQ(t.outcomes_missing, 1);
  // The failure text leads the list. Twelve messages were planned and three accepted, with none
  // refused, which leaves the 9 never sent.
  EXPECT_EQ(verdict_line(problems(t, "timed out")),
            "verdict: FAILED (timed out; never sent: 9; rejected: 1; delivery-unknown: 1; "
            "sent without an outcome: 1; outcomes after the first: 1; "
            "outcomes for messages never sent: 1)");
}

TEST_F(Run, ARefusalSettlesTheOldestMessageNotYetAccepted) {
  send(0, 0);
  send(0, 1);
  accept(0, 0);
  // Accepting message 0 took it out of the queue, so the oldest one waiting is message 1.
  EXPECT_TRUE(tallies[0].refused());   // message 1
  EXPECT_FALSE(tallies[0].refused());  // nothing left waiting
  // The refusal is already message 1's outcome, so this one is counted as doubled and changes
  // nothing else.
  EXPECT_FALSE(settle(0, 1, Outcome::delivered));
  EXPECT_TRUE(settle(0, 0, Outcome::delivered));
  const Totals t = totals();
  // A refused message was never accepted, so it does not count as sent.
  EXPECT_EQ(t.sent, 1);
  EXPECT_EQ(t.refused, 1);
  EXPECT_EQ(t.delivered, 1);
  EXPECT_EQ(t.outcomes_doubled, 1);
}

// Once the three messages are handed out, the tally keeps answering with nothing, so a caller may
// go on asking.
TEST(ClientTally, HandsOutEveryMessageOnceInOrder) {
  ClientTally tally(0, 2, 3);
  EXPECT_EQ(tally.take_next(), 0);
  EXPECT_EQ(tally.take_next(), 1);
  EXPECT_EQ(tally.take_next(), 2);
  EXPECT_EQ(tally.take_next(), std::nullopt);
  EXPECT_EQ(tally.take_next(), std::nullopt);
}

}  // namespace
}  // namespace ezu::load
