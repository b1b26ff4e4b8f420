/**
 * @file
 * ezu_chat_session: the connection in the box. A session owns one chat
 * connection: it opens the WebSocket (ws:// or wss://), authenticates with the
 * player's token, keeps a channel joined, sends pings and gives up a
 * connection that has gone silent, reconnects with back-off after every loss
 * and hands the game every event on the game's own thread. Inside, each
 * session runs an ezu_chat client (ezu_chat.h); the library's events come
 * through unchanged, beside the session's own. docs/events.md lists them all
 * with their payloads, and docs/session.md is the guide.
 *
 * Threads. The network runs on threads of the library's own: by default each
 * session has one; sessions created on an ezu_session_network share that
 * network's threads instead. The game calls every function of a session from
 * one thread at a time (normally its main thread) and receives every event
 * from ezu_session_poll on that thread: no callback ever runs on another
 * thread. No function waits on the network: each returns at once, and what
 * it starts is reported by later events. Different sessions share nothing but
 * their network's threads.
 *
 * Events. An event is a name and a JSON object payload, both NUL-terminated
 * UTF-8: the library's events except "send" and "close" (the session writes
 * the frames and closes the connection itself), then the session's own:
 * "connecting", "connected", "reconnecting", "rejoining", "paused", "dropped"
 * and "closed", and "paired" or "pairing-failed" after ezu_session_pair. "reconnecting" and "closed" carry a reason code ("unreachable",
 * "timeout", "tls", "handshake", "lost", "dead", "service-closed", "library",
 * "token-refused", "encryption", "closed") and an English message. Nothing a
 * session hands out holds the player's token.
 *
 * Memory. Events wait for the game in a buffer of at most
 * EZU_SESSION_DEFAULT_EVENT_LIMIT events and 16 MiB of names and payloads
 * (options "event_limit" and "event_bytes"). When it is full, the oldest
 * chat event ("message", "edit", "delete", "presence",
 * "enter", "exit") goes to make room, or the oldest event of any kind when
 * the buffer holds no chat event, and one "dropped" event, handed out before
 * the next, says how many went. A game that stops polling (a loading screen)
 * keeps its connection: pings and the library's clock run on the network's
 * thread. A frame received is at most 1 MiB + 64 KiB; a larger one drops the
 * connection.
 *
 * Strings handed out by a session through an error_out parameter belong to
 * the game and are released once with ezu_session_string_free. The strings of
 * ezu_session_poll belong to the session and stay valid until the next
 * ezu_session_poll or ezu_session_destroy on it.
 *
 * Defaults (each an option of ezu_session_set_option; times in milliseconds):
 *
 * | option           | default | what it bounds                              |
 * |------------------|---------|---------------------------------------------|
 * | backoff_min_ms   | 500     | first wait before reconnecting              |
 * | backoff_max_ms   | 30000   | longest wait; each wait is drawn from        |
 * |                  |         | [b/2, b], b = min * 2^(n-1) up to max        |
 * | ping_interval_ms | 15000   | a ping after this long without a ping        |
 * | dead_after_ms    | 30000   | nothing received this long: connection dead |
 * | open_timeout_ms  | 10000   | look-up, TCP, TLS and WebSocket handshakes   |
 * | close_timeout_ms | 2000    | the close handshake, and so ezu_session_close|
 * | library_wait_ms  | 10000   | the library's waits: ready, join, receipts   |
 * | event_limit      | 8192    | events waiting for ezu_session_poll          |
 * | event_bytes      | 16 MiB  | their names' and payloads' bytes             |
 *
 * A connection that stayed ready for 10 s resets the back-off to its minimum.
 * A join that fails is retried on the same back-off.
 *
 * No exception leaves the library. Every function taking a session ignores a
 * null session (returning 0 where it returns an int).
 *
 * Windows note. ezu_chat_session.dll (Windows 8 or later) opens its
 * connections with WinHTTP, which sends no pings and shows the session none
 * of the service's: there a connection gone half-open is not given up as
 * "dead", and ping_interval_ms and dead_after_ms are accepted but unused; it
 * ends ("lost") only when the system's TCP finds it broken. With ca_file or
 * ca_pem, the server's chain must end in one of the given certificates and
 * suit the host name (checked once the TLS handshake is done, before the
 * upgrade's answer is read or a pairing request's body is sent); a refusal
 * ends the attempt "tls" as on Linux, in Windows' words. Proxy credentials
 * go to WinHTTP, which answers the proxy's demand for them; a proxy that
 * still refuses ends the attempt "unreachable" (HTTP 407). For ws:// and
 * http:// WinHTTP sends the request to the proxy itself rather than opening
 * a CONNECT tunnel. "proxy" = "system" follows the current user's settings
 * (Internet Options: a proxy with its bypass list, detecting the settings,
 * an auto-config script), or without them WinHTTP's own (netsh winhttp),
 * looked up for each connection and request; no environment variable is
 * read. Detecting the settings or fetching a script holds up the session's
 * network thread while it lasts, and a script that cannot be had ends the
 * attempt "unreachable", saying so.
 */
