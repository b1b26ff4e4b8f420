#include "client.hpp"
#include "offline_replay.hpp"
#include "printer.hpp"
#include "recording.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

using ezu::chat::HandedOut;
using ezu::chat::Printer;
using ezu::host::Client;
using ezu::host::Delivery;
using ezu::host::Recorder;

struct Replayed {
  ezu::host::ReplayOutcome outcome;
  std::string output;       // what ezu-chat --json prints
  std::string diagnostics;
};

Replayed replay(const std::string& record) {
  std::istringstream in(record);
  std::ostringstream out;
  std::ostringstream diagnostics;
  Printer printer(true, out, diagnostics);
  Replayed replayed;
  replayed.outcome = ezu::chat::replay(in, printer, diagnostics);
  replayed.output = out.str();
  replayed.diagnostics = diagnostics.str();
  return replayed;
}

// Defined above the two session texts, which are built from it when the program starts: globals in
// one source file are initialised from top to bottom.
const std::string id = "00000000-0000-4000-8000-000000000001";

// The message sent at 20 is never acknowledged. The tick at 10019 is 9999 ms later and changes
// nothing; the one at 10020 completes the 10000 ms and makes the delivery unknown. The null frame
// then stands for a frame that is refused with result 0.
const std::string session_calls =
    R"({"call":"connected","now":0,"result":1,"token":"Rin"}
{"call":"receive","frame":"{\"type\":\"ready\",\"chatEncryption\":\"cloud\"}","result":1}
{"call":"join","channel":"lobby","now":10,"result":1}
{"call":"receive","frame":"{\"type\":\"history\",\"channelId\":\"lobby\",\"messages\":[]}","result":1}
{"call":"send","clientId":")" + id + R"(","now":20,"result":1,"text":"gg"}
{"call":"tick","now":10019}
{"call":"tick","now":10020}
{"call":"receive","frame":null,"result":0}
{"call":"disconnected"}
)";

const std::string session_events =
    R"({"event":"state","payload":{"state":1}}
{"event":"state","payload":{"state":2}}
{"event":"ready","payload":{"chatEncryption":"cloud","type":"ready"}}
{"event":"state","payload":{"state":3}}
{"event":"state","payload":{"state":4}}
{"event":"history","payload":{"channelId":"lobby","messages":[],"type":"history"}}
{"event":"delivery-unknown","payload":{"clientId":")" + id + R"(","error":"Delivery is unknown. Check chat before retrying."}}
{"event":"error","payload":{"error":"Invalid Ezu frame."}}
{"event":"state","payload":{"state":0}}
{"event":"disconnected","payload":{}}
)";

// The frames a session writes ("send") and its library's requests to close
// ("close") are the session's business: a replay prints what the session
// handed out, and so never the auth frame with its token.
TEST(Replay, CallbackModePrintsEachCallsEventsAsTheSessionHandedThemOut) {
  const auto replayed =
      replay("{\"call\":\"create\",\"mode\":\"callback\"}\n" + session_calls + "{\"call\":\"destroy\"}\n");
  EXPECT_EQ(replayed.outcome.error, "");
  EXPECT_EQ(replayed.outcome.mismatches, 0) << replayed.diagnostics;
  EXPECT_EQ(replayed.outcome.calls, 11);
  EXPECT_EQ(replayed.output, session_events);
  EXPECT_EQ(replayed.output.find("Rin"), std::string::npos);
}

TEST(Replay, QueueModePrintsEventsWhereTheyWereDrained) {
  const auto replayed = replay(R"({"call":"create","mode":"queue"}
{"call":"connected","now":0,"result":1,"token":"Rin"}
{"call":"receive","frame":"{\"type\":\"ready\",\"chatEncryption\":\"cloud\"}","result":1}
{"call":"drain","events":4}
{"call":"tick","now":50}
{"call":"drain","events":0}
{"call":"disconnected"}
{"call":"drain","events":2}
)");
  EXPECT_EQ(replayed.outcome.error, "");
  EXPECT_EQ(replayed.outcome.mismatches, 0) << replayed.diagnostics;
  EXPECT_EQ(replayed.output, R"({"event":"state","payload":{"state":1}}
{"event":"state","payload":{"state":2}}
{"event":"ready","payload":{"chatEncryption":"cloud","type":"ready"}}
{"event":"state","payload":{"state":0}}
{"event":"disconnected","payload":{}}
)");
}

// Every library event, "send" and "close" included, by name and payload.
class Events final : public ezu::host::EventSink {
 public:
  void on_library_event(const char* name, const char* json) override {
    seen += std::string(name) + " " + json + "\n";
  }
  std::string seen;
};

