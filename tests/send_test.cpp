/*
 * Drives ezu_send and checks its return value, the events it raises and which messages stay
 * pending. Tables of send_case rows go through check_send, which uses a new client per row; the
 * other tests keep one joined client and call it step by step. r.take() hands over and clears the
 * events so far, so each step has to take its own before the next comparison. Pending entries are
 * seen only indirectly, through the events of ezu_disconnected. Together the tests fix the order
 * of refusals: state, length or blankness, command, message id, pending limit, UTF-8.
 */
#include "host.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string not_joined = "Join a chat before sending.";
// The literal is split because a hex escape takes as many hex digits as follow it; unsplit, the
// digits of 2000 would join \x93.
const std::string bad_length = "Messages must contain 1\xE2\x80\x93" "2000 characters.";
const std::string command = "Game chat does not run Ezu account commands.";
const std::string bad_id = "Use a fresh UUID for each message.";
const std::string too_many = "Wait for pending message confirmations.";
const std::string bad_utf8 = "Message is not valid UTF-8.";

std::string times(int count, const std::string& piece) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// text_json is the text as it appears inside the frame, escapes included.
event sent(const std::string& id, const std::string& text_json) {
  // Frames are compared as text, so the members must stand in exactly this order. The channel is
  // fixed, so this matches only a client joined to "lobby".
  return {"send", R"({"channelId":"lobby","clientId":")" + id + R"(","text":")" + text_json +
                      R"(","type":"msg"})"};
}

// One row of a send table. A non-empty sentence means refusal with that error; text_json is needed
// only where the frame escapes the text.
struct send_case {
  const char* label;
  std::string text;
  std::string id;
  std::string sentence;   // empty: the message is sent
  std::string text_json;  // how a sent text appears in the frame; empty: unchanged
};

// One send on a freshly joined client: its result and events, and, through
// ezu_disconnected, whether it left exactly its own entry in pending.
void check_send(mode m, const send_case& c) {
  SCOPED_TRACE(c.label);
  recorder r(m);
  // A fatal failure inside reach would only leave reach; this wrapper ends check_send too, so
  // nothing runs on a client that never joined.
  ASSERT_NO_FATAL_FAILURE(reach(r, joined));
  const bool accepted = c.sentence.empty();
  EXPECT_EQ(ezu_send(r.client(), c.text.c_str(), c.id.c_str(), 0), accepted ? 1 : 0);
  // Exactly one event is allowed either way: the frame for an accepted message or the error for a
  // refused one.
  EXPECT_EQ(r.take(),
            events{accepted ? sent(c.id, c.text_json.empty() ? c.text : c.text_json)
                            : error_event(c.sentence)});
  // Neither outcome moves the client out of the joined state, 4.
  EXPECT_EQ(r.state(), 4);
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown(accepted ? std::vector<std::string>{c.id}
                                        : std::vector<std::string>{}));
}

// Fixture holding one client in the mode under test. GoogleTest builds a new fixture for each
// test, so nothing pending carries over from one test to another.
class send_checks : public ::testing::TestWithParam<mode> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(reach(r, joined)); }

  int send(const std::string& text, const std::string& id, std::int64_t now = 0) {
    return ezu_send(r.client(), text.c_str(), id.c_str(), now);
  }

  // GetParam() can be used in this initializer because GoogleTest sets the parameter before it
  // constructs the fixture.
  recorder r{GetParam()};
};

EZU_IN_BOTH_MODES(send_checks);

