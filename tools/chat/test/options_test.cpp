/*
 * These tests fix which command lines parse_command_line accepts, what it fills in by default and
 * which combinations it refuses. An accepted line yields options, which the tests then read; a
 * refused one yields no options and an error text. The token found in the environment is handed
 * over as an optional second argument, so the tests don't depend on the environment they run in.
 */
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ezu::chat::parse_command_line;
using Arguments = std::vector<std::string>;

TEST(Options, ReadsEveryOption) {
  // Both spellings of an option with a value are mixed on purpose: "--token=Rin" in one argument,
  // "--channel" and "lobby" in two. The flags --json and --queue stand without a value.
  const auto line = parse_command_line(
      {"--url", "wss://chat.example/", "--token=Rin", "--channel", "lobby", "--json", "--queue",
       "--wait-ms", "500", "--ca", "ca.pem", "--backoff-min-ms", "100", "--backoff-max-ms=2000",
       "--record", "session.jsonl", "--close-ms", "300"});
  ASSERT_TRUE(line.options) << line.error;
  const auto& o = *line.options;
  EXPECT_EQ(o.url->host, "chat.example");
  EXPECT_EQ(o.token, "Rin");
  EXPECT_EQ(o.channel, "lobby");
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.queue);
  EXPECT_EQ(o.wait_ms, 500);
  EXPECT_EQ(o.ca_file, "ca.pem");
  EXPECT_EQ(o.backoff_min_ms, 100);
  EXPECT_EQ(o.backoff_max_ms, 2000);
  EXPECT_EQ(o.record_file, "session.jsonl");
  EXPECT_EQ(o.close_ms, 300);
}

TEST(Options, Defaults) {
  // A URL and a token source are the least a live session needs; the times below are in force when
  // no option sets them.
  const auto line = parse_command_line({"--url", "ws://127.0.0.1:1/", "--token", "Rin"});
  ASSERT_TRUE(line.options) << line.error;
  EXPECT_FALSE(line.options->json);
  EXPECT_FALSE(line.options->queue);
  EXPECT_EQ(line.options->wait_ms, 10000);
  EXPECT_EQ(line.options->backoff_min_ms, 500);
  EXPECT_EQ(line.options->backoff_max_ms, 30000);
  EXPECT_EQ(line.options->close_ms, 2000);
}

TEST(Options, PairingAndReplay) {
  // Pairing takes the place of a token, so none is given here. The chat URL is ws while the
  // pairing URL is http.
  const auto pairing = parse_command_line({"--url", "ws://h:1/", "--pair", "Rin", "--pair-url",
                                           "http://h:2/", "--channel", "lobby"});
  ASSERT_TRUE(pairing.options) << pairing.error;
  EXPECT_EQ(pairing.options->pair_name, "Rin");
  EXPECT_EQ(pairing.options->pair_url->port, "2");
  // A replay needs neither a URL nor a token.
  const auto replay = parse_command_line({"--replay", "session.jsonl", "--json"});
  ASSERT_TRUE(replay.options) << replay.error;
  EXPECT_EQ(replay.options->replay_file, "session.jsonl");
  // Help is recognised although this line has no --url and would otherwise be refused.
  EXPECT_TRUE(parse_command_line({"--token", "x", "--help"}).help);
}