#ifndef EZU_CHAT_SESSION_H
#define EZU_CHAT_SESSION_H

#if defined(_WIN32)
#  define EZU_SESSION_CALL __cdecl
#  if defined(EZU_SESSION_BUILDING)
#    define EZU_SESSION_API __declspec(dllexport)
#  else
#    define EZU_SESSION_API __declspec(dllimport)
#  endif
#else
#  define EZU_SESSION_CALL
#  if defined(__GNUC__)
#    define EZU_SESSION_API __attribute__((visibility("default")))
#  else
#    define EZU_SESSION_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One chat session: a connection kept open, and its client. Opaque. */
typedef struct ezu_session ezu_session;

/** Network threads that many sessions share. Opaque. */
typedef struct ezu_session_network ezu_session_network;

/** The size of a message id with its terminating NUL, for ezu_session_send. */
#define EZU_SESSION_ID_SIZE 37

/** The default number of events that wait for ezu_session_poll. */
#define EZU_SESSION_DEFAULT_EVENT_LIMIT 8192

/**
 * Starts `threads` network threads (1 to 64) for sessions to share: a load
 * driver runs thousands of sessions on a few. Returns null when the count is
 * out of range or a thread cannot be started. Any thread may call it.
 */
EZU_SESSION_API ezu_session_network *EZU_SESSION_CALL
ezu_session_network_create(int threads);

/**
 * Stops the network's threads and frees it. Destroy every session created on
 * it first: a session still on it is left without threads. Waits only for
 * the handler under way on each thread, never for the network. A null
 * network is ignored.
 */
EZU_SESSION_API void EZU_SESSION_CALL
ezu_session_network_destroy(ezu_session_network *network);

/**
 * Creates a session for the chat service at `url` (ws://HOST[:PORT][/PATH] or
 * wss://...; an IPv6 address in brackets). It does not connect yet: set its
 * options, then call ezu_session_start. With a null network the session runs
 * on a network thread of its own; otherwise on the network's threads, which
 * must outlive it. Returns null when the URL is refused or memory or a thread
 * runs out; then, when error_out is not null, *error_out receives why (to be
 * released with ezu_session_string_free), otherwise it is set to null. No
 * event is raised.
 */
EZU_SESSION_API ezu_session *EZU_SESSION_CALL
ezu_session_create(const char *url, ezu_session_network *network,
                   char **error_out);

