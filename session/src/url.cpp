/*
 * Splits an absolute URL into scheme, host, port and target, and puts those parts back together as
 * text or as a Host header. parse_url fills every field, supplying the scheme's usual port and a
 * target that starts with a slash, and the Url methods rely on that. An IPv6 host is stored
 * without its brackets, which host_header adds again.
 */
#include "url.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace ezu::host {
namespace {

std::string default_port(std::string_view scheme) {
  return scheme == "wss" || scheme == "https" ? "443" : "80";
}

// `words` is a list separated by single spaces. Whole words are compared, so "ws" does not match
// inside "wss".
bool is_word_in(std::string_view word, std::string_view words) {
  while (!words.empty()) {
    const auto space = words.find(' ');
    if (words.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    words.remove_prefix(space + 1);
  }
  return false;
}

bool valid_port(std::string_view port) {
  std::uint32_t value = 0;
  const auto* end = port.data() + port.size();
  const auto [stop, status] = std::from_chars(port.data(), end, value);
  // The whole text has to be digits: "80x" stops early, "+80" does not parse as unsigned, and a
  // number too large for 32 bits sets status.
  return status == std::errc() && stop == end && value >= 1 && value <= 65535;
}

// A host or target goes into the request line and the Host header as it
// stands: a space or a control character there would split them.
bool fits_in_a_request(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets UTF-8 text through.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

// Only an IPv6 address can hold a colon here, so a colon decides the brackets. Host ::1 with port
// 8443 gives [::1]:8443, while a wss host on 443 is written without its port.
std::string Url::host_header() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string header = ipv6 ? "[" + host + "]" : host;
  if (port != default_port(scheme)) header += ":" + port;
  return header;
}

// Drops the query and appends below the whole existing path: "/chat?x=1" with "pair" becomes
// "/chat/pair". Works on a copy.
Url Url::with_path(std::string_view name) const {
  Url url = *this;
  const auto query = url.target.find('?');
  if (query != std::string::npos) url.target.erase(query);
  if (url.target.empty() || url.target.back() != '/') url.target += '/';
  url.target += name;
  return url;
}

std::string Url::text() const { return scheme + "://" + host_header() + target; }

std::optional<Url> parse_url(std::string_view text, std::string_view schemes,
                             std::string& error) {
  Url url;
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) {
    error = "not an absolute URL: " + std::string(text);
    return std::nullopt;
  }
  url.scheme = std::string(text.substr(0, separator));
  // ASCII only, whatever the locale. The scheme comparisons here and in default_port are
  // case-sensitive, so this has to come first.
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (!is_word_in(url.scheme, schemes)) {
    error = "the URL's scheme must be one of: " + std::string(schemes);
    return std::nullopt;
  }
  text.remove_prefix(separator + 3);
  const auto path = text.find_first_of("/?#");
  std::string_view authority = text.substr(0, path);
  url.target = path == std::string_view::npos ? "/" : std::string(text.substr(path));
  // A URL may go straight from host to query: "?x#y" becomes "/?x#y", then "/?x" once the
  // fragment, which is not sent to a server, is cut.
  if (url.target.front() != '/') url.target.insert(0, "/");
  const auto fragment = url.target.find('#');
  if (fragment != std::string::npos) url.target.erase(fragment);

  // Looked for in the authority alone, so an @ in the path is fine. It has to precede the split at
  // the colon, which would take "user" in user:pw@host for the host.
  if (authority.find('@') != std::string_view::npos) {
    error = "credentials in the URL are not supported";
    return std::nullopt;
  }
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "unterminated IPv6 address in the URL";
      return std::nullopt;
    }
    url.host = std::string(authority.substr(1, close - 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      error = "unexpected text after the IPv6 address in the URL";
      return std::nullopt;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // Without brackets the first colon ends the host, so fe80::1 yields host "fe80" and port ":1",
    // which valid_port refuses.
    const auto colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (url.host.empty()) {
    error = "the URL has no host";
    return std::nullopt;
  }
  if (!fits_in_a_request(url.host) || !fits_in_a_request(url.target)) {
    error = "the URL holds a space or a control character";
    return std::nullopt;
  }
  // Brackets only enclose an IPv6 address: in a host they would not read back.
  if (url.host.find_first_of("[]") != std::string::npos) {
    error = "unexpected bracket in the URL's host";
    return std::nullopt;
  }
  // "host:" with nothing after the colon counts as no port given. The error below can therefore
  // quote `port`, since a default always passes.
  url.port = port.empty() ? default_port(url.scheme) : std::string(port);
  if (!valid_port(url.port)) {
    error = "invalid port in the URL: " + std::string(port);
    return std::nullopt;
  }
  return url;
}

}  // namespace ezu::host