// Length is counted in UTF-16 units: 1000 four-byte characters make 2000 and pass, while 1999
// letters plus one make 2001 and fail. A byte cap of 8000 also applies: "a" with 8000 continuation
// bytes is 8001 bytes and too long, but with 7999 it gets as far as the UTF-8 check. Only ASCII
// white space counts as blank, and only a slash in first place makes a command.
TEST_P(send_checks, text_length_blankness_commands_and_utf8) {
  // One id serves for the whole table because check_send gives each row its own client, on which
  // the id is still unused.
  const std::string id = uuid(1);
  const std::vector<send_case> cases = {
      {"2000 two-byte characters", times(2000, "\xC3\xA9"), id, "", ""},
      {"2001 two-byte characters", times(2001, "\xC3\xA9"), id, bad_length, ""},
      {"2000 three-byte characters", times(2000, "\xE2\x82\xAC"), id, "", ""},
      {"2001 three-byte characters", times(2001, "\xE2\x82\xAC"), id, bad_length, ""},
      {"1000 four-byte characters", times(1000, "\xF0\x9F\x98\x80"), id, "", ""},
      {"1001 four-byte characters", times(1001, "\xF0\x9F\x98\x80"), id, bad_length, ""},
      {"1999 letters and a four-byte character", times(1999, "a") + "\xF0\x9F\x98\x80", id,
       bad_length, ""},
      {"2000 letters", times(2000, "a"), id, "", ""},
      {"2001 letters", times(2001, "a"), id, bad_length, ""},
      {"a letter and 8000 continuation bytes", "a" + times(8000, "\x80"), id, bad_length, ""},
      {"a letter and 7999 continuation bytes", "a" + times(7999, "\x80"), id, bad_utf8, ""},
      {"a lone four-byte lead", "\xF0", id, bad_utf8, ""},
      {"a four-byte lead weighs two units", "\xF0" + times(1999, "a"), id, bad_length, ""},
      {"a lone continuation byte", "\x80", id, bad_utf8, ""},
      {"an overlong form", "\xC0\xAF", id, bad_utf8, ""},
      {"a UTF-16 surrogate", "\xED\xA0\x80", id, bad_utf8, ""},
      {"a code point above U+10FFFF", "\xF4\x90\x80\x80", id, bad_utf8, ""},
      {"a truncated sequence", "ok\xE2\x82", id, bad_utf8, ""},
      {"empty", "", id, bad_length, ""},
      {"a single space", " ", id, bad_length, ""},
      {"every white-space byte", " \t\n\v\f\r", id, bad_length, ""},
      {"white space around an ill-formed byte", " \xF0 ", id, bad_utf8, ""},
      {"a no-break space", "\xC2\xA0", id, "", ""},
      {"an ideographic space", "\xE3\x80\x80", id, "", ""},
      {"a slash alone", "/", id, command, ""},
      {"a command", "/me waves", id, command, ""},
      {"a slash before ill-formed UTF-8", "/\xF0", id, command, ""},
      {"a slash before 8000 bytes", "/" + times(8000, "a"), id, bad_length, ""},
      {"a space before a slash", " /x", id, "", ""},
      {"quotes, backslash and control characters", "say \"hi\"\\\x01\n", id, "",
       R"(say \"hi\"\\\u0001\n)"},
  };
  for (const auto& c : cases) check_send(GetParam(), c);
}

// An id is 36 bytes: hex digits in groups of 8-4-4-4-12 with hyphens between. Digits may be of
// either case and their values are not judged, so all zeros pass. Several bad rows keep the length
// at 36, such as the braces, so that the length alone cannot refuse them.
TEST_P(send_checks, message_id_form) {
  const std::vector<send_case> cases = {
      {"zero digits", "00000000-0000-0000-0000-000000000000", "", "", ""},
      {"upper-case digits", "ABCDEF01-2345-6789-ABCD-EF0123456789", "", "", ""},
      {"lower-case digits", "abcdef01-2345-6789-abcd-ef0123456789", "", "", ""},
      {"mixed-case digits", "aBcDeF01-2345-6789-AbCd-eF0123456789", "", "", ""},
      {"35 bytes", "00000000-0000-0000-0000-00000000000", "", bad_id, ""},
      {"37 bytes", "00000000-0000-0000-0000-0000000000000", "", bad_id, ""},
      {"empty", "", "", bad_id, ""},
      {"no hyphens", "000000000000000000000000000000000000", "", bad_id, ""},
      {"first hyphen one place late", "000000000-000-0000-0000-000000000000", "", bad_id, ""},
      {"a digit where a hyphen belongs", "00000000a0000-0000-0000-000000000000", "", bad_id, ""},
      {"a hyphen where a digit belongs", "-0000000-0000-0000-0000-000000000000", "", bad_id, ""},
      {"a letter beyond f", "0000000g-0000-0000-0000-000000000000", "", bad_id, ""},
      {"a space", "0000000 -0000-0000-0000-000000000000", "", bad_id, ""},
      {"a byte above 0x7F", "0000000\xE9-0000-0000-0000-000000000000", "", bad_id, ""},
      {"braces", "{0000000-0000-0000-0000-00000000000}", "", bad_id, ""},
  };
  // Rows are copied, not referenced, because the loop rewrites them.
  for (auto c : cases) {
    // The table holds the id in the text column. It has to be moved to id before text is
    // overwritten with a valid message.
    c.id = c.text;
    c.text = "hi";
    check_send(GetParam(), c);
  }
}

// Each row but the last breaks two rules at once, and the error shows which is checked first.
// "/\xF0" is reported as a command and "\xF0" with id "x" as a bad id, so UTF-8 comes after both.
TEST_P(send_checks, earliest_failing_check_decides) {
  const std::string fresh = uuid(1);
  const std::vector<send_case> cases = {
      {"empty text and a malformed id", "", "x", bad_length, ""},
      {"blank text starting a command", " ", "x", bad_length, ""},
      {"a command with a malformed id", "/x", "x", command, ""},
      {"ill-formed UTF-8 starting a command", "/\xF0", fresh, command, ""},
      {"ill-formed UTF-8 with a malformed id", "\xF0", "x", bad_id, ""},
      {"ill-formed UTF-8 with a fresh id", "\xF0", fresh, bad_utf8, ""},
  };
  for (const auto& c : cases) check_send(GetParam(), c);
}

