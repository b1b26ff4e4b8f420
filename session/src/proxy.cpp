/*
 * Turns a proxy setting into a Proxy, writes the request that asks it for a tunnel and judges its
 * answer, all without I/O. parse_proxy takes the credentials out itself and leaves the remaining
 * address to parse_url. What the proxy answered goes through printable() before it enters a
 * message.
 */
#include "proxy.hpp"

#include "digest.hpp"

#include <algorithm>

namespace ezu::host {
namespace {

// At most this much of the proxy's status line goes into a message.
constexpr std::size_t shown_status = 120;

// Keeps what the proxy said printable: its bytes go into an event.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, shown_status)) {
    // As a plain char a byte above 0x7f may be negative; the cast makes the range test below hold
    // for all bytes.
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7f ? c : '?';
  }
  return out;
}

}  // namespace

std::optional<Proxy> parse_proxy(std::string_view text, std::string& error) {
  Proxy proxy;
  std::string address(text);
  const auto start = address.find("://");
  // The search starts after "://", whose own slashes would otherwise match. The last '@' before
  // this end is the separator, so a password may contain one.
  const auto end = address.find_first_of("/?#", start == std::string::npos ? 0 : start + 3);
  const auto at = address.rfind('@', end);
  if (start != std::string::npos && at != std::string::npos && at > start) {
    proxy.credentials = address.substr(start + 3, at - start - 3);
    if (proxy.credentials.find(':') == std::string::npos) {
      error = "the proxy's credentials are USER:PASSWORD";
      return std::nullopt;
    }
    address.erase(start + 3, at - start - 2);
  }
  auto url = parse_url(address, "http", error);
  if (!url) {
    error = "proxy: " + error;
    return std::nullopt;
  }
  proxy.url = std::move(*url);
  return proxy;
}

std::string connect_request(const Proxy& proxy, const Url& target,
                            const std::string& user_agent) {
  // Only an IPv6 address has a colon in the host; brackets keep it apart from the port, as in
  // "[::1]:443".
  const bool ipv6 = target.host.find(':') != std::string::npos;
  const std::string authority =
      (ipv6 ? "[" + target.host + "]" : target.host) + ":" + target.port;
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  request += "User-Agent: " + user_agent + "\r\n";
  if (!proxy.credentials.empty()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(proxy.credentials.data());
    request += "Proxy-Authorization: Basic " + base64(bytes, proxy.credentials.size()) + "\r\n";
  }
  return request + "\r\n";
}

std::string connect_refusal(std::string_view answer) {
  // Without a line end the whole answer is taken as the line.
  const std::string_view line = answer.substr(0, answer.find("\r\n"));
  // "HTTP/1.1 200 Connection established": a version, a space, three digits.
  const bool well_formed = line.size() >= 12 && line.substr(0, 7) == "HTTP/1." &&
                           line[8] == ' ' &&
                           std::all_of(line.begin() + 9, line.begin() + 12,
                                       [](char c) { return c >= '0' && c <= '9'; }) &&
                           (line.size() == 12 || line[12] == ' ');
  if (!well_formed) return "the proxy's answer is not HTTP: " + printable(line);
  // The form check above guarantees at least 12 characters, so index 9 exists; it is the first
  // digit of the status.
  if (line[9] == '2') return {};
  return "the proxy refused the tunnel: " + printable(line.substr(9));
}

}  // namespace ezu::host
