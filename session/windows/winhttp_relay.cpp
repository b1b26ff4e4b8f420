/*
 * Carries WinHTTP's completions from its own threads to the strand of the user that started the
 * operation, and opens and closes the handles involved. open_request makes the session, connect
 * and request handles in that order and registers Relay::on_status on the session. A callback
 * finds its relay through the handle's context, is reduced to a Completion and goes through
 * Relay::post to the user's completed(). A mutex guards the weak pointer to the user, which
 * detach() clears.
 */
#include "winhttp_relay.hpp"

#include "system_proxy.hpp"
#include "trusted_roots.hpp"
#include "winhttp_text.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace ezu::host {

namespace {

using RelayRef = std::shared_ptr<Relay>;

// WinHTTP carries a handle's context as an integer.
RelayRef* relay_of(DWORD_PTR context) {
  return reinterpret_cast<RelayRef*>(context);  // NOLINT(performance-no-int-to-ptr)
}

// Hands the proxy's credentials to WinHTTP, which answers its demand for them
// (407) with Basic authorization.
std::string give_credentials(HINTERNET request, const Proxy& proxy) {
  // Only the first colon divides: "ann:x:y" gives the user "ann" and the password "x:y".
  const auto colon = proxy.credentials.find(':');
  const std::wstring user = widen(proxy.credentials.substr(0, colon));
  const std::wstring password = widen(proxy.credentials.substr(colon + 1));
  if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                             user.c_str(), password.c_str(), nullptr))
    return "WinHTTP: " + describe_error(GetLastError());
  return {};
}

// How the session to `url` goes: through `route`'s proxy, none, or the one
// the system's settings give `url`. Returns what failed, or nothing.
std::string session_proxy(const Route& route, const Url& url, const std::wstring& user_agent,
                          SessionProxy& proxy) {
  // Asking the system comes first; a proxy in the route is then not looked at here.
  if (route.ask_system) return find_system_proxy(url, user_agent, proxy);
  if (!route.proxy) {
    proxy.access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  } else {
    proxy.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.proxy = widen(route.proxy->url.host_header());
  }
  return {};
}

}  // namespace

Relay::Relay(const Strand& strand, std::weak_ptr<WinHttpUser> user, bool websocket)
    : strand_(strand), user_(std::move(user)), websocket_(websocket) {}

// Puts a shared_ptr on the heap, since WinHTTP carries only an integer. That copy keeps the relay
// and its buffers alive until release() deletes it, which must happen exactly once for each
// context.
DWORD_PTR Relay::context_for() { return reinterpret_cast<DWORD_PTR>(new RelayRef(shared_from_this())); }

void Relay::release(DWORD_PTR context) { delete relay_of(context); }

// Takes the lock that post() holds while posting, so once this returns no WinHTTP thread is
// posting to the strand. A completion already queued can still arrive, which is why the users
// check for their own end in completed().
void Relay::detach() {
  const std::lock_guard<std::mutex> lock(mutex_);
  user_.reset();
}

void Relay::post(const Completion& completion) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (user_.expired()) return;
  // The handler holds a weak copy: it does not keep the user alive, and does nothing if the user
  // is gone when it runs.
  boost::asio::post(strand_, [user = user_, completion] {
    if (const auto alive = user.lock()) alive->completed(completion);
  });
}

void CALLBACK Relay::on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                               DWORD length) {
  if (context == 0) return;  // the session and connect handles carry none
  Relay& relay = **relay_of(context);
  Completion completion;
  completion.status = status;
  switch (status) {
    // Releasing may destroy the relay, so nothing may touch it afterwards.
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The handle's last callback.
      return release(context);
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      // The structure behind `info` is WinHTTP's, so its fields are copied before the callback
      // returns. Without a WebSocket the count of bytes read comes in `length`, and zero there
      // tells WinHttpPost that the body is complete.
      if (relay.websocket_) {
        const auto* result = static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info);
        completion.bytes = result->dwBytesTransferred;
        completion.type = result->eBufferType;
      } else {
        completion.bytes = length;
      }
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      completion.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE:
      break;
    // The session asks for all notifications; those that no user acts on stop here.
    default:
      return;
  }
  relay.post(completion);
}

void Handles::close_request() {
  // The member is cleared as the handle closes, so a later close_all() does not close it twice.
  if (request) WinHttpCloseHandle(std::exchange(request, nullptr));
}

void Handles::close_all() {
  if (websocket) WinHttpCloseHandle(std::exchange(websocket, nullptr));
  close_request();
  if (connect) WinHttpCloseHandle(std::exchange(connect, nullptr));
  if (session) WinHttpCloseHandle(std::exchange(session, nullptr));
}

std::string open_request(Handles& handles, const Url& url, const wchar_t* verb,
                         const Route& route, const TlsSettings* tls) {
  const std::wstring user_agent = widen(route.user_agent);
  SessionProxy proxy;
  if (std::string failure = session_proxy(route, url, user_agent, proxy); !failure.empty())
    return failure;
  // The proxy is set on the session, made for this request alone: Wine's
  // WinHTTP ignores one set on a request (WINHTTP_OPTION_PROXY).
  const auto name = [](const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); };
  handles.session = WinHttpOpen(user_agent.c_str(), proxy.access, name(proxy.proxy),
                                name(proxy.bypass), WINHTTP_FLAG_ASYNC);
  // On this and later failures the handles already made stay in `handles`, for the owner to close.
  if (!handles.session) return "WinHTTP: " + describe_error(GetLastError());
  // Set before the connect and request handles are made, as they inherit the callback from the
  // session.
  WinHttpSetStatusCallback(handles.session, Relay::on_status,
                           WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
  const auto port = static_cast<INTERNET_PORT>(std::stoul(url.port));
  handles.connect = WinHttpConnect(handles.session, widen(url.host).c_str(), port, 0);
  if (!handles.connect) return "WinHTTP: " + describe_error(GetLastError());
  handles.request = WinHttpOpenRequest(handles.connect, verb, widen(url.target).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       url.tls() ? WINHTTP_FLAG_SECURE : 0);
  if (!handles.request) return "WinHTTP: " + describe_error(GetLastError());
  // WinHTTP still checks the name and the dates.
  DWORD unknown_root = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  if (checks_roots(tls, url) && !WinHttpSetOption(handles.request, WINHTTP_OPTION_SECURITY_FLAGS,
                                                  &unknown_root, sizeof unknown_root))
    return "WinHTTP: " + describe_error(GetLastError());
  if (route.proxy && !route.proxy->credentials.empty())
    return give_credentials(handles.request, *route.proxy);
  return {};
}

}  // namespace ezu::host
