/*
 * Turns the command line into a filled Options or a reason why it cannot be used.
 * parse_command_line builds a table of setters that write straight into one Options object, lets
 * host::parse_options run them, then takes the token from the environment if no option named a
 * source. Only after a parse without errors does check() judge the combination, and options are
 * handed out only if it too finds nothing wrong. A request for help returns before both steps.
 */
#include "options.hpp"

#include "option_parser.hpp"

#include <set>

namespace ezu::chat {
namespace {

constexpr std::int64_t longest_ms = 86400000;  // a day

// Checks the combination of options; returns why it does not work, if so.
std::string check(const Options& o, const std::set<std::string>& given) {
  // Comes first because a replay needs neither a URL nor a token, which the checks below demand.
  // An empty file name does not count as a replay and falls through to them.
  if (!o.replay_file.empty()) {
    for (const auto& name : given)
      if (name != "--replay" && name != "--json")
        return "--replay runs offline and takes only --json besides";
    return {};
  }
  if (!o.url) return "--url is required";
  // A set counts a name as 0 or 1, so this is the number of different sources: --token given twice
  // is still one. The environment's token is not in the set and never conflicts.
  const auto sources = given.count("--token") + given.count("--token-file") + given.count("--pair");
  if (sources > 1) return "give only one of --token-file, --token and --pair";
  // By now o.token may hold the environment's value; a variable that is set but empty still ends
  // here.
  if (sources == 0 && o.token.empty())
    return std::string("give --token-file, --token or --pair, or set ") + token_variable;
  if (given.count("--token") > 0 && o.token.empty()) return "--token needs a token";
  if (given.count("--pair") > 0 && o.pair_name.empty()) return "--pair needs a name";
  // From here an empty name means that --pair was not given, since the line above has refused an
  // empty value.
  if (!o.pair_name.empty() && !o.pair_url) return "--pair needs --pair-url";
  if (!o.pair_name.empty() && o.channel.empty()) return "--pair needs --channel";
  if (o.pair_url && o.pair_name.empty()) return "--pair-url goes with --pair";
  // Equal limits pass. The defaults take part too: --backoff-min-ms 40000 alone is refused against
  // the default maximum of 30000.
  if (o.backoff_max_ms < o.backoff_min_ms) return "--backoff-max-ms is below --backoff-min-ms";
  return {};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& environment_token) {
  Options o;
  // Each of these three helpers returns a setter that keeps a reference to its target in o, so o
  // must outlive the table. A setter returns false, with error filled, to refuse a value.
  const auto url = [](std::optional<host::Url>& out, const char* schemes) {
    return [&out, schemes](const std::string& value, std::string& error) {
      out = host::parse_url(value, schemes, error);
      return out.has_value();
    };
  };
  // Accepts any value, even an empty one; where emptiness matters, check() has to catch it.
  const auto text = [](std::string& out) {
    return [&out](const std::string& value, std::string&) {
      out = value;
      return true;
    };
  };
  const auto ms = [](std::int64_t& out) {
    return [&out](const std::string& value, std::string& error) {
      // Zero is outside the range, so no wait can be switched off this way.
      if (host::parse_number<std::int64_t>(value, 1, longest_ms, out)) return true;
      error = "expected a number of milliseconds from 1 to " + std::to_string(longest_ms);
      return false;
    };
  };
  host::OptionTable table;
  // The spellings must match those that check() and token_given look up in the set of given names.
  table.valued = {
      {"--url", url(o.url, "ws wss")},
      {"--token", text(o.token)},
      {"--token-file", text(o.token_file)},
      {"--channel", text(o.channel)},
      {"--wait-ms", ms(o.wait_ms)},
      {"--ca", text(o.ca_file)},
      {"--pair", text(o.pair_name)},
      {"--pair-url", url(o.pair_url, "http https")},
      {"--backoff-min-ms", ms(o.backoff_min_ms)},
      {"--backoff-max-ms", ms(o.backoff_max_ms)},
      {"--record", text(o.record_file)},
      {"--replay", text(o.replay_file)},
      {"--close-ms", ms(o.close_ms)},
  };
  table.flags = {{"--json", &o.json}, {"--queue", &o.queue}};

  // Fills o through the setters and flag pointers, so nothing may read o before this call.
  const host::ParsedOptions parsed = host::parse_options(arguments, table);
  CommandLine result;
  // Leaves both options and error empty, so a caller has to test help before it takes missing
  // options for a mistake.
  if (parsed.help) {
    result.help = true;
    return result;
  }
  // The sum is formed before the comparison with 0. With --token "" this is true, so a set
  // variable does not hide the mistake and check() reports the empty token.
  const bool token_given = parsed.given.count("--token") + parsed.given.count("--token-file") +
                               parsed.given.count("--pair") > 0;
  if (!token_given && environment_token) o.token = *environment_token;
  // A parse error wins, and check() is then skipped, because o may be only partly filled.
  result.error = parsed.error.empty() ? check(o, parsed.given) : parsed.error;
  if (result.error.empty()) result.options = o;
  return result;
}

// The defaults named in this text repeat the initializers in Options, so a change to one must be
// made in the other as well.
const char* usage() {
  return R"(usage: ezu-chat --url ws://HOST:PORT/
                [--token-file FILE | --token TOKEN | --pair NAME --pair-url URL]
                [--channel CHANNEL] [options]
       ezu-chat --replay FILE [--json]

Chats in a channel from the terminal: each line typed is sent as a message,
"/join CHANNEL" joins another channel, "/quit" or the end of input leaves.

  --url URL             the chat service, ws:// or wss://
  --token-file FILE     read the player's chat token from FILE (preferred)
  --token TOKEN         the player's chat token; every local user can read it
                        in the process list: prefer --token-file or
                        EZU_CHAT_TOKEN
  --channel CHANNEL     the channel joined once connected, and after reconnects
  --pair NAME           get a token by pairing under this name (needs --channel)
  --pair-url URL        the pairing service, http:// or https://
  --json                print one JSON object per line instead of text
  --queue               poll the library's event queue once per tick instead of
                        taking events by callback
  --wait-ms N           how long the library's waits (10000 units) last; 10000
  --ca FILE             trust only the certificate authorities in FILE for
                        wss:// and https:// (default: the system's)
  --backoff-min-ms N    first wait before reconnecting; 500
  --backoff-max-ms N    longest wait before reconnecting; 30000
  --close-ms N          longest wait for a connection to close, on leaving too:
                        /quit, the end of input, Ctrl-C or SIGTERM end the
                        program within this time; 2000
  --record FILE         write every library call to FILE (it holds the token)
  --replay FILE         replay a recorded session offline and print its events

Without --token-file, --token or --pair, the token is taken from the
environment variable EZU_CHAT_TOKEN. A second Ctrl-C (or SIGTERM) exits at
once, without closing the connection.

Exit status: 0 after /quit or the end of input, 1 on a fatal error (pairing
failed, token refused, record unwritable) or a second interrupt, 2 on a bad
command line.
)";
}

}  // namespace ezu::chat
