#pragma once

// One HTTP POST of a JSON body over http:// or https://, with a deadline for
// opening the connection and one for the exchange. Used for pairing.
#include "name_lookup.hpp"
#include "proxy.hpp"
#include "strand.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <functional>
#include <memory>
#include <string>

namespace ezu::host {

struct HttpResponse {
  std::string error;  // set when there is no response at all
  unsigned status = 0;
  std::string body;
};

// The response body is read up to 1 MiB, the most ezu_json_string reads;
// a longer one is an error. `route` gives the proxy, if any, and the user
// agent, as for the chat connection.
void http_post(const Strand& strand, const Url& url, std::string body, const Route& route,
               TlsContext tls, const NameLookup& lookup,
               std::function<void(HttpResponse)> done);

}  // namespace ezu::host
