/*
 * Turns options given as text into fields of an Options. A table maps each name to a setter, which
 * parses the value, writes the field and returns an empty string, or returns why the value was
 * refused; set_option finds the setter and puts the option's name before that reason. Some setters
 * depend on what is already there: the proxy one reads the service's URL, so default_options has
 * to come first, and the two backoff ones keep the minimum at or below the maximum.
 */
#include "session_options.hpp"

#include "option_parser.hpp"
#include "proxy.hpp"
#include "recording.hpp"
#include "tls.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ezu::session {
namespace {

constexpr std::int64_t longest_ms = 86400000;  // a day
constexpr std::size_t most_events = 1 << 20;
// The one is widened before the shift, since a 32-bit int cannot hold 1 << 32.
constexpr std::size_t most_event_bytes = std::size_t{1} << 32;
constexpr std::size_t most_token_bytes = 1000;

using Setter = std::function<std::string(Options&, const std::string&)>;

// Reads a number of milliseconds into `out`; returns why not, or nothing.
std::string read_ms(const std::string& value, std::int64_t& out) {
  if (host::parse_number<std::int64_t>(value, 1, longest_ms, out)) return {};
  return "expected a number of milliseconds from 1 to " + std::to_string(longest_ms);
}

// The member pointer, fixed when the table is built, says which limit the setter writes, so one
// function serves four options. A value that fails to parse leaves the limit alone.
Setter limit_ms(std::chrono::milliseconds host::ConnectionLimits::*member) {
  return [member](Options& o, const std::string& value) -> std::string {
    std::int64_t ms = 0;
    std::string error = read_ms(value, ms);
    if (error.empty()) o.settings.limits.*member = std::chrono::milliseconds(ms);
    return error;
  };
}

Setter backoff_ms(std::chrono::milliseconds host::BackoffSettings::*member) {
  return [member](Options& o, const std::string& value) -> std::string {
    std::int64_t ms = 0;
    std::string error = read_ms(value, ms);
    if (!error.empty()) return error;
    o.settings.backoff.*member = std::chrono::milliseconds(ms);
    // The bound set last wins and drags the other along, so the two never cross. With 500 and
    // 30000 in place, a maximum of 200 makes both 200, and a minimum of 60000 makes both 60000.
    if (o.settings.backoff.min > o.settings.backoff.max)
      o.settings.backoff.min = o.settings.backoff.max = std::chrono::milliseconds(ms);
    return {};
  };
}

// Zero is refused as well as anything over `most`. The number is parsed into a local, so a refused
// value leaves the member unchanged.
Setter count(std::size_t Options::*member, std::size_t most) {
  return [member, most](Options& o, const std::string& value) -> std::string {
    std::size_t n = 0;
    if (!host::parse_number<std::size_t>(value, 1, most, n))
      return "expected a number from 1 to " + std::to_string(most);
    o.*member = n;
    return {};
  };
}

// A CA given replaces the system's trust store for wss://; empty restores it.
Setter certificate_authorities(bool from_file) {
  return [from_file](Options& o, const std::string& value) -> std::string {
    // Handled before the calls below because make_tls_context would take an empty path as a
    // request for a context of its own. ca_file and ca_pem write the same field, so the later of
    // the two replaces the earlier.
    if (value.empty()) {
      o.settings.tls = nullptr;
      return {};
    }
    // Loading reports failure by throwing, while a setter returns text. The assignment comes after
    // the context is made, so a failure keeps the previous one.
    try {
      o.settings.tls = from_file ? host::make_tls_context(value)
                                 : host::make_tls_context_from_pem(value);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  };
}

const std::map<std::string, Setter>& setters() {
  // Built once, on the first call, and constant from then on.
  static const std::map<std::string, Setter> table = {
      {"token",
       [](Options& o, const std::string& value) -> std::string {
         if (value.empty() || value.size() > most_token_bytes)
           return "a token holds 1 to " + std::to_string(most_token_bytes) + " bytes";
         o.settings.token = value;
         return {};
       }},
      {"user_agent",
       [](Options& o, const std::string& value) -> std::string {
         // A line break would end the header and start another.
         if (value.empty() || value.find_first_of("\r\n") != std::string::npos)
           return "a user agent is one line of text";
         o.settings.route.user_agent = value;
         return {};
       }},
      {"proxy",
       [](Options& o, const std::string& value) -> std::string {
         // Changes a copy, so that a refused proxy leaves the current route whole. The old proxy
         // is cleared first, which makes an empty value mean a direct connection.
         host::Route route = o.settings.route;
         route.proxy.reset();
         route.ask_system = false;
         if (value == "system") {
           if (std::string error = host::use_system_proxy(route, o.settings.url); !error.empty())
             return error;
         } else if (!value.empty()) {
           std::string error;
           route.proxy = host::parse_proxy(value, error);
           if (!route.proxy) return error;
         }
         o.settings.route = std::move(route);
         // Written only once the route is accepted; naming a proxy or giving an empty value turns
         // it off again.
         o.system_proxy = value == "system";
         return {};
       }},
      {"ca_file", certificate_authorities(true)},
      {"ca_pem", certificate_authorities(false)},
      {"backoff_min_ms", backoff_ms(&host::BackoffSettings::min)},
      {"backoff_max_ms", backoff_ms(&host::BackoffSettings::max)},
      {"ping_interval_ms", limit_ms(&host::ConnectionLimits::ping_interval)},
      {"dead_after_ms", limit_ms(&host::ConnectionLimits::dead_after)},
      {"open_timeout_ms", limit_ms(&host::ConnectionLimits::open)},
      {"close_timeout_ms", limit_ms(&host::ConnectionLimits::close)},
      {"library_wait_ms",
       [](Options& o, const std::string& value) { return read_ms(value, o.settings.wait_ms); }},
      {"delivery",
       [](Options& o, const std::string& value) -> std::string {
         if (value == "callback") {
           o.settings.mode = host::Delivery::callback;
         } else if (value == "queue") {
           o.settings.mode = host::Delivery::queue;
         } else {
           return "expected \"callback\" or \"queue\"";
         }
         return {};
       }},
      {"record_file",
       [](Options& o, const std::string& value) -> std::string {
         if (value.empty()) {
           o.settings.recorder = nullptr;
           return {};
         }
         std::string error;
         // Kept in a local until it is known to exist, so that a failure leaves an earlier
         // recorder in place.
         std::shared_ptr<host::Recorder> recorder = host::Recorder::create(value, error);
         if (!recorder) return error;
         o.settings.recorder = std::move(recorder);
         return {};
       }},
      {"event_limit", count(&Options::event_limit, most_events)},
      {"event_bytes", count(&Options::event_bytes, most_event_bytes)},
  };
  return table;
}

}  // namespace

Options default_options(host::Url url) {
  Options options;
  options.settings.url = std::move(url);
  // The version macro has to be a string literal, as the compiler joins it to the text before it.
  options.settings.route.user_agent = "ezu-chat-session/" EZU_SESSION_VERSION;
  return options;
}

// A bad value for "delivery" gives: delivery: expected "callback" or "queue".
std::string set_option(Options& options, const std::string& name, const std::string& value) {
  const auto setter = setters().find(name);
  if (setter == setters().end()) return "unknown option \"" + name + "\"";
  const std::string error = setter->second(options, value);
  return error.empty() ? error : name + ": " + error;
}

// set_option does not consult this, so a caller with a started session has to ask first. A name
// not listed here, even an unknown one, gives false.
bool applies_when_started(const std::string& name) {
  return name == "token" || name == "event_limit" || name == "event_bytes";
}

}  // namespace ezu::session
