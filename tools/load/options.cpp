/*
 * Turns the program's arguments into a filled Options, a request for help or an error text. A
 * table binds each option name to a setter that writes into one local Options; the shared parser
 * walks the arguments and calls the setters. Rules that span several options are checked
 * afterwards, once every value and default is in place. The usage text is kept here as well, and
 * repeats the defaults and ranges by hand.
 */
#include "options.hpp"

#include "option_parser.hpp"

#include <type_traits>

namespace ezu::load {
namespace {

// Every receiver keeps one bit per message of every sender: clients squared
// times messages bits, bounded to keep a mistyped run from eating the memory.
constexpr std::int64_t most_bits = std::int64_t{1} << 30;

// Returns the first broken rule, or an empty string when the options fit together. Unset options
// count with their defaults, so --messages alone is still weighed against 50 clients.
std::string check(const Options& o) {
  if (!o.url) return "--url is required";
  // The first factor is widened so that the whole product is 64-bit: 1000 clients with 1000000
  // messages make 10^12, past a 32-bit int. With 1000 clients, 1073 messages pass and 1074 are
  // turned down.
  if (std::int64_t{o.clients} * o.clients * o.messages > most_bits)
    return "--clients squared times --messages must stay under " + std::to_string(most_bits);
  // The inequality of the two conditions is true when exactly one option is given. Zero can stand
  // for "no --chaos-s" because the table accepts nothing below 1; an empty --record value counts
  // as not given.
  if ((o.chaos_s > 0) != !o.record_file.empty()) return "--chaos-s and --record go together";
  if (o.idle > 0 && (o.chaos_s > 0 || o.floor || o.queue))
    return "--idle goes with neither --chaos-s, --floor nor --queue";
  if (o.hold_s > 0 && o.idle == 0) return "--hold-s goes with --idle";
  return {};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  Options o;
  // Makes a setter for a number between low and high, both included. The field is captured by
  // reference and the bounds by value, since the setter runs long after this call has returned.
  const auto number = [](auto& out, auto low, auto high) {
    return [&out, low, high](const std::string& value, std::string& error) {
      // `out` is a reference, so its type is decayed to get the plain number type that
      // parse_number is asked for.
      if (host::parse_number<std::decay_t<decltype(out)>>(value, low, high, out)) return true;
      error = "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
      return false;
    };
  };
  // Makes a setter that takes any text, the empty one included; it cannot fail, so it leaves the
  // error alone.
  const auto text = [](std::string& out) {
    return [&out](const std::string& value, std::string&) {
      out = value;
      return true;
    };
  };
  // The table's setters and flags point into `o`, so `o` must stay alive and in place until
  // parse_options has returned.
  host::OptionTable table;
  table.valued = {
      {"--url",
       [&o](const std::string& value, std::string& error) {
         o.url = host::parse_url(value, "ws wss", error);
         return o.url.has_value();
       }},
      {"--clients", number(o.clients, 1, 1000)},
      {"--messages", number(o.messages, 1, 1000000)},
      {"--channel", text(o.channel)},
      {"--window", number(o.window, 1, max_window)},
      {"--threads", number(o.threads, 1, 64)},
      {"--timeout-s", number(o.timeout_s, 1, 86400)},
      {"--wait-ms", number(o.wait_ms, std::int64_t{1}, std::int64_t{86400000})},
      {"--ca", text(o.ca_file)},
      {"--chaos-s", number(o.chaos_s, 1, 86400)},
      {"--record", text(o.record_file)},
      {"--idle", number(o.idle, 1, max_idle)},
      {"--hold-s", number(o.hold_s, 1, 86400)},
      {"--service-pid",
       [&o](const std::string& value, std::string& error) {
         // Parsed into a local first, so that service_pid stays empty unless a valid number was
         // given.
         int pid = 0;
         if (!host::parse_number(value, 1, 1 << 30, pid)) {
           error = "expected a process id";
           return false;
         }
         o.service_pid = pid;
         return true;
       }},
  };
  table.flags = {{"--queue", &o.queue}, {"--floor", &o.floor}};

  const host::ParsedOptions parsed = host::parse_options(arguments, table);
  CommandLine result;
  // Help is settled before any check, so "--help" on its own is not answered with a complaint
  // about the missing --url.
  if (parsed.help) {
    result.help = true;
    return result;
  }
  // The cross-option check runs only on a command line that parsed; after a parse error `o` may be
  // half filled, and the parser's message is the one to show.
  result.error = parsed.error.empty() ? check(o) : parsed.error;
  // Options are handed out only without an error, so a caller can tell a usable command line by
  // `options` being set.
  if (result.error.empty()) result.options = o;
  return result;
}

// Returns a string literal, which the caller must not free. Its figures are typed in, so a change
// to a default in Options, to a range in the table, or to max_window or max_idle has to be made
// here too.
const char* usage() {
  return R"(usage: ezu-load --url ws://HOST:PORT/ [options]

Runs many chat clients in one process over real connections to one chat
service, all in one channel: each sends its messages, and the run checks that
every message gets exactly one outcome and that every other client receives
it once, in order. Each client is a session of the session library, made
through its public API. Prints one summary line with the figures, then the
verdict.

  --url URL          the chat service, ws:// or wss://
  --clients N        clients, each on its own connection; 50
  --messages M       messages each client sends; 200
  --channel NAME     the channel (default: a fresh one, so that no one else
                     is in it)
  --window W         messages each client keeps unconfirmed, 1 to 32; 16
  --queue            the sessions take the library's events from its queue
                     (drained after every library call) instead of by
                     callback: the session option delivery=queue
  --floor            then run the floor: the same connections and messages
                     with no library, only reading and counting frames, and
                     print the CPU time per frame received of both runs and
                     their ratio
  --threads T        network threads the sessions share; the driver's own
                     thread polls them all, as a game's would; 1
  --timeout-s S      give up and report after S seconds; 300
  --wait-ms N        how long the library's waits (10000 units) last; 10000
  --ca FILE          trust only the certificate authorities in FILE for wss://
  --service-pid PID  also report the CPU time of this process (the service)
  --chaos-s S        a chaos run, against a service that injects faults for
                     at most S seconds from before the driver starts: for S
                     seconds each client sends its messages at an even pace
                     while it is in the channel; then, once every client is
                     back in the channel, each sends one last message, which
                     must reach all the others. The clients' outcomes and
                     copies are checked against the service's record
  --record FILE      the service's record of what it accepted, refused and
                     relayed to whom, and of its faults (with --chaos-s)
  --idle N           an idle run instead: N sessions of the session library
                     on one network of --threads threads join channels of
                     10 (named after --channel) and send nothing; once all have joined, prints the
                     process's resident memory before and after, and the
                     bytes per session ("idle_sessions=N ...
                     bytes_per_session=B"). Up to 100000; raise the
                     service's connection limit to match
  --hold-s S         an idle run holds S seconds once all have joined, then
                     measures (pings go meanwhile); measures at once without

The driver raises its limit of open descriptors to the hard limit.

Exit status: 0 when every check passed, 1 when any failed, 2 on a bad
command line.
)";
}

}  // namespace ezu::load
