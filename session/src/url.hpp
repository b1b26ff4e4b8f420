#pragma once

// The parts of a ws://, wss://, http:// or https:// address that a host needs
// to open a connection and address a request.
#include <optional>
#include <string>
#include <string_view>

namespace ezu::host {

struct Url {
  std::string scheme;  // "ws", "wss", "http" or "https"
  std::string host;    // a name or an address; an IPv6 address without brackets
  std::string port;    // explicit, or the scheme's default
  std::string target;  // the path and query, at least "/"

  bool tls() const { return scheme == "wss" || scheme == "https"; }
  // The value of the Host header: the port only when it is not the default.
  std::string host_header() const;
  // The URL of `name` relative to this one's target: "/api/" + "pair" is
  // "/api/pair", and so is "/api" + "pair".
  Url with_path(std::string_view name) const;
  std::string text() const;
};

// Parses an absolute URL whose scheme is one of `schemes` ("ws wss" or
// "http https"). Returns nothing for anything else; `error` then says why.
std::optional<Url> parse_url(std::string_view text, std::string_view schemes,
                             std::string& error);

}  // namespace ezu::host
