/*
 * Checks the exact text that events produce, through readable_event directly and through a Printer
 * writing to string streams. The tables pair a payload with its expected output, while the longer
 * tests feed one printer a whole session and compare both streams at the end. Because whole
 * streams are compared, a missing, extra or reordered line fails as surely as a wrong word. Host
 * calls such as on_sending and on_leaving are mixed in with the events, as they share the same
 * output.
 */
#include "printer.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using ezu::chat::Printer;
using ezu::chat::readable_event;

// Covers the wording of library events without a Printer. An empty expected string means that
// nothing is to be printed, as for "state" and "send". The history case holds a stray 3 among its
// messages, which must be left out of both the list and the count.
TEST(ReadableOutput, ShowsChatAsPeopleReadIt) {
  const struct {
    const char* name;
    const char* json;
    const char* shown;
  } cases[] = {
      {"message", R"({"channelId":"lobby","name":"Rin","text":"gg","type":"msg"})", "[lobby] Rin: gg"},
      {"history",
       R"({"channelId":"lobby","messages":[{"channelId":"lobby","name":"Kai","text":"hi"},3],"type":"history"})",
       "[lobby] joined, 1 earlier message:\n[lobby] Kai: hi"},
      {"history", R"({"channelId":"lobby","messages":[],"type":"history"})", "[lobby] joined"},
      {"enter", R"({"channelId":"lobby","name":"Kai","type":"enter"})", "[lobby] Kai joined"},
      {"exit", R"({"channelId":"lobby","name":"Kai","type":"exit"})", "[lobby] Kai left"},
      {"delivered", R"({"clientId":"x","type":"message-accepted"})", "delivered"},
      {"rejected", R"({"clientId":"x","error":"Not allowed.","type":"message-rejected"})",
       "not delivered: Not allowed."},
      {"delivery-unknown", R"({"clientId":"x","error":"Delivery is unknown. Check chat before retrying."})",
       "not delivered: Delivery is unknown. Check chat before retrying."},
      {"error", R"({"error":"Invalid Ezu frame."})", "error: Invalid Ezu frame."},
      {"close", "{}", "closing"},
      {"state", R"({"state":4})", ""},
      {"send", R"({"gameToken":"t","type":"auth"})", ""},
      // Control characters from the network are shown, not obeyed.
      {"message", "{\"channelId\":\"lobby\",\"name\":\"R\\u001b[2Jin\",\"text\":\"a\\nb\\u0007\"}",
       "[lobby] R\\x1b[2Jin: a\\nb\\x07"},
  };
  // EXPECT_EQ carries on after a failure, so one run reports every wrong case, with its payload to
  // tell them apart.
  for (const auto& c : cases) EXPECT_EQ(readable_event(c.name, c.json), c.shown) << c.json;
}

