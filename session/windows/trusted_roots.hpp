#pragma once

// The certificate authorities that wss:// and https:// trust on Windows when
// the session is given its own ("ca_file", "ca_pem"): WinHTTP is told to let
// an unknown root through, and the server's chain is then checked against
// these alone, before anything is sent that the service must not see.
#include "tls.hpp"
#include "url.hpp"

// windows.h first: the others need its types.
#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <string>

namespace ezu::host {

// The TLS settings on Windows, which the shared code passes around (null for
// the system's store): the given authorities, in an in-memory store of their
// own.
class TlsSettings {
 public:
  explicit TlsSettings(HCERTSTORE roots) noexcept : roots_(roots) {}
  ~TlsSettings() { CertCloseStore(roots_, 0); }
  TlsSettings(const TlsSettings&) = delete;
  TlsSettings& operator=(const TlsSettings&) = delete;

  HCERTSTORE roots() const noexcept { return roots_; }

 private:
  HCERTSTORE roots_;
};

// An in-memory store of the certificates of `pem`, the text of one or more
// PEM certificates. Throws std::runtime_error, saying that `source` holds no
// certificate, when it holds none or a block that is not one.
HCERTSTORE store_from_pem(const std::string& pem, const std::string& source);

// Whether `server`, with the intermediate certificates of `intermediates`
// (may be null), leads to a certificate of `roots` and is valid now for
// `host`: empty when so, otherwise why not, in the system's words.
std::string certificate_refusal(PCCERT_CONTEXT server, HCERTSTORE intermediates, HCERTSTORE roots,
                                const std::string& host);

// Whether a request to `url` with these settings (null for the system's
// store) has its server's certificate checked here rather than by WinHTTP
// alone.
bool checks_roots(const TlsSettings* tls, const Url& url);

// certificate_refusal for the certificate that the server of `request` to
// `url` showed, once its TLS handshake is done (WinHTTP's "send request"
// step); empty as well when checks_roots does not hold.
std::string server_certificate_refusal(HINTERNET request, const TlsSettings* tls,
                                       const Url& url);

}  // namespace ezu::host