// Walks one client through states 0, 1, 2, 3 and 5. In each, an empty text with a malformed id is
// refused for the state, not for its length, and so is a valid message.
TEST_P(send_checks, outside_joined_state_check_wins) {
  ezu_disconnected(r.client());
  // Drops the events of the transition, since expect_refused compares the complete list; the later
  // takes before it do the same.
  r.take();
  const auto expect_refused = [&](int state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(send("", "x"), 0);
    EXPECT_EQ(send("hi", uuid(1)), 0);
    EXPECT_EQ(r.take(), (events{error_event(not_joined), error_event(not_joined)}));
    EXPECT_EQ(r.state(), state);
  };
  expect_refused(0);
  ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
  r.take();
  expect_refused(1);
  ASSERT_EQ(ezu_receive(r.client(), R"({"type":"ready","chatEncryption":"cloud"})"), 1);
  r.take();
  expect_refused(2);
  ASSERT_EQ(ezu_join(r.client(), "lobby", 0), 1);
  r.take();
  expect_refused(3);
  // This history is refused with 0 and leaves the client in state 5, where sending is still
  // answered with the same error.
  ASSERT_EQ(ezu_receive(r.client(), R"({"type":"history","channelId":"lobby","messages":[{"enc":1}]})"), 0);
  r.take();
  expect_refused(5);
  ezu_disconnected(r.client());
  // The empty list shows that none of the refused sends left a pending entry.
  EXPECT_EQ(r.take(), teardown({}));
}

// Ids differing only in letter case are separate messages. A pending id cannot be used again, and
// that is reported with the same sentence as a malformed one.
TEST_P(send_checks, ids_are_keys_byte_for_byte) {
  const std::string lower = "abcdef00-0000-0000-0000-000000000000";
  const std::string upper = "ABCDEF00-0000-0000-0000-000000000000";
  EXPECT_EQ(send("one", lower), 1);
  EXPECT_EQ(send("two", lower), 0);
  // The command error wins although the id is also a duplicate.
  EXPECT_EQ(send("/two", lower), 0);
  EXPECT_EQ(send("three", upper), 1);
  EXPECT_EQ(r.take(), (events{sent(lower, "one"), error_event(bad_id), error_event(command),
                              sent(upper, "three")}));
  ezu_disconnected(r.client());
  // The upper-case id is listed first although it was sent second: 'A' (0x41) sorts below 'a'
  // (0x61).
  EXPECT_EQ(r.take(), teardown({upper, lower}));
}

// With 32 messages pending, a duplicate id is still reported as such, but a fresh one meets the
// limit. The limit comes before UTF-8 and after the command and length checks.
TEST_P(send_checks, pending_limit_of_32) {
  std::vector<std::string> ids;
  for (int n = 0; n < 32; ++n) {
    ids.push_back(uuid(n));
    ASSERT_EQ(send("hi", ids.back()), 1);
  }
  r.take();
  const std::string fresh = uuid(99);
  EXPECT_EQ(send("hi", ids[5]), 0);
  EXPECT_EQ(send("hi", fresh), 0);
  EXPECT_EQ(send("\xF0", fresh), 0);
  EXPECT_EQ(send("\xF0", ids[5]), 0);
  EXPECT_EQ(send("/x", fresh), 0);
  EXPECT_EQ(send(" ", fresh), 0);
  EXPECT_EQ(r.take(), (events{error_event(bad_id), error_event(too_many), error_event(too_many),
                              error_event(bad_id), error_event(command), error_event(bad_length)}));
  EXPECT_EQ(r.state(), 4);

  const std::string receipt =
      R"({"channelId":"lobby","clientId":")" + ids[7] + R"(","type":"message-accepted"})";
  // The receipt settles ids[7] and frees its slot, so the fresh id refused above is now accepted.
  EXPECT_EQ(ezu_receive(r.client(), receipt.c_str()), 1);
  EXPECT_EQ(send("hi", fresh), 1);
  EXPECT_EQ(r.take(), (events{{"delivered", receipt}, sent(fresh, "hi")}));

  // Mirrors the client's pending set: the confirmed id leaves and the fresh one enters, which
  // makes 32 again.
  ids.erase(ids.begin() + 7);
  ids.push_back(fresh);
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown(ids));
}

