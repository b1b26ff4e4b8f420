/**
 * @file
 * ezu_chat: the native client library of the Ezu game text chat.
 *
 * The library does no I/O. The host owns the connection, the clock and any
 * HTTP traffic; it reports what happened (ezu_connected, ezu_receive,
 * ezu_disconnected, ezu_tick) and what the player wants (ezu_join, ezu_send),
 * and receives everything back as events: an event name and a JSON object
 * payload, both NUL-terminated UTF-8. "send" events carry a frame that the host
 * transmits unchanged as one frame; a "close" event asks the host to close its
 * connection and then call ezu_disconnected.
 * docs/events.md lists every event, when it comes, and its payload.
 *
 * Delivery. A client created with a callback is in callback mode: every event
 * reaches the callback synchronously, on the calling thread, before the call
 * that raised it returns, in the order raised; both strings are valid only
 * during the callback. A client created without a callback is in queue mode:
 * events wait in a bounded queue (1024 events, 8 MiB of payload) until
 * ezu_poll_event hands them out; on overflow the queue is replaced by a single
 * "close" event and the client fails.
 *
 * Threads. A handle is used by one thread at a time; different handles share
 * nothing. ezu_pair_body, ezu_exchange_body, ezu_json_string and
 * ezu_string_free touch no shared state and may be called from any thread.
 *
 * Strings handed out by the library (ezu_poll_event, ezu_pair_body,
 * ezu_exchange_body, ezu_json_string) belong to the host, outlive the handle
 * that produced them, and are released exactly once with ezu_string_free.
 *
 * Calls from inside the callback into the same handle are memory-safe:
 * - every function may be called and works on the client as it stands at that
 *   moment; the interrupted call then goes on with what is left;
 * - ezu_destroy is deferred until the outermost call on the handle returns; no
 *   further event of that handle is delivered and every later call on it is
 *   ignored as if the handle were null;
 * - while the outcome of a message ("delivered", "rejected",
 *   "delivery-unknown") is delivered, that message has already left the
 *   pending table, so a nested receipt for it is ignored and no message gets
 *   two outcomes;
 * - while ezu_disconnected reports pending messages, ezu_send is refused with
 *   "Join a chat before sending.", since the connection is already gone.
 *
 * Failures. No exception ever leaves the library. A callback that throws (C++
 * hosts) ends the library call that delivered the event: that call returns its
 * failure result (0, null or nothing) and the client stays usable. An outcome
 * ("delivered", "rejected", "delivery-unknown") that reached the callback
 * settles its message even when the callback throws: the message gets no
 * other outcome, and messages not yet reported by that call stay pending and
 * are reported later. A message whose "send" callback threw was handed to the
 * host, so it stays pending and still gets its outcome.
 *
 * When memory runs out, the call concerned returns its failure result:
 * ezu_create and the string functions return null, ezu_poll_event returns 0 and
 * keeps the event, ezu_receive reports "Invalid Ezu frame." when it still can,
 * ezu_send refuses with "Message is not valid UTF-8." and records nothing; the
 * other calls may end early, leaving a consistent client on which
 * ezu_disconnected and ezu_destroy work and every accepted message still gets
 * exactly one outcome (an outcome whose event could not be handed over for
 * want of memory stays pending and is reported later).
 */
#ifndef EZU_CHAT_H
#define EZU_CHAT_H

#include <stdint.h>

#if defined(_WIN32)
#  define EZU_CALL __cdecl
#  if defined(EZU_CHAT_BUILDING)
#    define EZU_API __declspec(dllexport)
#  else
#    define EZU_API __declspec(dllimport)
#  endif
#else
#  define EZU_CALL
#  if defined(__GNUC__)
#    define EZU_API __attribute__((visibility("default")))
#  else
#    define EZU_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One chat connection's client. Opaque: the host only holds the pointer. */
typedef struct ezu_client ezu_client;

/**
 * The host's event callback: user_data as given to ezu_create, the event name
 * and the JSON payload text. It runs on the calling thread, inside the library
 * call that raised the event; both strings are valid only until it returns.
 */
typedef void(EZU_CALL *ezu_event_fn)(void *user_data, const char *name,
                                     const char *json);

/** Client states, as returned by ezu_state and carried by "state" events. */
enum {
  EZU_STATE_DISCONNECTED = 0,
  EZU_STATE_CONNECTING = 1,
  EZU_STATE_READY = 2,
  EZU_STATE_JOINING = 3,
  EZU_STATE_JOINED = 4,
  EZU_STATE_FAILED = 5
};

/**
 * Creates a disconnected client. With a callback, events go to it (callback
 * mode); with a null callback, they are queued for ezu_poll_event (queue mode).
 * user_data is handed back to the callback and never dereferenced. No event is
 * raised. Returns null when memory runs out.
 */
EZU_API ezu_client *EZU_CALL ezu_create(ezu_event_fn callback, void *user_data);

/**
 * Frees the client, its queue and its pending messages without raising any
 * event (call ezu_disconnected first to have pending messages reported).
 * Strings already handed out stay valid. Called from inside the client's own
 * callback, the release happens when the outermost call on it returns. A null
 * client is ignored.
 */
EZU_API void EZU_CALL ezu_destroy(ezu_client *client);

