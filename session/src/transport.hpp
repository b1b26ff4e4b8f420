#pragma once

// The steps that open the byte stream under a WebSocket connection or an HTTP
// request: look the host up, connect over TCP and, for TLS, hand-shake with
// Server Name Indication and host name verification. The owner bounds the
// whole opening with one deadline and abandons it when the deadline passes
// or it no longer wants the connection.
#include "byte_stream.hpp"
#include "ending.hpp"
#include "name_lookup.hpp"
#include "proxy.hpp"
#include "strand.hpp"
#include "url.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ezu::host {

class PendingLookup;

// What an abandoned opening reports.
inline constexpr const char* opening_abandoned = "abandoned";

// Opens `stream`, through a proxy's tunnel when `route` names one, then calls
// `done` once with an empty message, or with what failed and its cause (the
// message opening_abandoned after abandon()). It keeps its owner, and so
// `stream`, alive through `keep` for as long as it lives itself: every step
// under way holds it, and an abandoned step still uses `stream` when it
// returns, after `done`. The owner holds it weakly, so that the two never
// hold each other.
class TransportOpening : public std::enable_shared_from_this<TransportOpening> {
  using error_code = boost::system::error_code;

 public:
  TransportOpening(ByteStream& stream, const Strand& strand, Url url, Route route,
                   NameLookup lookup, std::shared_ptr<void> keep,
                   std::function<void(Ending)> done);

  void start();

  // On the strand: the step under way stops, no later step begins, and
  // `done` follows at once. Whatever completes afterwards is ignored.
  void abandon();

 private:
  void on_resolve(const Endpoints& endpoints, const std::string& error);
  void on_connect(error_code error);
  const Url& first_hop() const { return route_.proxy ? route_.proxy->url : url_; }
  void open_tunnel();
  void on_tunnel_answer(error_code error, std::size_t length);
  void secure();
  std::string tls_failure(error_code error);
  void finish(const Ending& failure);

  ByteStream& stream_;
  Strand strand_;
  Url url_;
  Route route_;
  std::string request_;  // to the proxy
  std::string answer_;   // from the proxy
  NameLookup lookup_;
  std::shared_ptr<void> keep_;
  std::function<void(Ending)> done_;
  // Held by its own wait, which holds this opening in turn.
  std::weak_ptr<PendingLookup> pending_lookup_;
  bool abandoned_ = false;
};

std::shared_ptr<TransportOpening> open_transport(ByteStream& stream, const Strand& strand,
                                                 const Url& url, Route route, NameLookup lookup,
                                                 std::shared_ptr<void> keep,
                                                 std::function<void(Ending)> done);

}  // namespace ezu::host