// The deadline itself counts as expired. For now = -50000, a tick at -40001 reports nothing and
// one at -40000 reports both messages. The same ids are sent in each round, which works only
// because expiry releases them. Times also run backwards between rounds, and the last is too large
// for 32 bits.
TEST_P(send_checks, delivery_deadline_is_now_plus_10000) {
  for (const std::int64_t now : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{-50000},
                                 std::int64_t{1700000000000}}) {
    SCOPED_TRACE(now);
    EXPECT_EQ(send("first", uuid(1), now), 1);
    EXPECT_EQ(send("second", uuid(2), now), 1);
    r.take();
    ezu_tick(r.client(), now + 9999);
    EXPECT_EQ(r.take(), events{});
    ezu_tick(r.client(), now + 10000);
    EXPECT_EQ(r.take(), (events{unknown(uuid(1)), unknown(uuid(2))}));
    EXPECT_EQ(r.state(), 4);
  }
}

// A null argument gives 0 without an error event, unlike an empty text or id, which is refused
// with a sentence.
TEST_P(send_checks, null_arguments_are_ignored_silently) {
  const std::string id = uuid(1);
  EXPECT_EQ(ezu_send(r.client(), nullptr, id.c_str(), 0), 0);
  EXPECT_EQ(ezu_send(r.client(), "hi", nullptr, 0), 0);
  EXPECT_EQ(ezu_send(r.client(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(ezu_send(nullptr, "hi", id.c_str(), 0), 0);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), 4);
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({}));
}

// Restores the process locale however the test ends.
class locale_guard {
 public:
  // Passing nullptr only asks for the current locale and changes nothing.
  locale_guard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  locale_guard(const locale_guard&) = delete;
  locale_guard& operator=(const locale_guard&) = delete;
  ~locale_guard() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  // A copy, because later setlocale calls may overwrite the string that the first one returned.
  std::string saved_;
};

TEST_P(send_checks, host_locale_changes_nothing) {
  // Has to exist before the first setlocale in the loop, or the wrong locale would be saved.
  const locale_guard guard;
  // Single-byte code pages where 0xA0 and other high bytes may count as white
  // space, digits or letters; whichever the platform has are tried.
  const char* const locales[] = {"",
                                 "C.UTF-8",
                                 "en_US.UTF-8",
                                 "en_US.ISO-8859-1",
                                 "de_DE.ISO-8859-1",
                                 "fr_FR.ISO-8859-15",
                                 "English_United States.1252",
                                 ".1252"};
  // If the checks used the C library's character classes, 0xA0 could pass for white space in a
  // Latin-1 locale and be refused as blank instead of as bad UTF-8.
  const std::vector<send_case> cases = {
      {"0xA0 alone", "\xA0", uuid(1), bad_utf8, ""},
      {"0xA0 twice", "\xA0\xA0", uuid(1), bad_utf8, ""},
      {"0x85 alone", "\x85", uuid(1), bad_utf8, ""},
      {"a space and 0xA0", " \xA0", uuid(1), bad_utf8, ""},
      {"a no-break space", "\xC2\xA0", uuid(1), "", ""},
      {"white space", " \t\n\v\f\r", uuid(1), bad_length, ""},
      {"0xB2 in an id", "hi", "0000000\xB2-0000-0000-0000-000000000000", bad_id, ""},
      {"0xA0 in an id", "hi", "0000000\xA0-0000-0000-0000-000000000000", bad_id, ""},
      {"upper-case id", "hi", "ABCDEF01-2345-6789-ABCD-EF0123456789", "", ""},
  };
  for (const char* name : locales) {
    // A null result means the locale is not available and the current one is unchanged, so running
    // the rows would only repeat earlier work.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    SCOPED_TRACE(std::string("locale \"") + name + "\"");
    for (const auto& c : cases) check_send(GetParam(), c);
  }
}

TEST(send_queue, overflow_while_queuing_send_keeps_the_message_pending) {
  recorder r(mode::queue);
  ASSERT_NO_FATAL_FAILURE(reach(r, joined));
  // Each refused send queues one error event. Nothing takes them, so 1024 fill the queue, and no
  // refused message becomes pending.
  for (int n = 0; n < 1024; ++n) ASSERT_EQ(ezu_send(r.client(), "", "x", 0), 0);
  const std::string id = uuid(1);
  // The result is 1 although the frame finds no room. The client goes to state 5, the queued
  // errors give way to a single close event, and the message still appears in the teardown.
  EXPECT_EQ(ezu_send(r.client(), "hi", id.c_str(), 0), 1);
  EXPECT_EQ(r.state(), 5);
  EXPECT_EQ(r.take(), (events{{"close", R"({"error":"Event queue exceeded its limit."})"}}));
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({id}));
}

}  // namespace