// The "state" event shows the contrast with readable mode: here it is printed, with its payload
// unchanged, while the session's own events become "host" objects holding selected members. The
// "attempt" number of "connecting", for one, does not appear.
TEST(JsonOutput, CarriesThePayloadAsGivenAndNoticesAsObjects) {
  std::ostringstream out;
  std::ostringstream errors;
  Printer printer(true, out, errors);
  printer.on_event("connecting", R"({"attempt":1,"url":"ws://127.0.0.1:9/"})");
  printer.on_event("connected", R"({"url":"ws://127.0.0.1:9/"})");
  printer.on_event("state", R"({"state":1})");
  // The bytes c3 a9 are a valid é and must survive, while the lone ff is invalid UTF-8 and must
  // come out as U+FFFD instead of making the dump throw.
  printer.on_sending("00000000-0000-4000-8000-000000000001", "caf\xc3\xa9 \xff");
  // One event, two expected lines: "closed" with the message as its reason, then "reconnecting"
  // with the code "dead" as its reason.
  printer.on_event("reconnecting",
                   R"({"delayMs":1500,"message":"nothing received for 30000 ms","reason":"dead"})");
  printer.on_event("rejoining", R"({"channelId":"lobby","delayMs":250})");
  printer.on_event("dropped", R"({"count":3})");
  // Expected to leave no trace on either stream.
  printer.on_event("paired", "{}");
  printer.on_event("pairing-failed", R"({"message":"pairing: HTTP 400: bad verifier"})");
  // The message "closed by the game" must not appear below; the reason printed is the code
  // "closed".
  printer.on_event("closed", R"({"message":"closed by the game","reason":"closed"})");
  printer.on_leaving();
  printer.on_exit();
  EXPECT_EQ(out.str(), R"({"host":"connecting","url":"ws://127.0.0.1:9/"}
{"host":"connected"}
{"event":"state","payload":{"state":1}}
{"host":"sending","clientId":"00000000-0000-4000-8000-000000000001","text":"café �"}
{"host":"closed","reason":"nothing received for 30000 ms","code":"dead"}
{"host":"reconnecting","delay_ms":1500,"reason":"dead"}
{"host":"rejoining","channel":"lobby","delay_ms":250}
{"host":"dropped","count":3}
{"host":"error","error":"pairing: HTTP 400: bad verifier"}
{"host":"closed","reason":"closed","code":"closed"}
{"host":"leaving"}
{"host":"exit"}
)");
  // Two lines from two events, the lost connection and the failed pairing. The final "closed" adds
  // none, since the player asked for it.
  EXPECT_EQ(errors.str(),
            "ezu-chat: connection closed: nothing received for 30000 ms\n"
            "ezu-chat: pairing: HTTP 400: bad verifier\n");
}

// What the session ends on decides what is said, and where: a session closed
// by the player is no error; one that gave up says why, once, on both streams.
TEST(SessionEnd, IsAnErrorOnlyWhenTheSessionGaveUp) {
  // Both modes are run against both endings. The error stream is the same in either mode; with
  // JSON a session that gave up also prints an "error" notice ahead of "closed".
  const struct {
    bool json;
    const char* payload;
    const char* out;
    const char* errors;
  } cases[] = {
      {false, R"({"message":"closed by the game","reason":"closed"})", "connection closed\n", ""},
      {true, R"({"message":"closed by the game","reason":"closed"})",
       "{\"host\":\"closed\",\"reason\":\"closed\",\"code\":\"closed\"}\n", ""},
      {false, R"({"message":"the service refused the token: Bad token.","reason":"token-refused"})",
       "connection closed\n", "ezu-chat: the service refused the token: Bad token.\n"},
      {true, R"({"message":"the service refused the token: Bad token.","reason":"token-refused"})",
       "{\"host\":\"error\",\"error\":\"the service refused the token: Bad token.\"}\n"
       "{\"host\":\"closed\",\"reason\":\"the service refused the token: Bad token.\","
       "\"code\":\"token-refused\"}\n",
       "ezu-chat: the service refused the token: Bad token.\n"},
  };
  for (const auto& c : cases) {
    // New streams and a new printer for each case, so that no output carries over into the next
    // comparison.
    std::ostringstream out;
    std::ostringstream errors;
    Printer printer(c.json, out, errors);
    printer.on_event("closed", c.payload);
    EXPECT_EQ(out.str(), c.out) << c.payload;
    EXPECT_EQ(errors.str(), c.errors) << c.payload;
  }
}

// The same course of events in readable mode, where on_sending and on_exit print nothing, so
// neither "gg" nor an exit line is expected.
TEST(ReadableOutput, ShowsTheConnectionsCourse) {
  std::ostringstream out;
  std::ostringstream errors;
  Printer printer(false, out, errors);
  printer.on_event("connecting", R"({"attempt":2,"url":"wss://chat.example/"})");
  printer.on_event("connected", R"({"url":"wss://chat.example/"})");
  printer.on_event("history", R"({"channelId":"lobby","messages":[],"type":"history"})");
  printer.on_sending("00000000-0000-4000-8000-000000000001", "gg");
  printer.on_event("reconnecting",
                   R"({"delayMs":500,"message":"the connection was lost: end of stream","reason":"lost"})");
  // The escape character in the channel name must come out as the visible text \x1b, and 1500 ms
  // as "1.5 s".
  printer.on_event("rejoining", R"({"channelId":"lob\u001bby","delayMs":1500})");
  printer.on_leaving();
  printer.on_exit();
  EXPECT_EQ(out.str(), "connecting to wss://chat.example/\nconnected\n[lobby] joined\n"
                       "reconnecting in 0.5 s\n"
                       "not in a channel: joining [lob\\x1bby] again in 1.5 s\nleaving\n");
  // The cause of the loss is found on the error stream alone; the normal output says just when the
  // next attempt comes.
  EXPECT_EQ(errors.str(), "ezu-chat: connection closed: the connection was lost: end of stream\n");
}

}  // namespace
