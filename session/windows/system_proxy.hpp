#pragma once

// "proxy" = "system" on Windows: the proxy the machine's settings give a
// request, found as Windows programs find theirs.
#include "url.hpp"

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace ezu::host {

// How a WinHTTP session is opened: WinHttpOpen's access type and names.
struct SessionProxy {
  // Without the user's settings: WinHTTP's own configuration (netsh winhttp),
  // direct unless set.
  DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::wstring proxy;   // a list in WinHTTP's form, for a named proxy
  std::wstring bypass;  // the hosts it does not serve, likewise
};

// The proxy that the current user's settings (Internet Options: a proxy with
// its bypass list, detecting the settings, an auto-config script) choose for
// `url`, in `found`. Detecting the settings or fetching the script blocks
// the calling thread. Returns what failed, or nothing.
std::string find_system_proxy(const Url& url, const std::wstring& user_agent,
                              SessionProxy& found);

}  // namespace ezu::host