/** Returns the client's state (EZU_STATE_*), or 0 for a null client. */
EZU_API int EZU_CALL ezu_state(ezu_client *client);

/**
 * Releases a string handed out by the library, once. A null string is
 * ignored. Never release such a string with free or delete.
 */
EZU_API void EZU_CALL ezu_string_free(char *string);

/**
 * Queue mode: hands out the oldest queued event. On 1, *name_out and *json_out
 * hold new strings that the host releases with ezu_string_free. Returns 0,
 * writing neither output, when the queue is empty (always in callback mode),
 * or when client, name_out or json_out is null.
 */
EZU_API int EZU_CALL ezu_poll_event(ezu_client *client, char **name_out,
                                    char **json_out);

/**
 * The host's connection to the chat service is open: authenticates with the
 * player's token (1 to 1000 bytes). Accepted only when disconnected: the client
 * becomes connecting and raises "state" then "send" with the "auth" frame, and
 * waits for "ready" until now + 10000 (checked by ezu_tick). Returns 1 when
 * accepted; 0 with an "error" event when refused; 0 without any event for a
 * null client or token.
 */
EZU_API int EZU_CALL ezu_connected(ezu_client *client, const char *token,
                                   int64_t now);

/**
 * Asks to join a channel (id of 1 to 100 bytes). Accepted when ready or joined:
 * the client leaves its current channel, becomes joining and raises "state"
 * then "send" with the "open" frame, and waits for the channel's history until
 * now + 10000. Returns 1 when accepted; 0 with an "error" event when refused; 0
 * without any event for a null client or channel id.
 */
EZU_API int EZU_CALL ezu_join(ezu_client *client, const char *channel_id,
                              int64_t now);

/**
 * Sends a chat message to the joined channel. text: 1 to 2000 characters
 * (UTF-16 units) and at most 8000 bytes of well-formed UTF-8, not blank, not
 * starting with "/"; client_id: a fresh id in the 36-character hyphenated
 * hexadecimal UUID form; at most 32 messages may await confirmation. On
 * acceptance the message is pending until its receipt ("delivered" or
 * "rejected"), its deadline now + 10000 ("delivery-unknown" from ezu_tick) or
 * ezu_disconnected, and a "send" event carries the "msg" frame. Returns 1 when
 * accepted; 0 with an "error" event when refused; 0 without any event when an
 * argument is null.
 */
EZU_API int EZU_CALL ezu_send(ezu_client *client, const char *text,
                              const char *client_id, int64_t now);

/**
 * Hands the client one frame received from the chat service (at most 1 MiB,
 * nesting at most 32 levels). Drives the handshake ("ready", "history",
 * "error"), settles pending messages on receipts, passes chat traffic of the
 * joined channel on as events and refuses encrypted content. Returns 1 when the
 * frame was acted on, 0 when it was ignored or refused (a refusal raises an
 * "error" or "close" event; a null or malformed frame raises "error" with
 * "Invalid Ezu frame."); 0 without any event for a null client.
 */
EZU_API int EZU_CALL ezu_receive(ezu_client *client, const char *frame);

/**
 * Advances the client's clock to now (any unit, as long as it matches the
 * other calls). An overdue connect fails the client ("state", "error",
 * "close"); an overdue join returns it to ready ("state", "error"); every
 * pending message whose deadline has come is reported as "delivery-unknown", in
 * ascending client id order. Call it regularly: nothing times out otherwise.
 */
EZU_API void EZU_CALL ezu_tick(ezu_client *client, int64_t now);

/**
 * The host's connection has closed. Discards every queued event, reports every
 * pending message as "delivery-unknown" in ascending client id order, then
 * raises "state" (0) and "disconnected"; the client can connect again. May be
 * called in any state, and is the only way out of the failed state.
 */
EZU_API void EZU_CALL ezu_disconnected(ezu_client *client);

/**
 * Builds the JSON body {"challenge":...,"channelId":...,"name":...} of a
 * pairing request; a null argument counts as the empty string. Returns a new
 * string to release with ezu_string_free, or null when an argument is not
 * well-formed UTF-8 or memory runs out.
 */
EZU_API char *EZU_CALL ezu_pair_body(const char *challenge,
                                     const char *channel_id, const char *name);

/**
 * Builds the JSON body {"code":...,"verifier":...} of a pairing exchange; a
 * null argument counts as the empty string. Returns a new string to release
 * with ezu_string_free, or null when an argument is not well-formed UTF-8 or
 * memory runs out.
 */
EZU_API char *EZU_CALL ezu_exchange_body(const char *code,
                                         const char *verifier);

/**
 * Reads the member key of the top-level object of the JSON document json_text
 * (at most 1 MiB, nesting at most 32 levels). A string member yields its
 * content (escapes resolved; an escaped NUL ends what a C reader sees), any
 * other value its compact JSON text. Returns a new string to release with
 * ezu_string_free, or null when either argument is null, the document is
 * invalid or over a limit, its top level is not an object, the member is
 * missing, or memory runs out.
 */
EZU_API char *EZU_CALL ezu_json_string(const char *json_text, const char *key);

#ifdef __cplusplus
}
#endif

#endif /* EZU_CHAT_H */
