/*
 * Checks parse_command_line() from both sides: what the options hold after a usable command line,
 * and how the error begins after an unusable one. The arguments are passed without a program name.
 * Each result is tested for options before they are read, with the parser's error shown if they
 * are missing.
 */
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ezu::load {
namespace {

// The one option that is required, shared by the tests so that a refusal is due to the other
// arguments.
const std::string url = "--url=ws://127.0.0.1:9/";

TEST(Options, DefaultsAndEveryOptionGiven) {
  const auto defaults = parse_command_line({url});
  ASSERT_TRUE(defaults.options) << defaults.error;
  EXPECT_EQ(defaults.options->clients, 50);
  EXPECT_EQ(defaults.options->messages, 200);
  EXPECT_FALSE(defaults.options->queue);
  EXPECT_FALSE(defaults.options->service_pid);

  // Mixes "--name value" with "--name=value", as both forms are accepted. --queue takes no value,
  // so the word after it is read as the next option.
  const auto given = parse_command_line(
      {"--url", "wss://localhost:9/", "--clients", "8", "--messages=25", "--channel", "c",
       "--window", "32", "--queue", "--threads", "2", "--timeout-s", "120", "--wait-ms", "500",
       "--ca", "ca.pem", "--service-pid", "42", "--chaos-s", "60", "--record", "r.jsonl"});
  ASSERT_TRUE(given.options) << given.error;
  const Options& o = *given.options;
  EXPECT_EQ(o.url->host, "localhost");
  EXPECT_EQ(o.clients, 8);
  EXPECT_EQ(o.messages, 25);
  EXPECT_EQ(o.channel, "c");
  EXPECT_EQ(o.window, 32);
  EXPECT_TRUE(o.queue);
  EXPECT_EQ(o.threads, 2);
  EXPECT_EQ(o.timeout_s, 120);
  EXPECT_EQ(o.wait_ms, 500);
  EXPECT_EQ(o.ca_file, "ca.pem");
  EXPECT_EQ(o.service_pid, 42);
  EXPECT_EQ(o.chaos_s, 60);
  EXPECT_EQ(o.record_file, "r.jsonl");

  // Idle options get a command line of their own because --idle is refused together with --queue
  // or --chaos-s.
  const auto idle = parse_command_line({url, "--idle", "10000", "--hold-s", "30"});
  ASSERT_TRUE(idle.options) << idle.error;
  EXPECT_EQ(idle.options->idle, 10000);
  EXPECT_EQ(idle.options->hold_s, 30);
}

TEST(Options, RefusesWhatItCannotRun) {
  // Each error is only the beginning of the expected text. Some cases break a limit on a
  // combination: 1000 clients and 1074 messages are each in range, but 1000 * 1000 * 1074 is
  // 1074000000, which is too much. Others pair options that exclude or need each other.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "--url is required"},
      {{"--url", "http://127.0.0.1:9/"}, "--url: "},
      {{url, "--window", "33"}, "--window: expected a number from 1 to 32"},
      {{url, "--clients", "0"}, "--clients: expected a number from 1 to 1000"},
      {{url, "--messages", "2x"}, "--messages: expected a number from 1 to 1000000"},
      {{url, "--clients", "1000", "--messages", "1074"}, "--clients squared times --messages"},
      {{url, "--queue=yes"}, "unknown option --queue=yes"},
      {{url, "--threads"}, "--threads needs a value"},
      {{url, "--clients", "2", "--clients=3"}, "--clients is given twice"},
      {{url, "--size", "9"}, "unknown option --size"},
      {{url, "--chaos-s", "60"}, "--chaos-s and --record go together"},
      {{url, "--record", "r.jsonl"}, "--chaos-s and --record go together"},
      {{url, "--chaos-s", "0", "--record", "r.jsonl"}, "--chaos-s: expected a number from 1"},
      {{url, "--idle", "100001"}, "--idle: expected a number from 1 to 100000"},
      {{url, "--idle", "5", "--queue"}, "--idle goes with neither"},
      {{url, "--idle", "5", "--chaos-s", "9", "--record", "r"}, "--idle goes with neither"},
      {{url, "--hold-s", "5"}, "--hold-s goes with --idle"},
  };
  for (const auto& c : cases) {
    const auto line = parse_command_line(c.arguments);
    EXPECT_FALSE(line.options) << c.error;
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(line.error.rfind(c.error, 0), 0U) << line.error;
  }
  // Help is reported even though an unknown option follows it.
  EXPECT_TRUE(parse_command_line({url, "--help", "--bogus"}).help);
}

}  // namespace
}  // namespace ezu::load
