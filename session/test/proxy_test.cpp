/*
 * Checks the steps of reaching a service through an HTTP proxy: parsing the proxy's address,
 * writing the CONNECT request, judging the answer, and taking the proxy from the environment.
 * parse_proxy and system_proxy give an optional result and a separate error text. For system_proxy
 * an empty result with an empty error means a direct connection, so the two must be told apart.
 * connect_refusal instead returns the reason, and an empty string means the tunnel is open.
 */
#include "proxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using ezu::host::connect_refusal;
using ezu::host::parse_proxy;
using ezu::host::Url;

TEST(Proxy, ReadsTheAddressAndTheCredentials) {
  std::string error;
  const auto plain = parse_proxy("http://proxy.example:3128", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->url.host, "proxy.example");
  EXPECT_EQ(plain->url.port, "3128");
  EXPECT_EQ(plain->credentials, "");
  // The credentials stay in one piece, so a password may itself hold a colon. The host loses its
  // brackets, and a missing port becomes 80.
  const auto with_credentials = parse_proxy("http://rin:s3cr:et@[::1]/", error);
  ASSERT_TRUE(with_credentials) << error;
  EXPECT_EQ(with_credentials->url.host, "::1");
  EXPECT_EQ(with_credentials->url.port, "80");
  EXPECT_EQ(with_credentials->credentials, "rin:s3cr:et");
}

TEST(Proxy, RefusesWhatIsNotAnHttpProxy) {
  // In order: two wrong schemes, no scheme, a user without a password, an empty host, and a space
  // in the host.
  for (const char* text : {"https://proxy.example/", "socks5://proxy.example:1080",
                           "proxy.example:3128", "http://nopassword@proxy.example/",
                           "http://:80/", "http://proxy example/"}) {
    std::string error;
    EXPECT_FALSE(parse_proxy(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(Proxy, TheRequestNamesTheServiceAndCarriesTheCredentials) {
  std::string error;
  const auto proxy = parse_proxy("http://rin:s3cr:et@127.0.0.1:8080", error);
  ASSERT_TRUE(proxy) << error;
  // The Url holds the IPv6 host bare, so the request must put the brackets back for the port to be
  // told from the address. The path /chat stays out: the proxy learns only host and port.
  EXPECT_EQ(ezu::host::connect_request(*proxy, Url{"wss", "::1", "443", "/chat"}, "game/1.0"),
            "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\nUser-Agent: game/1.0\r\n"
            "Proxy-Authorization: Basic cmluOnMzY3I6ZXQ=\r\n\r\n");
}

TEST(Proxy, OnlyA2xxAnswerOpensTheTunnel) {
  struct Case {
    const char* answer;
    const char* refusal;
  };
  // The status must have exactly three digits, so 20 and 2000 are not HTTP, while a missing reason
  // phrase is fine. The proxy's own words are quoted with control bytes turned into '?'.
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", ""},
      {"HTTP/1.0 200\r\n\r\n", ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "the proxy refused the tunnel: 407 Proxy Authentication Required"},
      {"HTTP/1.1 502 Bad\x1b[31m Gateway\r\n\r\n", "the proxy refused the tunnel: 502 Bad?[31m Gateway"},
      {"HTTP/2 200\r\n\r\n", "the proxy's answer is not HTTP: HTTP/2 200"},
      {"HTTP/1.1 20\r\n\r\n", "the proxy's answer is not HTTP: HTTP/1.1 20"},
      {"HTTP/1.1 2000 OK\r\n\r\n", "the proxy's answer is not HTTP: HTTP/1.1 2000 OK"},
      {"SSH-2.0-OpenSSH\r\n\r\n", "the proxy's answer is not HTTP: SSH-2.0-OpenSSH"},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_refusal(c.answer), c.refusal) << c.answer;
}

// The environment's proxy, as other programs here read it; loopback is the
// usual exemption.
TEST(Proxy, TheSystemsProxyComesFromTheEnvironmentUnlessExempt) {
  ::setenv("https_proxy", "http://corporate.example:8080", 1);
  ::setenv("http_proxy", "plain.example:3128", 1);
  ::setenv("no_proxy", "localhost, .internal.example", 1);
  std::string error;
  const auto secure = ezu::host::system_proxy(Url{"wss", "chat.example", "443", "/"}, error);
  ASSERT_TRUE(secure) << error;
  EXPECT_EQ(secure->url.host, "corporate.example");
  // A ws address reads http_proxy, a wss one https_proxy. The value here has no scheme, which
  // parse_proxy refuses but the environment may leave out.
  const auto plain = ezu::host::system_proxy(Url{"ws", "chat.example", "80", "/"}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->url.host, "plain.example");
  EXPECT_FALSE(ezu::host::system_proxy(Url{"ws", "localhost", "80", "/"}, error));
  EXPECT_FALSE(ezu::host::system_proxy(Url{"wss", "chat.internal.example", "443", "/"}, error));
  // The exemption .internal.example includes its leading dot, so a name that merely ends in the
  // same letters still goes through the proxy.
  EXPECT_TRUE(ezu::host::system_proxy(Url{"wss", "notinternal.example", "443", "/"}, error));
  // The environment belongs to the whole process, so the variables must go before other tests run;
  // the next check also needs them unset.
  for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) ::unsetenv(name);
  EXPECT_FALSE(ezu::host::system_proxy(Url{"wss", "chat.example", "443", "/"}, error));
  EXPECT_EQ(error, "");
}

}  // namespace
