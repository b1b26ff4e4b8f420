/*
 * Checks when asking for a TLS context twice gives back the same object and when it must not, for
 * authorities given as text, as a file or not at all. Contexts are compared by pointer, so the
 * comparing tests hold the earlier one in a local while they ask again. The file cases rewrite one
 * temporary file between calls, so that the path stays the same and only the contents differ. The
 * rest covers a context's end and input that cannot be loaded.
 */
#include "tls.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Two self-signed certificate authorities, good for a century.
const std::string authority_a = R"(-----BEGIN CERTIFICATE-----
MIIBhjCCAS2gAwIBAgIUEcz6A30xLg0BhOWIvB15Pha6BwEwCgYIKoZIzj0EAwIw
GDEWMBQGA1UEAwwNZXp1IHRlc3QgY2EgYTAgFw0yNjEyMTgxMzAxMDhaGA8yMTI2
MTEyNDEzMDEwOFowGDEWMBQGA1UEAwwNZXp1IHRlc3QgY2EgYTBZMBMGByqGSM49
AgEGCCqGSM49AwEHA0IABJDUEzGZD5mxGjBecl1ZdD9XKXOjR3RU/7Va8GSTvejC
Gzz6e3HuXvaAS7aONm3FWGWY56ioGGVqstXbkYXXjTSjUzBRMB0GA1UdDgQWBBRA
ZCVNn570fBrGdi8RB+kyOgIpjzAfBgNVHSMEGDAWgBRAZCVNn570fBrGdi8RB+ky
OgIpjzAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIBKI7rG38SVX
e44MkjCV0HxXnBg94ULO3jjrHOZY/9d3AiBbnmwp1WREZKwFsxLzwjmwlNk8WS7w
xzijTY/Msa0OxA==
-----END CERTIFICATE-----
)";
// Unlike authority_a, this text starts with a line break, so loading it also means finding a
// certificate after a blank line.
const std::string authority_b = R"(
-----BEGIN CERTIFICATE-----
MIIBhzCCAS2gAwIBAgIUOcf+4wp+jXOk5Kc92KYcNuFZPo0wCgYIKoZIzj0EAwIw
GDEWMBQGA1UEAwwNZXp1IHRlc3QgY2EgYjAgFw0yNjEyMTgxMzAxMDhaGA8yMTI2
MTEyNDEzMDEwOFowGDEWMBQGA1UEAwwNZXp1IHRlc3QgY2EgYjBZMBMGByqGSM49
AgEGCCqGSM49AwEHA0IABA1B0B07vzWegprcpjpFC3jxjTmvwOUmU6pAkSeS8RLJ
MlLs53bCpRBWFXwHbqsvmdB2KyyfUm/++4AMLxNnLrOjUzBRMB0GA1UdDgQWBBRU
N+7OU13rhahkt/bkb79lm119CzAfBgNVHSMEGDAWgBRUN+7OU13rhahkt/bkb79l
m119CzAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQCN7mViINTk
sCmh0tCIEpgbVkwHCFtd0wim3X6RkANZKQIgTYK+qy9NJZcGIMNQS/giBborAB7k
nskrTFiWjaFG/HQ=
-----END CERTIFICATE-----
)";

using ezu::host::make_tls_context;
using ezu::host::make_tls_context_from_pem;

// A file of certificate authorities that goes when the test ends.
class AuthorityFile {
 public:
  explicit AuthorityFile(const std::string& text) { write(text); }
  ~AuthorityFile() { std::remove(path_.c_str()); }
  AuthorityFile(const AuthorityFile&) = delete;
  AuthorityFile& operator=(const AuthorityFile&) = delete;

  // The temporary stream is closed at the end of the statement, so the whole text is on disk
  // before the next make_tls_context reads it.
  void write(const std::string& text) const { std::ofstream(path_, std::ios::trunc) << text; }
  const std::string& path() const { return path_; }

 private:
  // Named after the running test, so tests run side by side keep apart; two objects in one test
  // would share a file. It must be made inside a test, since current_test_info() is null
  // elsewhere.
  std::string path_ = ::testing::TempDir() + "tls_context_test_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pem";
};

TEST(TlsContext, SessionsTrustingTheSameAuthoritiesShareOneContext) {
  const auto first = make_tls_context_from_pem(authority_a);
  EXPECT_EQ(make_tls_context_from_pem(authority_a), first);
  EXPECT_NE(make_tls_context_from_pem(authority_b), first);

  const AuthorityFile file(authority_a);
  const auto from_file = make_tls_context(file.path());
  EXPECT_EQ(make_tls_context(file.path()), from_file);
  // The file's text, not only its name, decides.
  file.write(authority_b);
  EXPECT_NE(make_tls_context(file.path()), from_file);

  const auto system = make_tls_context({});
  EXPECT_EQ(make_tls_context({}), system);
  EXPECT_NE(system, first);
}

TEST(TlsContext, AFileIsReadToItsEnd) {
  // Past the first blocks read: a change at the end of a long file still
  // makes a context of its own.
  std::string long_text;
  while (long_text.size() <= 8192) long_text += authority_a;
  const AuthorityFile file(long_text);
  const auto before = make_tls_context(file.path());
  // The first long_text.size() bytes, more than 8192, stay as they were; reading only those would
  // find the old text and return `before`.
  file.write(long_text + authority_b);
  EXPECT_NE(make_tls_context(file.path()), before);
}

TEST(TlsContext, AContextGoesWithItsLastSession) {
  auto context = make_tls_context_from_pem(authority_a);
  // A weak pointer does not keep the context alive, so a sharing table that owned its contexts
  // would show here as not expired.
  const std::weak_ptr<ezu::host::TlsSettings> watched = context;
  context.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(TlsContext, AuthoritiesThatCannotBeLoadedAreRefusedAndNotRemembered) {
  EXPECT_THROW(make_tls_context_from_pem("no certificate"), std::runtime_error);
  // The same text again: a failed first attempt must not leave an entry that this call could
  // return instead of throwing.
  EXPECT_THROW(make_tls_context_from_pem("no certificate"), std::runtime_error);
  EXPECT_THROW(make_tls_context(::testing::TempDir() + "no such file.pem"), std::runtime_error);
  const AuthorityFile file("no certificate");
  EXPECT_THROW(make_tls_context(file.path()), std::runtime_error);
}

}  // namespace
