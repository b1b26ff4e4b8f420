/*
 * Compiled as C99, C11 and C++ with every warning an error: the public header
 * must stand alone, and each function must have exactly the signature that
 * hosts bind to, with fixed-width types and the explicit calling convention.
 */
#include "ezu_chat.h"

static void EZU_CALL on_event(void *user_data, const char *name,
                              const char *json) {
  (void)user_data;
  (void)name;
  (void)json;
}

int header_check(void);

int header_check(void) {
  ezu_event_fn callback = on_event;
  ezu_client *(EZU_CALL *create)(ezu_event_fn, void *) = ezu_create;
  void(EZU_CALL *destroy)(ezu_client *) = ezu_destroy;
  int(EZU_CALL *state)(ezu_client *) = ezu_state;
  void(EZU_CALL *string_free)(char *) = ezu_string_free;
  int(EZU_CALL *poll_event)(ezu_client *, char **, char **) = ezu_poll_event;
  int(EZU_CALL *connected)(ezu_client *, const char *, int64_t) = ezu_connected;
  int(EZU_CALL *join)(ezu_client *, const char *, int64_t) = ezu_join;
  int(EZU_CALL *send)(ezu_client *, const char *, const char *, int64_t) =
      ezu_send;
  int(EZU_CALL *receive)(ezu_client *, const char *) = ezu_receive;
  void(EZU_CALL *tick)(ezu_client *, int64_t) = ezu_tick;
  void(EZU_CALL *disconnected)(ezu_client *) = ezu_disconnected;
  char *(EZU_CALL *pair_body)(const char *, const char *, const char *) =
      ezu_pair_body;
  char *(EZU_CALL *exchange_body)(const char *, const char *) =
      ezu_exchange_body;
  char *(EZU_CALL *json_string)(const char *, const char *) = ezu_json_string;
  int states[] = {EZU_STATE_DISCONNECTED, EZU_STATE_CONNECTING, EZU_STATE_READY,
                  EZU_STATE_JOINING,      EZU_STATE_JOINED,     EZU_STATE_FAILED};
  return callback != 0 && create != 0 && destroy != 0 && state != 0 &&
         string_free != 0 && poll_event != 0 && connected != 0 && join != 0 &&
         send != 0 && receive != 0 && tick != 0 && disconnected != 0 &&
         pair_body != 0 && exchange_body != 0 && json_string != 0 &&
         states[5] == 5;
}
