/*
 * Both output styles are checked against exact text. Readable output is tested through the free
 * function readable_event, one event at a time. JSON output is tested through a Printer writing to
 * two string streams, so the order of lines and the split between output and errors can be
 * compared as a whole.
 */
#include "printer.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using ezu::chat::Printer;
using ezu::chat::readable_event;

// The first history holds two entries, but the number 3 is not a message: it is left out of both
// the count and the lines, which gives "1 earlier message". An empty history drops the count
// altogether.
TEST(ReadableOutput, ShowsChatAsPeopleReadIt) {
  const struct {
    const char* name;
    const char* json;
    // Empty where the event must show nothing, as for "state" and "send".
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
  for (const auto& c : cases) EXPECT_EQ(readable_event(c.name, c.json), c.shown) << c.json;
}

TEST(JsonOutput, CarriesThePayloadAsGivenAndNoticesAsObjects) {
  std::ostringstream out;
  std::ostringstream errors;
  Printer printer(true, out, errors);
  printer.on_library_event("state", R"({"state":1})");
  // The bytes c3 a9 are a valid "é" and pass unchanged; the lone ff is not UTF-8 and comes out as
  // the replacement character, which keeps the line valid JSON.
  printer.on_sending("00000000-0000-4000-8000-000000000001", "caf\xc3\xa9 \xff");
  // The notice carries the cause, "dead", and not the longer text beside it.
  printer.on_reconnecting(std::chrono::milliseconds(1500),
                          {ezu::host::EndCause::dead, "nothing received for 30000 ms"});
  printer.on_rejoining("lobby", std::chrono::milliseconds(250));
  // Reaches both streams: a JSON notice in out, and a plain line with the program's name in
  // errors.
  printer.on_error("pairing: HTTP 400: bad verifier");
  printer.on_leaving();
  printer.on_exit();
  EXPECT_EQ(out.str(), R"({"event":"state","payload":{"state":1}}
{"host":"sending","clientId":"00000000-0000-4000-8000-000000000001","text":"café �"}
{"host":"reconnecting","delay_ms":1500,"reason":"dead"}
{"host":"rejoining","channel":"lobby","delay_ms":250}
{"host":"error","error":"pairing: HTTP 400: bad verifier"}
{"host":"leaving"}
{"host":"exit"}
)");
  EXPECT_EQ(errors.str(), "ezu-chat: pairing: HTTP 400: bad verifier\n");
}

// Output is often kept or shared: the token stays in the record alone.
TEST(JsonOutput, HidesTheTokenOfTheAuthFrame) {
  std::ostringstream out;
  std::ostringstream errors;
  Printer printer(true, out, errors);
  // The value is replaced while the rest of the payload, its key order included, stays as it was.
  printer.on_library_event("send", R"({"gameToken":"s3cret","type":"auth"})");
  // Here "gameToken" is a channel's name, a value and not a key, so a plain text search for the
  // word would wrongly alter this frame.
  printer.on_library_event("send", R"({"channelId":"gameToken","type":"open"})");
  // The same key in an event other than "send" is left alone.
  printer.on_library_event("ready", R"({"chatEncryption":"cloud","gameToken":"echo","type":"ready"})");
  EXPECT_EQ(out.str(), R"({"event":"send","payload":{"gameToken":"[redacted]","type":"auth"}}
{"event":"send","payload":{"channelId":"gameToken","type":"open"}}
{"event":"ready","payload":{"chatEncryption":"cloud","gameToken":"echo","type":"ready"}}
)");
}

}  // namespace
