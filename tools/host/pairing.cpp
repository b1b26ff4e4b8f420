/*
 * Obtains a token in two POST requests to the service. The first sends a challenge made from a
 * fresh verifier, with the name and channel, and is answered with a code; the second trades that
 * code and the verifier itself for the token. Each step starts in the callback of the one before,
 * and whichever step fails ends the chain by giving done an error text in place of a token.
 */
#include "pairing.hpp"

#include "challenge.hpp"
#include "http_client.hpp"
#include "library_string.hpp"

#include <utility>

namespace ezu::host {
namespace {

// A member of a JSON response, read by the library; empty when absent.
std::string member(const std::string& json, const char* key) {
  // The library's null becomes an empty string, so callers cannot tell an absent member from an
  // empty one.
  const LibraryString value(ezu_json_string(json.c_str(), key));
  return value ? std::string(value.get()) : std::string();
}

// What a failed request answered: its "error" member, or the start of its body.
std::string refusal(const HttpResponse& response) {
  // Status 403 with an "error" of "denied" gives "HTTP 403: denied"; an empty body gives just
  // "HTTP 403".
  std::string reason = member(response.body, "error");
  if (reason.empty()) reason = response.body.substr(0, 200);
  return "HTTP " + std::to_string(response.status) + (reason.empty() ? "" : ": " + reason);
}

// Runs one request and passes its body on when it answered 200.
void post(const Strand& strand, const Url& url, const LibraryString& body,
          const std::shared_ptr<boost::asio::ssl::context>& tls,
          std::function<void(std::string body)> next, std::function<void(PairingResult)> done) {
  // The body is copied into a std::string for the call, so the caller's library string may be
  // freed once this returns.
  http_post(strand, url, body.get(), tls,
            [url, next = std::move(next), done = std::move(done)](HttpResponse response) {
              // The transport error comes first: the status is 0 then, and would otherwise be
              // reported as "HTTP 0".
              const std::string failure = !response.error.empty() ? response.error
                                          : response.status != 200 ? refusal(response)
                                                                   : std::string();
              if (!failure.empty()) return done({{}, "pairing: POST " + url.text() + ": " + failure});
              next(std::move(response.body));
            });
}

}  // namespace

void pair(const Strand& strand, const Url& service, const std::string& name,
          const std::string& channel, const std::shared_ptr<boost::asio::ssl::context>& tls,
          const std::function<void(PairingResult)>& done) {
  std::string verifier = make_verifier();
  const LibraryString body(ezu_pair_body(challenge_for(verifier).c_str(), channel.c_str(),
                                         name.c_str()));
  if (!body) return done({{}, "pairing: the name and channel must be UTF-8 text"});
  const Url exchange = service.with_path("exchange");
  // Runs after pair() has returned, so it captures copies and not the reference parameters.
  auto after_pair = [strand, exchange, verifier = std::move(verifier), tls,
                     done](const std::string& answer) {
    const LibraryString code(ezu_json_string(answer.c_str(), "code"));
    if (!code) return done({{}, "pairing: the answer to \"pair\" holds no \"code\""});
    const LibraryString exchange_body(ezu_exchange_body(code.get(), verifier.c_str()));
    if (!exchange_body) return done({{}, "pairing: the code is not UTF-8 text"});
    // done goes in twice, inside the callback for success and as the one for failure; only one of
    // the two is called.
    post(strand, exchange, exchange_body, tls,
         [done](const std::string& reply) {
           std::string token = member(reply, "token");
           if (token.empty())
             return done({{}, "pairing: the answer to \"exchange\" holds no \"token\""});
           done({std::move(token), {}});
         },
         done);
  };
  post(strand, service.with_path("pair"), body, tls, std::move(after_pair), done);
}

}  // namespace ezu::host
