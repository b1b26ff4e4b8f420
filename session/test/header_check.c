/*
 * Compiled as C99, C11 and C++ with every warning an error: the session
 * header must stand alone, and each function must have exactly the signature
 * that hosts bind to, with the explicit calling convention.
 */
#include "ezu_chat_session.h"

int header_check(void);

int header_check(void) {
  ezu_session_network *(EZU_SESSION_CALL *network_create)(int) = ezu_session_network_create;
  void(EZU_SESSION_CALL *network_destroy)(ezu_session_network *) = ezu_session_network_destroy;
  ezu_session *(EZU_SESSION_CALL *create)(const char *, ezu_session_network *, char **) =
      ezu_session_create;
  int(EZU_SESSION_CALL *set_option)(ezu_session *, const char *, const char *, char **) =
      ezu_session_set_option;
  int(EZU_SESSION_CALL *pair)(ezu_session *, const char *, const char *, char **) =
      ezu_session_pair;
  int(EZU_SESSION_CALL *start)(ezu_session *) = ezu_session_start;
  int(EZU_SESSION_CALL *poll)(ezu_session *, const char **, const char **) = ezu_session_poll;
  int(EZU_SESSION_CALL *join)(ezu_session *, const char *) = ezu_session_join;
  int(EZU_SESSION_CALL *send)(ezu_session *, const char *, const char *, char *) =
      ezu_session_send;
  int(EZU_SESSION_CALL *pause)(ezu_session *) = ezu_session_pause;
  int(EZU_SESSION_CALL *resume)(ezu_session *) = ezu_session_resume;
  int(EZU_SESSION_CALL *close)(ezu_session *) = ezu_session_close;
  void(EZU_SESSION_CALL *destroy)(ezu_session *) = ezu_session_destroy;
  void(EZU_SESSION_CALL *string_free)(char *) = ezu_session_string_free;
  char id[EZU_SESSION_ID_SIZE];
  (void)id;
  return network_create != 0 && network_destroy != 0 && create != 0 && set_option != 0 &&
         pair != 0 && start != 0 && poll != 0 && join != 0 && send != 0 && pause != 0 && resume != 0 &&
         close != 0 && destroy != 0 && string_free != 0 && EZU_SESSION_DEFAULT_EVENT_LIMIT > 0;
}
