/*
 * Feeds small made-up chaos runs to account_chaos and checks the counts and violations it reports.
 * World holds the three inputs that must agree: the clients' tallies, their timelines of stays and
 * send times, and the service's record as lines of JSON. Its helpers change one or several of
 * them, so a test can describe a consistent run or leave out one side on purpose. The record is
 * read back through read_service_record, so its parsing is exercised too.
 */
#include "chaos_check.hpp"

#include "message_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ezu::load {
namespace {

constexpr int clients = 3;
constexpr int capacity = 4;  // seqs 0 to 2, and the last message, 3
constexpr int final_seq = 3;

// Three clients, always in the channel, as the run's tallies and timelines
// and the service's record would show them.
class World {
 public:
  // Each client starts with one stay, from time 1.0 with no end, and no send times. Messages sent
  // at the default time 10 therefore fall within everyone's stay.
  World() {
    for (int i = 0; i < clients; ++i) {
      tallies.emplace_back(i, clients, capacity);
      tallies.back().keep_arrivals();
      timelines.push_back({{{1.0, std::nullopt}}, std::vector<std::optional<double>>(capacity)});
    }
  }

  // Client `sender` hands message `seq` to ezu_send at time `at`; ezu_send
  // accepts it unless told otherwise, and it gets `outcome`.
  void send(int sender, int seq, Outcome outcome, double at = 10, bool accepted = true) {
    // The id is sender and seq, such as "1-0", which lets a case add a further outcome by writing
    // the id out.
    const std::string id = std::to_string(sender) + "-" + std::to_string(seq);
    ClientTally& tally = tallies[static_cast<std::size_t>(sender)];
    tally.sending(id, seq);
    timelines[static_cast<std::size_t>(sender)].sent_at[static_cast<std::size_t>(seq)] = at;
    if (accepted) tally.accepted(id);
    // A refusal takes the oldest message not yet accepted, so a caller passing `refused` must also
    // pass accepted = false; otherwise this message has already left the queue. With `none` the
    // message stays without an outcome.
    if (outcome == Outcome::refused) {
      tally.refused();
    } else if (outcome != Outcome::none) {
      tally.settle(id, outcome);
    }
  }

  void receive(int receiver, int sender, int seq) {
    tallies[static_cast<std::size_t>(receiver)].received(MessageTag{sender, seq});
  }

  // The service relayed message `seq` of `sender` to `to`.
  void relay(int sender, int seq, const std::vector<int>& to) {
    // The text is built by message_text, as a client's would be, so that the record's line can be
    // matched to its sender and seq.
    record << R"({"t":10,"event":"accepted","from":")" << client_name(sender)
           << R"(","clientId":"x","channelId":"c","text":")" << message_text({sender, seq})
           << R"(","to":[)";
    for (std::size_t i = 0; i < to.size(); ++i)
      record << (i ? "," : "") << '"' << client_name(to[i]) << '"';
    record << "]}\n";
  }

  // Message `seq` of `sender` delivered and relayed to both others, who got it.
  void chat(int sender, int seq) {
    // Keeps all three inputs in step: a delivered outcome, one copy booked at each other client,
    // and a record line naming the same two receivers. The sender is left out, since its own
    // message would count as foreign.
    send(sender, seq, Outcome::delivered);
    std::vector<int> others;
    for (int i = 0; i < clients; ++i) {
      if (i == sender) continue;
      others.push_back(i);
      receive(i, sender, seq);
    }
    relay(sender, seq, others);
  }

  // Reads a copy of the record as it stands now, so every step of the run must come before this
  // call.
  ChaosAccount account() {
    std::istringstream in(record.str());
    return account_chaos(tallies, timelines, read_service_record(in), final_seq);
  }

  std::vector<ClientTally> tallies;
  std::vector<Timeline> timelines;
  std::ostringstream record;
};

// An unknown name fails the test instead of passing as a count of zero; the -1 cannot be mistaken
// for a real count.
std::int64_t violation(const ChaosAccount& account, const std::string& name) {
  for (const auto& [which, count] : account.violations.named())
    if (name == which) return count;
  ADD_FAILURE() << "no violation named " << name;
  return -1;
}

// Summing every kind lets a test show that nothing besides the expected violation was reported.
std::int64_t total_violations(const ChaosAccount& account) {
  std::int64_t total = 0;
  for (const auto& named : account.violations.named()) total += named.second;
  return total;
}

