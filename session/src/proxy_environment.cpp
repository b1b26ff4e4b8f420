// "proxy" = "system" on Linux: the proxy variables of the environment, which
// programs here share by convention.
#include "proxy.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ezu::host {
namespace {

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

}  // namespace

std::optional<Proxy> system_proxy(const Url& target, std::string& error) {
  const char* value = variable(target.tls() ? "HTTPS_PROXY" : "HTTP_PROXY");
  if (value == nullptr) value = variable("ALL_PROXY");
  if (value == nullptr || exempt(target.host)) return std::nullopt;
  std::string text(value);
  // Programs commonly accept a bare HOST:PORT here.
  if (text.find("://") == std::string::npos) text.insert(0, "http://");
  return parse_proxy(text, error);
}

std::string use_system_proxy(Route& route, const Url& target) {
  std::string error;
  auto proxy = system_proxy(target, error);
  if (!error.empty()) return error;
  route.proxy = std::move(proxy);
  return {};
}

}  // namespace ezu::host
