#include "proxy.hpp"

#include "digest.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ezu::host {
namespace {

// At most this much of the proxy's status line goes into a message.
constexpr std::size_t shown_status = 120;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') value = std::getenv(lower(name).c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Whether no_proxy's comma-separated list exempts `host`: "*", the host
// itself, or a domain it lies in (".example.com" or "example.com").
bool exempt(const std::string& host) {
  const char* list = variable("NO_PROXY");
  if (list == nullptr) return false;
  const std::string name = lower(host);
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string entry = lower(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    entry.erase(std::remove(entry.begin(), entry.end(), ' '), entry.end());
    if (entry == "*" || entry == name) return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (!entry.empty() && name.size() > entry.size() &&
        name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

// Keeps what the proxy said printable: its bytes go into an event.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, shown_status)) {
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

std::optional<Proxy> system_proxy(const Url& target, std::string& error) {
  const char* value = variable(target.tls() ? "HTTPS_PROXY" : "HTTP_PROXY");
  if (value == nullptr) value = variable("ALL_PROXY");
  if (value == nullptr || exempt(target.host)) return std::nullopt;
  std::string text(value);
  // Programs commonly accept a bare HOST:PORT here.
  if (text.find("://") == std::string::npos) text.insert(0, "http://");
  return parse_proxy(text, error);
}

std::string connect_request(const Proxy& proxy, const Url& target,
                            const std::string& user_agent) {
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
  const std::string_view line = answer.substr(0, answer.find("\r\n"));
  // "HTTP/1.1 200 Connection established": a version, a space, three digits.
  const bool well_formed = line.size() >= 12 && line.substr(0, 7) == "HTTP/1." &&
                           line[8] == ' ' &&
                           std::all_of(line.begin() + 9, line.begin() + 12,
                                       [](char c) { return c >= '0' && c <= '9'; }) &&
                           (line.size() == 12 || line[12] == ' ');
  if (!well_formed) return "the proxy's answer is not HTTP: " + printable(line);
  if (line[9] == '2') return {};
  return "the proxy refused the tunnel: " + printable(line.substr(9));
}

}  // namespace ezu::host
