// The check of a server's certificate against the certificate authorities a
// session was given, with the certificates make_certificates.sh made in the
// working directory, under the system's own chain and policy code.
#include "trusted_roots.hpp"
#include "tls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ezu::host::certificate_refusal;
using ezu::host::store_from_pem;

std::string text_of(const std::string& name) {
  std::ifstream file(name + ".pem", std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + name + ".pem");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A store of the named certificates, closed with the test.
class Store {
 public:
  explicit Store(const std::vector<std::string>& names) {
    std::string pem;
    for (const auto& name : names) pem += text_of(name);
    store_ = pem.empty() ? CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)
                         : store_from_pem(pem, "the test's certificates");
    first_ = CertEnumCertificatesInStore(store_, nullptr);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() {
    if (first_) CertFreeCertificateContext(first_);
    CertCloseStore(store_, 0);
  }

  HCERTSTORE get() const { return store_; }
  PCCERT_CONTEXT first() const { return first_; }  // the only one, for a server's store

 private:
  HCERTSTORE store_;
  PCCERT_CONTEXT first_;
};

TEST(TrustedRoots, TheChainMustEndInAGivenAuthorityAndNameTheHost) {
  struct Case {
    const char* server;
    std::vector<std::string> intermediates;
    std::vector<std::string> roots;
    const char* host;
    const char* refusal;  // what the refusal says; null when accepted
  };
  const char* not_issued = "not issued by a certificate authority of ca_file or ca_pem";
  const Case cases[] = {
      {"server", {}, {"ca"}, "localhost", nullptr},
      {"server", {}, {"other-ca", "ca"}, "localhost", nullptr},
      {"server", {}, {"other-ca"}, "localhost", not_issued},
      {"server", {}, {}, "localhost", not_issued},
      {"server", {}, {"ca"}, "chat.example.invalid", "not for chat.example.invalid"},
      {"server-via-intermediate", {"intermediate"}, {"ca"}, "localhost", nullptr},
      // Without the intermediate the chain stops short of the authority.
      {"server-via-intermediate", {}, {"ca"}, "localhost", not_issued},
      // A self-signed server trusted as its own authority, as the end-to-end
      // tests run the service.
      {"self-signed", {}, {"self-signed"}, "localhost", nullptr},
      {"self-signed", {}, {"ca"}, "localhost", not_issued},
  };
  for (const auto& c : cases) {
    const Store server({c.server});
    const Store intermediates(c.intermediates);
    const Store roots(c.roots);
    const std::string refusal =
        certificate_refusal(server.first(), intermediates.get(), roots.get(), c.host);
    const std::string label = std::string(c.server) + " for " + c.host;
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "") << label;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << label << ": " << refusal;
    }
  }
}

// The name is checked by the system's policy, which says why in its words
// and with its code.
TEST(TrustedRoots, AWrongNameIsRefusedWithTheSystemsReason) {
  const Store server({"server"});
  const Store roots({"ca"});
  const std::string refusal =
      certificate_refusal(server.first(), nullptr, roots.get(), "chat.example.invalid");
  EXPECT_NE(refusal.find("0x800B010F"), std::string::npos) << refusal;  // CERT_E_CN_NO_MATCH
}

TEST(TrustedRoots, PemTextMustHoldCertificatesAndOnlyWholeOnes) {
  const std::string ca = text_of("ca");
  const Store both({"ca", "other-ca"});
  int count = 0;
  for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(both.get(), c));) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_NO_THROW(CertCloseStore(store_from_pem("# the test's authority\n" + ca + "\n", "x"), 0));
  struct Case {
    std::string pem;
    const char* says;
  };
  const Case refused[] = {
      {"no certificate", "the CA text holds no certificate in PEM form"},
      {"", "the CA text holds no certificate in PEM form"},
      {ca.substr(0, ca.size() / 2), "the CA text holds a certificate that cannot be read"},
      {ca + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "the CA text holds a certificate that cannot be read"},
  };
  for (const auto& c : refused) {
    try {
      ezu::host::make_tls_context_from_pem(c.pem);
      ADD_FAILURE() << "accepted: " << c.pem;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.says);
    }
  }
}

// Sessions trusting the same authorities share one store, whether they were
// given a file or its text; no file is none of either.
TEST(TrustedRoots, TheSameAuthoritiesShareTheirSettings) {
  const auto from_text = ezu::host::make_tls_context_from_pem(text_of("ca"));
  ASSERT_NE(from_text, nullptr);
  EXPECT_EQ(ezu::host::make_tls_context("ca.pem"), from_text);
  EXPECT_NE(ezu::host::make_tls_context("other-ca.pem"), from_text);
  EXPECT_EQ(ezu::host::make_tls_context(""), nullptr);
  EXPECT_THROW(ezu::host::make_tls_context("no such file.pem"), std::runtime_error);
}

}  // namespace