// Polling where the session polled is what makes an overflow come out the
// same: the library's "close" replaces every queued event. A session acts on
// it and prints none of it, so the library's own events are compared here.
TEST(Replay, QueueModeReproducesAnOverflowBetweenDrains) {
  std::string record = R"({"call":"create","mode":"queue"}
{"call":"connected","now":0,"result":1,"token":"Rin"}
)";
  // Two events queued by connecting, one per frame: the 1023rd frame
  // overflows the queue, and the failed client ignores the frames after it.
  const std::string frame = R"("frame":"{\"type\":\"error\",\"error\":\"busy\"}")";
  for (int i = 0; i < 1023; ++i) record += R"({"call":"receive",)" + frame + R"(,"result":1})" "\n";
  record += R"({"call":"receive",)" + frame + R"(,"result":0})" "\n";
  record += R"({"call":"drain","events":1})" "\n";
  std::istringstream in(record);
  std::ostringstream diagnostics;
  Events events;
  const auto outcome = ezu::host::replay(in, events, diagnostics);
  EXPECT_EQ(outcome.mismatches, 0) << diagnostics.str();
  EXPECT_EQ(events.seen, R"(close {"error":"Event queue exceeded its limit."})" "\n");
  EXPECT_EQ(replay(record).output, "");
}

TEST(Replay, ReportsResultsThatDifferFromTheRecord) {
  const auto replayed = replay(R"({"call":"create","mode":"callback"}
{"call":"join","channel":"lobby","now":0,"result":1}
{"call":"connected","now":0,"result":1,"token":"Rin"}
{"call":"connected","now":0,"result":1,"token":"Rin"}
)");
  // Both differences are counted, so a mismatch doesn't end the replay.
  EXPECT_EQ(replayed.outcome.mismatches, 2);
  EXPECT_NE(replayed.diagnostics.find("line 2: result 0, recorded 1"), std::string::npos)
      << replayed.diagnostics;
  EXPECT_NE(replayed.diagnostics.find("line 4: result 0, recorded 1"), std::string::npos)
      << replayed.diagnostics;
}

TEST(Replay, StopsAtAnUnreadableRecordSayingWhere) {
  const struct {
    const char* record;
    const char* error;
  } cases[] = {
      {R"({"call":"tick","now":1})", "line 1: a call without a client"},
      {"{\"call\":\"create\",\"mode\":\"queue\"}\n\n{\"call\":\"create\",\"mode\":\"queue\"}\n",
       "line 3: a second client in one record"},
      {"{\"call\":\"create\",\"mode\":\"queue\"}\n{\"call\":\"destroy\"}\n{\"call\":\"drain\",\"events\":0}\n",
       "line 3: a call without a client"},
      {"{\"call\":\"create\",\"mode\":\"queue\"}\nnot json\n", "line 2: not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto replayed = replay(c.record);
    // Matches the beginning of the error, leaving room for further detail after it.
    EXPECT_EQ(replayed.outcome.error.rfind(c.error, 0), 0U)
        << c.record << "\ngave: " << replayed.outcome.error;
  }
}

// A file name that no other test, and no other run of this one, uses at the
// same time: ctest runs each parameter of a test as a process of its own, in
// parallel, and builds side by side share the temporary directory.
std::string own_temporary_file(const char* suffix) {
  // Valid while a test is running, which holds here because the fixture is constructed as part of
  // its test.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterised tests contain slashes, which would be taken for directories:
  // "BothModes/RecordThenReplay" becomes "BothModes_RecordThenReplay".
  std::replace(name.begin(), name.end(), '/', '_');
  return ::testing::TempDir() + name + "." + std::to_string(std::random_device{}()) + suffix;
}

// A client driven with a Recorder, its events handed out as a session does,
// and the replay of what it wrote, print the same lines.
class RecordThenReplay : public ::testing::TestWithParam<Delivery> {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_ = own_temporary_file(".jsonl");
};

TEST_P(RecordThenReplay, PrintsTheSameEvents) {
  std::ostringstream live;
  {
    std::ostringstream ignored;
    Printer printer(true, live, ignored);
    HandedOut handed_out(printer);
    std::string error;
    const auto recorder = Recorder::create(path_, error);
    ASSERT_TRUE(recorder) << error;
    Client client(GetParam(), handed_out, recorder.get());
    client.connected("Rin", 0);
    client.receive(R"({"type":"ready","chatEncryption":"cloud"})");
    client.drain();
    client.join("lobby", 5);
    client.receive(R"({"type":"history","channelId":"lobby","messages":[{"name":"Kai","text":"hi"}]})");
    client.send("gg", id.c_str(), 7);
    client.send("\xff", "00000000-0000-4000-8000-000000000002", 8);
    client.tick(50);
    client.drain();
    client.receive(("{\"type\":\"message-accepted\",\"clientId\":\"" + id + "\"}").c_str());
    client.receive(nullptr);
    client.receive(R"({"type":"msg","channelId":"lobby","name":"Kai","text":"\u00e9","enc":1})");
    client.tick(100);
    client.drain();
    client.disconnected();
    client.drain();
  }
  std::ifstream record(path_);
  std::stringstream text;
  text << record.rdbuf();
  const auto replayed = replay(text.str());
  EXPECT_EQ(replayed.outcome.error, "");
  EXPECT_EQ(replayed.outcome.mismatches, 0) << replayed.diagnostics;
  EXPECT_FALSE(live.str().empty());
  EXPECT_EQ(replayed.output, live.str());
}

INSTANTIATE_TEST_SUITE_P(BothModes, RecordThenReplay,
                         ::testing::Values(Delivery::callback, Delivery::queue),
                         [](const auto& parameter) {
                           // Gives the runs readable names in place of the indices 0 and 1.
                           return parameter.param == Delivery::queue ? "Queue" : "Callback";
                         });

}  // namespace