/**
 * Sets one option, by name, to a text value; numbers are written in decimal.
 * The options:
 * - "token": the player's token (1 to 1000 bytes), used by every connection
 *   opened from now on; hand over a fresh one whenever tokens expire.
 * - "user_agent": the User-Agent of the WebSocket handshake and of the
 *   pairing requests (default "ezu-chat-session/VERSION").
 * - "proxy": none by default; "http://[USER:PASSWORD@]HOST[:PORT]" for an
 *   HTTP proxy that opens a tunnel with CONNECT (credentials go as Basic
 *   authorization), or "system" for the platform's settings: on Linux the
 *   https_proxy, http_proxy, all_proxy and no_proxy variables, read when
 *   set, for each service (the pairing service's may differ); on Windows
 *   the machine's proxy settings, asked through WinHTTP for each connection
 *   and request (see the Windows note); empty for none again. The pairing
 *   requests go the same way.
 * - "ca_file" (a PEM file) or "ca_pem" (PEM text): the certificate
 *   authorities that wss:// trusts instead of the system's; empty for the
 *   system's again. The chain and the host name are always verified.
 * - "delivery": how the session takes its client's events, "callback" (the
 *   default) or "queue" (the client's queue, drained after every library
 *   call and tick); the game gets the same events either way.
 * - "record_file": a file that receives every library call of the session's
 *   client, one JSON line each (function, arguments, clock value, result),
 *   so that a player's report can be replayed offline (ezu-chat --replay);
 *   empty for none. It holds the token: the file is made readable by its
 *   owner only, and a symbolic link in its place is refused.
 * - the timings and the event limits of the table above, each at least 1.
 * "token", "event_limit" and "event_bytes" may be set at any time; the
 * others before ezu_session_start (refused after it).
 * Returns 1 when set; 0 for an unknown name, a value out of range or a CA
 * that cannot be read, with *error_out (when error_out is not null) receiving
 * why, to be released with ezu_session_string_free. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL
ezu_session_set_option(ezu_session *session, const char *name,
                       const char *value, char **error_out);

/**
 * Pairs the player: trades `player_name` and the channel kept joined (set it
 * with ezu_session_join first) for a token, with the pairing service at
 * `service_url` (http:// or https://, the base of its "pair" and "exchange"
 * requests; https:// trusts what wss:// does). The requests run on the
 * network's thread: "paired" comes once the session holds the token (call
 * ezu_session_start then), or "pairing-failed" with a message. The token is
 * never handed out. Returns 1 when pairing started; 0 for a URL that is not
 * http:// or https:// or a null argument, with *error_out (when error_out is
 * not null) receiving why, to be released with ezu_session_string_free.
 * Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_pair(ezu_session *session,
                                                      const char *service_url,
                                                      const char *player_name,
                                                      char **error_out);

/**
 * Starts connecting: "connecting" comes first, then either "connected" and
 * the library's events, or "reconnecting" with a reason. Returns 1 when
 * started; 0 when the session was started before, has no token, or (for
 * wss:// without "ca_file" or "ca_pem") the system's certificate
 * authorities cannot be loaded.
 * Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_start(ezu_session *session);

/**
 * Hands out the oldest event waiting for the game. On 1, *name_out and
 * *json_out point to the event's name and payload, which stay valid until the
 * next ezu_session_poll or ezu_session_destroy on this session. Returns 0,
 * writing neither, when no event waits or an argument is null. Call it until
 * it returns 0 once per frame: it never waits. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_poll(ezu_session *session,
                                                      const char **name_out,
                                                      const char **json_out);

/**
 * Makes `channel_id` the channel the session keeps joined: joined at once when
 * the client is ready or joined (the library's verdict is returned, a refusal
 * with the library's "error" event waiting), otherwise as soon as it is ready,
 * and again after every reconnect. Returns 1 when joined or to be joined; 0
 * for a channel the library refuses, or after ezu_session_close. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_join(ezu_session *session,
                                                      const char *channel_id);

/**
 * Sends a chat message to the joined channel through the library, at once.
 * client_id is the message's id in the hyphenated UUID form, or null for a
 * fresh random one. When id_out is not null it receives the id used
 * (EZU_SESSION_ID_SIZE bytes with the NUL), whatever the verdict, so the game
 * can match the message's "delivered", "rejected" or "delivery-unknown".
 * Returns the library's verdict: 1 when accepted, 0 when refused, with the
 * library's "error" event waiting for the poll (for instance "Join a chat
 * before sending." while not joined: nothing is kept to send later).
 * Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_send(ezu_session *session,
                                                      const char *text,
                                                      const char *client_id,
                                                      char *id_out);

/**
 * For a game sent to the background: closes the connection with a close
 * handshake (within close_timeout_ms) and stops reconnecting; "paused" comes
 * once the connection is closed. Returns 1 when pausing, 0 when paused,
 * closed or not started. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_pause(ezu_session *session);

/**
 * Connects again at once after ezu_session_pause, or after a "closed" event
 * whose reason was "token-refused" or "encryption" (give it a fresh token
 * first). Returns 1 when connecting, 0 otherwise. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_resume(ezu_session *session);

/**
 * Ends the session: a close handshake within close_timeout_ms whatever the
 * network does, then "closed" with the reason "closed" as the last event.
 * Join, send and resume are refused from then on. Returns 1 when closing, 0
 * when closing or closed already. Game thread.
 */
EZU_SESSION_API int EZU_SESSION_CALL ezu_session_close(ezu_session *session);

/**
 * Frees the session. A connection still open is dropped without a close
 * handshake (call ezu_session_close and poll until "closed" for a clean
 * one); events not yet polled are discarded. Returns at once; the network
 * releases what it still holds of the session in the background. A null
 * session is ignored. Game thread.
 */
EZU_SESSION_API void EZU_SESSION_CALL
ezu_session_destroy(ezu_session *session);

/**
 * Releases a string handed out through an error_out parameter, once. A null
 * string is ignored. Any thread.
 */
EZU_SESSION_API void EZU_SESSION_CALL ezu_session_string_free(char *string);

#ifdef __cplusplus
}
#endif

#endif /* EZU_CHAT_SESSION_H */