TEST(Options, TheTokenComesFromOneSourceOrTheEnvironment) {
  const Arguments url{"--url", "ws://h:1/"};
  // Puts the URL in front of the arguments under test, so that the token source is what differs
  // between the cases.
  const auto with = [&url](Arguments more) {
    more.insert(more.begin(), url.begin(), url.end());
    return more;
  };
  // A source named on the command line wins over "Env".
  const auto from_file = parse_command_line(with({"--token-file", "t.txt"}), "Env");
  ASSERT_TRUE(from_file.options) << from_file.error;
  EXPECT_EQ(from_file.options->token_file, "t.txt");
  // Parsing stores the path alone: the token stays empty, and "Env" must not slip into it beside
  // the file.
  EXPECT_EQ(from_file.options->token, "");
  const auto given = parse_command_line(with({"--token", "Rin"}), "Env");
  ASSERT_TRUE(given.options) << given.error;
  EXPECT_EQ(given.options->token, "Rin");
  const auto from_environment = parse_command_line(url, "Env");
  ASSERT_TRUE(from_environment.options) << from_environment.error;
  EXPECT_EQ(from_environment.options->token, "Env");
  const auto pairing = parse_command_line(
      with({"--pair", "Rin", "--pair-url", "http://h:2/", "--channel", "c"}), "Env");
  ASSERT_TRUE(pairing.options) << pairing.error;
  // Pairing also keeps the environment's token out, or two sources would be set at once.
  EXPECT_EQ(pairing.options->token, "");

  // With no source left, the error has to name the variable that could have supplied the token.
  const auto none = parse_command_line(url, std::nullopt);
  EXPECT_FALSE(none.options);
  EXPECT_NE(none.error.find("EZU_CHAT_TOKEN"), std::string::npos) << none.error;
  EXPECT_FALSE(parse_command_line(with({"--token", "Rin", "--token-file", "t.txt"})).options);
  // An empty variable counts as no token, just like a missing one.
  EXPECT_FALSE(parse_command_line(url, "").options);
}

TEST(Options, RefusesUnusableCommandLines) {
  // Apart from the empty list, each entry stays close to a usable line and breaks a rule: a
  // missing or doubled token source, a wrong scheme, an incomplete pairing, a time that isn't a
  // positive whole number, a minimum of 900 above a maximum of 800, an option repeated, unknown or
  // without its value, or a replay mixed with session options.
  const std::vector<Arguments> refused{
      {},
      {"--token", "Rin"},
      {"--url", "ws://h:1/"},
      {"--url", "http://h:1/", "--token", "Rin"},
      {"--url", "ws://h:1/", "--token", "Rin", "--pair", "Rin", "--pair-url", "http://h:2/",
       "--channel", "c"},
      {"--url", "ws://h:1/", "--pair", "Rin", "--channel", "c"},
      {"--url", "ws://h:1/", "--pair", "Rin", "--pair-url", "http://h:2/"},
      {"--url", "ws://h:1/", "--pair", "Rin", "--pair-url", "ws://h:2/", "--channel", "c"},
      {"--url", "ws://h:1/", "--token", "Rin", "--pair-url", "http://h:2/"},
      {"--url", "ws://h:1/", "--token", "Rin", "--wait-ms", "0"},
      {"--url", "ws://h:1/", "--token", "Rin", "--wait-ms", "10s"},
      {"--url", "ws://h:1/", "--token", "Rin", "--wait-ms", "-5"},
      {"--url", "ws://h:1/", "--token", "Rin", "--backoff-min-ms", "900", "--backoff-max-ms", "800"},
      {"--url", "ws://h:1/", "--token", "Rin", "--channel"},
      {"--url", "ws://h:1/", "--token", "Rin", "--colour"},
      {"--url", "ws://h:1/", "--token", "Rin", "--token", "Kai"},
      {"--url", "ws://h:1/", "--token", "Rin", "--json=yes"},
      {"--url", "ws://h:1/", "--token", ""},
      {"--url", "ws://h:1/", "--pair", "", "--pair-url", "http://h:2/", "--channel", "c"},
      {"--url", "ws://h:1/", "--token", "Rin", "--close-ms", "0"},
      {"--replay", "r.jsonl", "--url", "ws://h:1/"},
      {"--replay", "r.jsonl", "--queue"},
  };
  for (const auto& arguments : refused) {
    // No second argument is passed, so the entry with a URL alone fails for want of a token.
    const auto line = parse_command_line(arguments);
    std::string shown;
    for (const auto& a : arguments) shown += a + " ";
    EXPECT_FALSE(line.options) << shown;
    EXPECT_FALSE(line.error.empty()) << shown;
  }
}

}  // namespace
