/*
 * Checks how parse_url splits a URL into host, port and target, which URLs it refuses, and how
 * with_path builds request paths on a base URL. The second argument lists the accepted schemes,
 * separated by spaces, and a refusal must leave a message in the error string.
 */
#include "url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ezu::host::parse_url;

TEST(Url, ReadsTheParts) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    const char* target;
    const char* host_header;
  };
  // An absent port follows the scheme, 80 for ws and 443 for wss, and a default port stays out of
  // the host header even when written. IPv6 brackets are stripped from the host but return in the
  // header, and the fragment is dropped.
  const Case cases[] = {
      {"ws://127.0.0.1:8080/", "127.0.0.1", "8080", "/", "127.0.0.1:8080"},
      {"ws://127.0.0.1:8080", "127.0.0.1", "8080", "/", "127.0.0.1:8080"},
      {"WSS://chat.example/ws?v=1#top", "chat.example", "443", "/ws?v=1", "chat.example"},
      {"ws://chat.example:80/a/b", "chat.example", "80", "/a/b", "chat.example"},
      {"ws://[::1]:9000/", "::1", "9000", "/", "[::1]:9000"},
      {"ws://host?x=1", "host", "80", "/?x=1", "host"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto url = parse_url(c.text, "ws wss", error);
    // Stops the test here on a failed parse, since the checks below dereference the result.
    ASSERT_TRUE(url) << c.text << ": " << error;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
    EXPECT_EQ(url->host_header(), c.host_header) << c.text;
  }
}

TEST(Url, RefusesWhatCannotBeConnectedTo) {
  for (const char* text : {"", "127.0.0.1:80", "http://host/", "ws://", "ws://:80/",
                           "ws://host:0/", "ws://host:65536/", "ws://host:8x/", "ws://[::1/",
                           "ws://[::1]x/", "ws://user@host/", "ws://ho st/", "ws://h\tx/",
                           "ws://host/a b", "ws://host/\r\nX-Injected: 1", "ws://host/\x7f",
                           "ws://[[::1]/", "ws://a]b/"}) {
    std::string error;
    EXPECT_FALSE(parse_url(text, "ws wss", error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(Url, PathsOfThePairingRequests) {
  std::string error;
  for (const char* base : {"http://h:1", "http://h:1/", "http://h:1/?q=1"})
    EXPECT_EQ(parse_url(base, "http https", error)->with_path("pair").target, "/pair") << base;
  // With or without its final slash, the base path gives a single slash before the added name.
  for (const char* base : {"https://h/api", "https://h/api/"})
    EXPECT_EQ(parse_url(base, "http https", error)->with_path("exchange").target, "/api/exchange")
        << base;
}

}  // namespace
