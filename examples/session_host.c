/*
 * The shortest complete chat host: session_host URL CHANNEL TEXT, with the
 * player's token in EZU_CHAT_TOKEN. It connects, joins CHANNEL, says TEXT
 * once joined, prints every event as a line that begins with its name, and
 * closes once TEXT is delivered. Exit status: 0 when TEXT was delivered and
 * the session closed; 1 when TEXT was rejected or its delivery is unknown, or
 * the session ended first; 2 for a bad command line or URL.
 */
#if !defined(_WIN32)
#  define _POSIX_C_SOURCE 200809L /* nanosleep */
#endif
#include "ezu_chat_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#  include <windows.h>
#else
#  include <time.h>
#endif

static void sleep_a_frame(void) { /* a game would render a frame here */
#if defined(_WIN32)
  Sleep(16);
#else
  struct timespec frame = {0, 16000000};
  nanosleep(&frame, NULL);
#endif
}

/* Whether the event's payload is about the message with this id. */
static int about(const char *json, const char *id) {
  char member[64];
  snprintf(member, sizeof member, "\"clientId\":\"%s\"", id);
  return strstr(json, member) != NULL;
}

int main(int argc, char **argv) {
  const char *token = getenv("EZU_CHAT_TOKEN");
  char *error = NULL;
  char id[EZU_SESSION_ID_SIZE] = "";
  const char *name, *json;
  ezu_session *chat;
  int sent = 0, settled = 0, status = 1;

  if (argc != 4 || token == NULL) {
    fprintf(stderr, "usage: EZU_CHAT_TOKEN=... session_host URL CHANNEL TEXT\n");
    return 2;
  }
  chat = ezu_session_create(argv[1], NULL, &error);
  if (chat == NULL) {
    fprintf(stderr, "session_host: %s\n", error ? error : "out of memory");
    ezu_session_string_free(error);
    return 2;
  }
  if (!ezu_session_set_option(chat, "token", token, &error)) {
    fprintf(stderr, "session_host: %s\n", error ? error : "out of memory");
    ezu_session_string_free(error);
    ezu_session_destroy(chat);
    return 2;
  }
  ezu_session_join(chat, argv[2]);
  ezu_session_start(chat);
  for (;;) { /* the game's loop: poll once a frame */
    while (ezu_session_poll(chat, &name, &json)) {
      printf("%s %s\n", name, json);
      fflush(stdout);
      if (strcmp(name, "history") == 0 && !sent) {
        sent = 1;
        if (!ezu_session_send(chat, argv[3], NULL, id)) ezu_session_close(chat);
      } else if (strcmp(name, "delivered") == 0 && about(json, id)) {
        settled = 1;
        status = 0;
        ezu_session_close(chat);
      } else if ((strcmp(name, "rejected") == 0 || strcmp(name, "delivery-unknown") == 0) &&
                 about(json, id)) {
        fprintf(stderr, "session_host: the message was %s\n",
                name[0] == 'r' ? "rejected" : "perhaps not delivered");
        settled = 1;
        ezu_session_close(chat);
      } else if (strcmp(name, "closed") == 0) {
        if (!settled) fprintf(stderr, "session_host: the session ended: %s\n", json);
        ezu_session_destroy(chat);
        return status;
      }
    }
    sleep_a_frame();
  }
}
