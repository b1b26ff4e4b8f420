/*
 * Runs the two requests of pairing in turn: the first sends a challenge with the channel and name,
 * the second trades the code from the answer, together with the verifier, for the token. Both go
 * through post(), which reports a failed request, a refusal or a missing member to done and
 * otherwise passes the wanted member to the next step. No object lives across the steps; the
 * callbacks carry what the second request needs.
 */
#include "pairing.hpp"

#include "challenge.hpp"
#include "ezu_chat.hpp"
#include "http_client.hpp"
#include "pairing_answer.hpp"

#include <utility>

namespace ezu::host {

using LibraryString = ezu::detail::library_string;

namespace {

// POSTs `body` to the service's `request` ("pair" or "exchange") and passes
// on the member `key` of its answer.
void post(const Strand& strand, const Url& service, const char* request, const LibraryString& body,
          const Route& route, const TlsContext& tls,
          const NameLookup& lookup, const char* key, std::function<void(std::string value)> next,
          std::function<void(PairingResult)> done) {
  const Url url = service.with_path(request);
  // request and key are captured as bare pointers, which holds because pair() passes string
  // literals.
  http_post(strand, url, body.get(), route, tls, lookup,
            [url, request, key, next = std::move(next),
             done = std::move(done)](const HttpResponse& response) {
              const auto failed = [&](const std::string& why) {
                done({{}, "pairing: POST " + url.text() + ": " + why});
              };
              if (!response.error.empty()) return failed(response.error);
              auto answer = read_pairing_answer(response.status, response.body, key);
              if (!answer.refusal.empty()) return failed(answer.refusal);
              // A 200 without the member leaves refusal empty, so it needs a message of its own.
              if (!answer.value)
                return done({{}, std::string("pairing: the answer to \"") + request +
                                     "\" holds no \"" + key + "\""});
              next(std::move(*answer.value));
            });
}

}  // namespace

void pair(const Strand& strand, const Url& service, const std::string& name,
          const std::string& channel, const Route& route,
          const TlsContext& tls, const NameLookup& lookup,
          const std::function<void(PairingResult)>& done) {
  std::string verifier = make_verifier();
  const LibraryString body(ezu_pair_body(challenge_for(verifier).c_str(), channel.c_str(),
                                         name.c_str()));
  // done runs before pair() returns in this case.
  if (!body) return done({{}, "pairing: the name and channel must be UTF-8 text"});
  // The code arrives after pair() has returned, so the callback holds copies and no references.
  // The verifier can be moved only now that its challenge has been computed above.
  auto after_pair = [strand, service, verifier = std::move(verifier), route, tls, lookup,
                     done](const std::string& code) {
    const LibraryString exchange_body(ezu_exchange_body(code.c_str(), verifier.c_str()));
    if (!exchange_body) return done({{}, "pairing: the code is not UTF-8 text"});
    post(strand, service, "exchange", exchange_body, route, tls, lookup, "token",
         [done](std::string token) { done({std::move(token), {}}); }, done);
  };
  post(strand, service, "pair", body, route, tls, lookup, "code", std::move(after_pair), done);
}

}  // namespace ezu::host