TEST(ChaosCheck, AGoodRunHasNoViolationsAndItsCounts) {
  World world;
  world.chat(0, 0);
  world.chat(1, 0);
  world.chat(0, 1);
  world.send(2, 0, Outcome::unknown);  // relayed, receipt lost
  world.relay(2, 0, {0, 1});
  world.receive(0, 2, 0);
  world.receive(1, 2, 0);
  world.send(2, 1, Outcome::unknown);  // lost with its connection, never relayed
  world.send(1, 1, Outcome::rejected);
  // The record needs its own line for the rejection, to back the outcome client 1 was given.
  world.record << R"({"t":11,"event":"rejected","from":"load-1","clientId":"x","channelId":"c","text":"load 1 1"})" "\n";
  // Not accepted by ezu_send, so it counts as refused and not as sent, and needs no line in the
  // record.
  world.send(0, 2, Outcome::refused, 12, false);
  // The faults end at time 5, before the last messages go out at 10; the other order is a
  // violation of its own.
  world.record << R"({"t":2,"event":"fault","fault":"restart","dropped":3,"down_s":0.5})" "\n"
               << R"({"t":3,"event":"fault","fault":"stall","for_s":1})" "\n"
               << R"({"t":5,"event":"chaos-over"})" "\n";
  for (int sender = 0; sender < clients; ++sender) world.chat(sender, final_seq);

  const ChaosAccount account = world.account();
  EXPECT_EQ(total_violations(account), 0);
  const ChaosCounts& c = account.counts;
  // Three chats, the two unknown, the rejected one and three last messages make 9.
  EXPECT_EQ(c.sent, 9);
  EXPECT_EQ(c.delivered, 6);
  EXPECT_EQ(c.unknown, 2);
  EXPECT_EQ(c.rejected, 1);
  EXPECT_EQ(c.refused, 1);
  // The six chats and the unknown message that was relayed make 7; each went to two clients, hence
  // 14 copies.
  EXPECT_EQ(c.service_accepted, 7);
  EXPECT_EQ(c.service_rejected, 1);
  EXPECT_EQ(c.copies_relayed, 14);
  EXPECT_EQ(c.copies_received, 14);
}

// Each case runs in a fresh World and breaks one rule, keeping the rest of the run consistent so
// that no second kind of violation appears.
TEST(ChaosCheck, EachFaultIsCountedAsItsOwnViolation) {
  const struct {
    const char* violation;
    std::function<void(World&)> run;
  } cases[] = {
      {"copies_lost",
       [](World& w) {
         // The record names clients 1 and 2 as receivers, but only client 1 books its copy.
         w.send(0, 0, Outcome::delivered);
         w.relay(0, 0, {1, 2});
         w.receive(1, 0, 0);
       }},
      {"copies_duplicated",
       [](World& w) {
         w.chat(0, 0);
         w.receive(2, 0, 0);
       }},
      {"copies_unexpected",
       [](World& w) {
         // The copy has no line in the record to explain it. The outcome is unknown because a
         // delivered one would need such a line as well.
         w.send(0, 0, Outcome::unknown);
         w.receive(1, 0, 0);
       }},
      {"copies_out_of_order",
       [](World& w) {
         w.send(0, 0, Outcome::delivered);
         w.send(0, 1, Outcome::delivered);
         // Both messages go to client 1 alone, so client 2, who receives nothing, has lost no
         // copy.
         w.relay(0, 0, {1});
         w.relay(0, 1, {1});
         w.receive(1, 0, 1);
         w.receive(1, 0, 0);
         w.timelines[2].stays.back().ended = 2.0;  // client 2 left before either was sent
       }},
      {"delivered_unrecorded", [](World& w) { w.send(0, 0, Outcome::delivered); }},
      {"rejected_unrecorded", [](World& w) { w.send(0, 0, Outcome::rejected); }},
      {"outcomes_missing", [](World& w) { w.send(0, 0, Outcome::none); }},
      {"outcomes_doubled",
       [](World& w) {
         // An unknown outcome needs no line in the record, which leaves the second outcome as the
         // only thing wrong.
         w.send(1, 0, Outcome::unknown);
         w.tallies[1].settle("1-0", Outcome::delivered);
       }},
      {"outcomes_stray", [](World& w) { w.tallies[1].settle("never-sent", Outcome::delivered); }},
      {"stayers_missed",
       [](World& w) {
         // Client 2 joined before the message was sent and stayed, yet the
         // service did not relay it there.
         w.send(0, 0, Outcome::delivered, 10);
         w.relay(0, 0, {1});
         w.receive(1, 0, 0);
       }},
      {"finals_before_calm",
       [](World& w) {
         // The last message goes out at time 10, while the record has the faults ending at 20.
         w.chat(0, final_seq);
         w.record << R"({"t":20,"event":"chaos-over"})" "\n";
       }},
      {"record_unreadable",
       [](World& w) { w.record << "{\"event\":\"accepted\",\"from\":1}\nnot json\n"; }},
  };
  for (const auto& c : cases) {
    World world;
    c.run(world);
    const ChaosAccount account = world.account();
    // At least one is asked for, not exactly one: the unreadable record, for example, has two bad
    // lines.
    EXPECT_GE(violation(account, c.violation), 1) << c.violation;
    // The total equals this one count only when every other kind is zero.
    EXPECT_EQ(total_violations(account), violation(account, c.violation)) << c.violation;
  }
}

TEST(ChaosCheck, OnlyClientsThatStayedFromBeforeASendMustHaveBeenRelayedTo) {
  // Client 1 joined after the send, client 2 left and came back: the service
  // owes neither a copy, and did not send them one.
  World world;
  // The message goes out at 10: client 1 arrives at 11, and client 2 is away from 9 to 10.5.
  world.timelines[1].stays = {{11.0, std::nullopt}};
  world.timelines[2].stays = {{1.0, 9.0}, {10.5, std::nullopt}};
  world.send(0, 0, Outcome::delivered, 10);
  // The empty list still records the message as accepted, which its delivered outcome requires.
  world.relay(0, 0, {});
  EXPECT_EQ(total_violations(world.account()), 0);
}

}  // namespace
}  // namespace ezu::load
