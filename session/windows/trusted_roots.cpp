/*
 * Turns PEM text into an in-memory certificate store and decides whether a server's certificate
 * leads to one of that store's certificates. server_certificate_refusal takes the certificate from
 * a WinHTTP request and passes it to certificate_refusal, which builds a chain, requires its top
 * to be a given authority, and then applies the system's SSL policy. That order matters, because
 * the policy is told to overlook an unknown root and so cannot tell a given authority from a
 * stranger. Refusals come back as text, empty when accepted, while store_from_pem throws.
 */
#include "trusted_roots.hpp"

#include "winhttp_text.hpp"

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ezu::host {
namespace {

constexpr std::string_view pem_begin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view pem_end = "-----END CERTIFICATE-----";

struct CloseStore {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, CloseStore>;

struct FreeChain {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

// Adds the certificate of one PEM block to `store`. Returns whether it was
// one.
bool add_pem_block(HCERTSTORE store, std::string_view block) {
  // The length is passed explicitly because `block` is a view into a longer text and has no
  // terminator of its own.
  const auto length = static_cast<DWORD>(block.size());
  DWORD size = 0;
  // With no buffer, this call only reports the decoded size; the second one fills `der`. The
  // header format expects the BEGIN and END lines, so the block must include them.
  if (!CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return false;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr))
    return false;
  const PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  // Valid base64 can still fail here: AAAA decodes to three zero bytes, which are no certificate.
  if (!certificate) return false;
  // A certificate given twice is added twice rather than failing. The store keeps its own copy, so
  // ours is freed whether or not this worked.
  const BOOL added =
      CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_ALWAYS, nullptr);
  CertFreeCertificateContext(certificate);
  return added != FALSE;
}

// The chain from `server` to a root, through the certificates of `roots` and
// `intermediates` as well as the system's, for a TLS server's use; or
// nothing, with `failure` saying why.
Chain build_chain(PCCERT_CONTEXT server, HCERTSTORE intermediates, HCERTSTORE roots,
                  std::string& failure) {
  // A collection searches its member stores without taking them over: `roots` and `intermediates`
  // stay the caller's to close.
  const Store candidates(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!candidates || !CertAddStoreToCollection(candidates.get(), roots, 0, 0) ||
      (intermediates && !CertAddStoreToCollection(candidates.get(), intermediates, 0, 0))) {
    failure = "cannot gather the certificates: " + describe_error(GetLastError());
    return nullptr;
  }
  LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Success means only that a chain was built, perhaps an incomplete or untrusted one; its faults
  // are in TrustStatus. On failure `chain` stays null and the caller gets an empty Chain.
  if (!CertGetCertificateChain(nullptr, server, nullptr, candidates.get(), &para, 0, nullptr,
                               &chain))
    failure = "cannot build the certificate chain: " + describe_error(GetLastError());
  return Chain(chain);
}

// Whether the chain's last certificate, its root or where it stopped short of
// one, is one of `roots`.
bool ends_in(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE roots) {
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  // Elements run from the server's certificate upwards. Server, intermediate and authority make
  // cElement 3, so the top is index 2; a self-signed server is its own top at index 0.
  const PCCERT_CONTEXT top = simple.rgpElement[simple.cElement - 1]->pCertContext;
  // Looks for this very certificate, so an authority that merely bears the same name does not
  // match.
  const PCCERT_CONTEXT found =
      CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
  if (!found) return false;
  CertFreeCertificateContext(found);
  return true;
}

// What the SSL policy's refusal means, and the system's words for it.
std::string policy_refusal(DWORD error, const std::string& host) {
  std::string what = "the certificate is refused";
  // The codes are signed HRESULT constants while the policy's status is a DWORD, hence the casts.
  // Any other code keeps the general wording.
  if (error == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) what = "the certificate is not for " + host;
  if (error == static_cast<DWORD>(CERT_E_EXPIRED))
    what = "the certificate has expired or is not valid yet";
  return what + ": " + describe_error(error);
}

}  // namespace

HCERTSTORE store_from_pem(const std::string& pem, const std::string& source) {
  // Held by a Store until the end, so each throw below also closes it.
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store)
    throw std::runtime_error("cannot make a certificate store: " + describe_error(GetLastError()));
  const std::string_view text(pem);
  bool any = false;
  // Text outside the markers is skipped, which allows remarks between certificates. The search
  // resumes just past the last BEGIN marker.
  for (auto begin = text.find(pem_begin); begin != std::string_view::npos;
       begin = text.find(pem_begin, begin + pem_begin.size())) {
    const auto end = text.find(pem_end, begin);
    // The missing END marker is tested first, as the length is computed from `end`. One bad block
    // refuses the whole text, even after good ones.
    if (end == std::string_view::npos ||
        !add_pem_block(store.get(), text.substr(begin, end + pem_end.size() - begin)))
      throw std::runtime_error(source + " holds a certificate that cannot be read");
    any = true;
  }
  if (!any) throw std::runtime_error(source + " holds no certificate in PEM form");
  // Ownership passes to the caller, who must close the store; TlsSettings does so in its
  // destructor.
  return store.release();
}

std::string certificate_refusal(PCCERT_CONTEXT server, HCERTSTORE intermediates, HCERTSTORE roots,
                                const std::string& host) {
  std::string failure;
  const Chain chain = build_chain(server, intermediates, roots, failure);
  if (!chain) return failure;
  if (!ends_in(chain.get(), roots))
    return "the certificate is not issued by a certificate authority of ca_file or ca_pem";
  // The root is one of the given authorities, which the system does not know:
  // that alone is let through, and the policy checks the name, the dates and
  // the signatures.
  const std::wstring name = widen(host);
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  // Only the pointer is kept, so `name` must outlive the policy call below.
  ssl.pwszServerName = const_cast<wchar_t*>(name.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value says whether the check could be made; the verdict itself is in
  // status.dwError.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
    return "cannot check the certificate: " + describe_error(GetLastError());
  if (status.dwError != 0) return policy_refusal(status.dwError, host);
  // Masks out only the untrusted root, which ends_in has already answered for. A status of 0x20
  // becomes 0 and passes; 0x28, with a bad signature as well, leaves 0x8 and is refused.
  if (const DWORD errors = chain.get()->TrustStatus.dwErrorStatus &
                           ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT))
    return "the certificate chain is not valid (trust status " + hex(errors) + ")";
  return {};
}

// True also guarantees a non-null `tls`, which server_certificate_refusal relies on when it reads
// the roots.
bool checks_roots(const TlsSettings* tls, const Url& url) {
  return tls != nullptr && url.tls();
}

std::string server_certificate_refusal(HINTERNET request, const TlsSettings* tls,
                                       const Url& url) {
  if (!checks_roots(tls, url)) return {};
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof(void*);  // WinHTTP writes the pointer to its copy of the certificate
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size))
    return "the server's certificate cannot be read: " + describe_error(GetLastError());
  // The certificate's own store supplies the intermediates the server sent. It is reached through
  // the context, which is therefore freed only afterwards.
  std::string refusal =
      certificate_refusal(certificate, certificate->hCertStore, tls->roots(), url.host);
  CertFreeCertificateContext(certificate);
  return refusal;
}

}  // namespace ezu::host
