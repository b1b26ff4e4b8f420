#include "system_proxy.hpp"

#include "proxy.hpp"
#include "winhttp_text.hpp"

namespace ezu::host {
namespace {

// The current user's proxy settings, whose strings WinHTTP allocates.
struct UserSettings {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE;

  UserSettings() = default;
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;
  ~UserSettings() {
    GlobalFree(config.lpszAutoConfigUrl);
    GlobalFree(config.lpszProxy);
    GlobalFree(config.lpszProxyBypass);
  }
};

// A proxy that an auto-config script or detection chose.
struct FoundProxy {
  WINHTTP_PROXY_INFO info{};

  FoundProxy() = default;
  FoundProxy(const FoundProxy&) = delete;
  FoundProxy& operator=(const FoundProxy&) = delete;
  ~FoundProxy() {
    GlobalFree(info.lpszProxy);
    GlobalFree(info.lpszProxyBypass);
  }
};

// A proxy (or none) in WinHttpOpen's terms.
SessionProxy session_proxy(DWORD access, const wchar_t* proxy, const wchar_t* bypass) {
  return {access, proxy ? proxy : L"", bypass ? bypass : L""};
}

// Asks the auto-config script, or the one that detection finds, for `url`'s
// proxy, over a synchronous session of its own that fetches the script
// directly. Returns the error code, or 0 when `found` holds the answer.
DWORD ask_script(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config, const Url& url,
                 const std::wstring& user_agent, FoundProxy& found) {
  HINTERNET session = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return GetLastError();
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (config.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (config.lpszAutoConfigUrl) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
  }
  options.fAutoLogonIfChallenged = TRUE;
  // Scripts are written for the URLs of requests: a WebSocket's goes as
  // http:// or https://, as WinHTTP sends its upgrade.
  Url request = url;
  request.scheme = url.tls() ? "https" : "http";
  const BOOL ok =
      WinHttpGetProxyForUrl(session, widen(request.text()).c_str(), &options, &found.info);
  const DWORD error = ok ? 0 : GetLastError();
  WinHttpCloseHandle(session);
  return error;
}

}  // namespace

std::string find_system_proxy(const Url& url, const std::wstring& user_agent,
                              SessionProxy& found) {
  const UserSettings user;
  if (!user.read) return {};
  const auto& config = user.config;
  if (config.fAutoDetect || config.lpszAutoConfigUrl) {
    FoundProxy script;
    const DWORD error = ask_script(config, url, user_agent, script);
    if (error == 0) {
      found = session_proxy(script.info.dwAccessType, script.info.lpszProxy,
                            script.info.lpszProxyBypass);
      return {};
    }
    // The settings then fall back on the proxy given by hand, as the
    // system's programs do. Detection that finds nothing is common (no
    // WPAD on the network) and means no proxy; a script given that cannot
    // be used is an error worth showing rather than going around it.
    if (!config.lpszProxy && config.lpszAutoConfigUrl &&
        error != ERROR_WINHTTP_AUTODETECTION_FAILED)
      return "the system's proxy settings: the auto-config script " +
             narrow(config.lpszAutoConfigUrl) + " gave no proxy: " + describe_error(error);
  }
  if (config.lpszProxy)
    found = session_proxy(WINHTTP_ACCESS_TYPE_NAMED_PROXY, config.lpszProxy,
                          config.lpszProxyBypass);
  return {};
}

std::string use_system_proxy(Route& route, const Url&) {
  route.proxy.reset();
  route.ask_system = true;
  return {};
}

}  // namespace ezu::host
