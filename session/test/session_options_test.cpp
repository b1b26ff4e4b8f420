/*
 * Checks how a session's options start out and how they change by name and text value.
 * default_options fills an Options from the service's address, and set_option then edits it in
 * place. set_option returns an empty string on success and otherwise a message that names the
 * option. The tests pin the message texts exactly, so rewording one means changing it here too.
 */
#include "session_options.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using ezu::session::Options;
using std::chrono::milliseconds;

Options defaults() { return ezu::session::default_options({"ws", "127.0.0.1", "80", "/"}); }

TEST(SessionOptions, DefaultsAreTheDocumentedOnes) {
  const Options o = defaults();
  EXPECT_EQ(o.settings.backoff.min, milliseconds(500));
  EXPECT_EQ(o.settings.backoff.max, milliseconds(30000));
  EXPECT_EQ(o.settings.limits.ping_interval, milliseconds(15000));
  EXPECT_EQ(o.settings.limits.dead_after, milliseconds(30000));
  EXPECT_EQ(o.settings.limits.open, milliseconds(10000));
  EXPECT_EQ(o.settings.limits.close, milliseconds(2000));
  EXPECT_EQ(o.settings.wait_ms, 10000);
  EXPECT_EQ(o.event_limit, 8192U);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // version after the slash free.
  EXPECT_EQ(o.settings.route.user_agent.rfind("ezu-chat-session/", 0), 0U);
  EXPECT_FALSE(o.settings.route.proxy);
}

TEST(SessionOptions, EachTimingIsSetInMilliseconds) {
  Options o = defaults();
  // The options share one Options object, so setting one must not disturb another.
  for (const char* name : {"ping_interval_ms", "dead_after_ms", "open_timeout_ms",
                           "close_timeout_ms", "library_wait_ms", "backoff_max_ms"})
    EXPECT_EQ(ezu::session::set_option(o, name, "250"), "") << name;
  EXPECT_EQ(o.settings.limits.ping_interval, milliseconds(250));
  EXPECT_EQ(o.settings.limits.dead_after, milliseconds(250));
  EXPECT_EQ(o.settings.limits.open, milliseconds(250));
  EXPECT_EQ(o.settings.limits.close, milliseconds(250));
  EXPECT_EQ(o.settings.wait_ms, 250);
  // The maximum under the minimum brings the minimum down with it.
  EXPECT_EQ(o.settings.backoff.max, milliseconds(250));
  // The default minimum of 500 lies above the new maximum of 250. Left alone it would give a range
  // whose lower end is over its upper end.
  EXPECT_EQ(o.settings.backoff.min, milliseconds(250));
}

TEST(SessionOptions, RefusalsSayWhichOptionAndWhy) {
  struct Case {
    const char* name;
    std::string value;
    const char* error;
  };
  // The whole value must be a number, so "10s" is refused rather than read as 10. The upper bound
  // 86400000 is 24 hours in milliseconds, and the 1001-byte token is one byte over its limit. A
  // user agent with a line break would otherwise start a header line of its own. The record_file
  // row carries the system's error text and needs /nonexistent to be absent.
  const Case cases[] = {
      {"ping_interval_ms", "0", "ping_interval_ms: expected a number of milliseconds from 1 to 86400000"},
      {"dead_after_ms", "-5", "dead_after_ms: expected a number of milliseconds from 1 to 86400000"},
      {"open_timeout_ms", "10s", "open_timeout_ms: expected a number of milliseconds from 1 to 86400000"},
      {"event_limit", "", "event_limit: expected a number from 1 to 1048576"},
      {"token", "", "token: a token holds 1 to 1000 bytes"},
      {"token", std::string(1001, 't'), "token: a token holds 1 to 1000 bytes"},
      {"user_agent", "a\r\nX-Injected: 1", "user_agent: a user agent is one line of text"},
      {"ca_pem", "not a certificate", "ca_pem: the CA text holds no certificate in PEM form"},
      {"delivery", "sometimes", "delivery: expected \"callback\" or \"queue\""},
      {"record_file", "/nonexistent/record",
       "record_file: cannot write /nonexistent/record: No such file or directory"},
      {"colour", "blue", "unknown option \"colour\""},
  };
  for (const auto& c : cases) {
    Options o = defaults();
    EXPECT_EQ(ezu::session::set_option(o, c.name, c.value), c.error) << c.name;
    // Fresh defaults for each row keep the rows independent. A refused token must not be stored,
    // which this shows for the empty and the overlong one.
    EXPECT_EQ(o.settings.token, "") << c.name;
  }
}

TEST(SessionOptions, AMissingCaFileIsRefusedAndAnEmptyOneRestoresTheSystemStore) {
  Options o = defaults();
  EXPECT_NE(ezu::session::set_option(o, "ca_file", "/nonexistent/ca.pem"), "");
  // A failed load leaves tls as it was, so a refused path does not half-configure the session. A
  // null tls is also what the empty path gives below.
  EXPECT_EQ(o.settings.tls, nullptr);
  EXPECT_EQ(ezu::session::set_option(o, "ca_file", ""), "");
  EXPECT_EQ(o.settings.tls, nullptr);
}

}  // namespace
