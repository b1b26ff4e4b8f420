#pragma once

// Pairing: trades a player name and a channel for a chat token over HTTP,
// proving with a verifier and its challenge that both requests come from the
// same host. The library builds the bodies and reads the answers.
#include "name_lookup.hpp"
#include "proxy.hpp"
#include "strand.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <functional>
#include <memory>
#include <string>

namespace ezu::host {

struct PairingResult {
  std::string token;
  std::string error;  // set on failure, token empty
};

// POSTs the pairing body to `service` + "pair", then the exchange body with
// the code it answered to `service` + "exchange", and hands over the token.
// Both requests take `route`: through its proxy, if any, with its user agent.
void pair(const Strand& strand, const Url& service, const std::string& name,
          const std::string& channel, const Route& route,
          const TlsContext& tls, const NameLookup& lookup,
          const std::function<void(PairingResult)>& done);

}  // namespace ezu::host
