#pragma once

// The way back from WinHTTP's threads to a strand. WinHTTP calls its status
// callback on threads of its own; the callback copies what it reports into a
// Completion and posts it to the strand of the connection or request that
// the handle serves, which then runs as on the other platforms.
#include "proxy.hpp"
#include "strand.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ezu::host {

// What one WinHTTP callback reports, copied out of WinHTTP's structures.
struct Completion {
  DWORD status = 0;
  DWORD bytes = 0;                        // read or written
  WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};  // of a WebSocket message read
  DWORD error = 0;                        // for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
};

// A user of WinHTTP's handles: it hears their completions on its strand.
class WinHttpUser {
 public:
  virtual ~WinHttpUser() = default;
  virtual void completed(const Completion& completion) = 0;
};

// What WinHTTP's threads share with a user: the buffers of the operations
// under way, which must outlive the user until WinHTTP lets go of its
// handles, and the way to the user's strand. Every handle given it as its
// context (context_for) holds a reference, which WinHTTP's last callback of
// that handle drops.
class Relay : public std::enable_shared_from_this<Relay> {
 public:
  // `websocket`: reads on its handles are WebSocket reads rather than
  // WinHttpReadData.
  Relay(const Strand& strand, std::weak_ptr<WinHttpUser> user, bool websocket);

  // The context value of a handle made for this relay's user; a handle
  // that never came to be gives it back with release().
  DWORD_PTR context_for();
  static void release(DWORD_PTR context);

  // Once the user has ended nothing more is posted: its strand's io_context
  // may be gone before WinHTTP's last callback.
  void detach();

  // The status callback every WinHTTP session handle of the library gets.
  static void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                 DWORD length);

  std::vector<char> inbox = std::vector<char>(65536);  // the read under way
  std::string outbox;                                  // the write under way

 private:
  void post(const Completion& completion);

  Strand strand_;
  std::mutex mutex_;
  std::weak_ptr<WinHttpUser> user_;
  bool websocket_;
};

// WinHTTP's handles of one connection or request, closed in the reverse
// order of their making.
struct Handles {
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;
  HINTERNET websocket = nullptr;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { close_all(); }

  void close_request();
  void close_all();
};

// Opens the session and connect handles to `url`'s host, asynchronous and
// reporting to Relay::on_status, through `route`'s proxy if it names one
// (with its credentials) or the one the system's settings give `url` if it
// asks for them, and with its user agent, and the request handle for
// `verb` on its target; when `tls` holds certificate authorities, an unknown
// root is let through, for the caller to check the chain against them
// (trusted_roots.hpp). Returns what failed, or nothing.
std::string open_request(Handles& handles, const Url& url, const wchar_t* verb,
                         const Route& route, const TlsSettings* tls);

}  // namespace ezu::host
