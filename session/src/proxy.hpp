#pragma once

// An HTTP proxy that opens a tunnel with CONNECT: where it is, what the host
// sends it, and what its answer means. The network code carries the bytes.
#include "url.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ezu::host {

struct Proxy {
  Url url;                    // http://HOST[:PORT]/, the proxy itself
  std::string credentials;  // "USER:PASSWORD" for Basic authorization; empty without
};

// How a connection reaches the service and introduces itself.
struct Route {
  std::optional<Proxy> proxy;  // none: straight to the service, or as `ask_system` says
  std::string user_agent = "ezu-chat";
  // Windows: the machine's settings choose the proxy of each request, asked
  // when it is made (session/windows/system_proxy.hpp).
  bool ask_system = false;
};

// The longest answer to CONNECT read: the status line and headers together.
constexpr std::size_t proxy_answer_limit = 16384;

// Reads "http://[USER:PASSWORD@]HOST[:PORT][/]" (port 80 by default).
// Returns nothing when it is not one, with `error` saying why.
std::optional<Proxy> parse_proxy(std::string_view text, std::string& error);

// The proxy for `target` from the environment, as programs on Linux take
// it: https_proxy (wss) or http_proxy (ws), then all_proxy, in lower or upper
// case; none when no_proxy names the host or a domain of it, or is "*".
// `error` is set when a variable is set to something unusable.
std::optional<Proxy> system_proxy(const Url& target, std::string& error);

// Makes `route` go to `target` as the platform's proxy settings say ("proxy"
// = "system"), each platform as its programs do: on Linux through
// system_proxy, read now (proxy_environment.cpp); on Windows through what the
// machine's settings give each request (session/windows/system_proxy.cpp).
// Returns why not, or nothing; `route` is unchanged then.
std::string use_system_proxy(Route& route, const Url& target);

// The CONNECT request for a tunnel to `target`'s host and port.
std::string connect_request(const Proxy& proxy, const Url& target,
                            const std::string& user_agent);

// The proxy's answer up to and including its blank line: empty when it opened
// the tunnel (a 2xx status), otherwise why not, in words safe to show.
std::string connect_refusal(std::string_view answer);

}  // namespace ezu::host
