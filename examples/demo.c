/*
 * An example host for ezu_chat: one complete chat session, played once with a
 * callback and once with the event queue, against a scripted stand-in for the
 * chat service that lives in this process instead of across a network.
 *
 * The host's duties, whichever mode it picks:
 * - transmit every "send" payload unchanged, as one frame;
 * - hand every frame it receives to ezu_receive;
 * - call ezu_tick regularly with its clock: nothing times out otherwise;
 * - on "close", close the connection, then call ezu_disconnected; likewise
 *   whenever the connection closes for any other reason;
 * - in queue mode, poll the events and free both strings of each.
 */
#include "ezu_chat.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#define CHANNEL "lobby"
#define INBOX_FRAMES 4
#define FRAME_BYTES 256

struct session {
  ezu_client *client;
  int64_t now; /* the host's clock, in milliseconds here */
  int closing;
  /* Frames that the service has sent and the host has not read yet; this
     script never has more than INBOX_FRAMES of them in flight. */
  char inbox[INBOX_FRAMES][FRAME_BYTES];
  size_t inbox_head;
  size_t inbox_count;
  int messages_seen_by_service;
};

static void arrive(struct session *s, const char *frame) {
  if (s->inbox_count < INBOX_FRAMES)
    snprintf(s->inbox[s->inbox_count++], FRAME_BYTES, "%s", frame);
}

/*
 * The stand-in service: answers each frame that the host transmits. It
 * confirms only the first chat message; later ones get lost on the way.
 */
static void service(struct session *s, const char *frame) {
  char *type = ezu_json_string(frame, "type");
  const char *kind = type != NULL ? type : "";
  if (strcmp(kind, "auth") == 0) {
    arrive(s, "{\"type\":\"ready\",\"chatEncryption\":\"cloud\"}");
  } else if (strcmp(kind, "open") == 0) {
    arrive(s, "{\"type\":\"history\",\"channelId\":\"" CHANNEL "\","
              "\"messages\":[{\"sender\":\"Rin\",\"text\":\"anyone up?\"}]}");
    arrive(s, "{\"type\":\"enter\",\"channelId\":\"" CHANNEL "\","
              "\"player\":\"Kai\"}");
  } else if (strcmp(kind, "msg") == 0 && ++s->messages_seen_by_service == 1) {
    char *id = ezu_json_string(frame, "clientId");
    char receipt[FRAME_BYTES];
    snprintf(receipt, sizeof receipt,
             "{\"type\":\"message-accepted\",\"clientId\":\"%s\"}",
             id != NULL ? id : "");
    ezu_string_free(id);
    arrive(s, receipt);
    arrive(s, "{\"type\":\"msg\",\"channelId\":\"" CHANNEL "\","
              "\"sender\":\"Rin\",\"text\":\"gg, rematch?\"}");
  }
  ezu_string_free(type);
}

/* Whatever the mode, every event ends up here. */
static void handle_event(struct session *s, const char *name,
                         const char *json) {
  printf("  %-16s %s\n", name, json);
  if (strcmp(name, "send") == 0)
    service(s, json); /* stands for writing json to the connection as is */
  else if (strcmp(name, "close") == 0)
    s->closing = 1;
}

/*
 * Callback mode: the strings live only until this returns. Leaving the reaction
 * to "close" to the main loop keeps the callback from re-entering the client.
 */
static void EZU_CALL on_event(void *user_data, const char *name,
                              const char *json) {
  handle_event(user_data, name, json);
}

/* Queue mode; in callback mode the queue is always empty. */
static void poll_events(struct session *s) {
  char *name;
  char *json;
  while (ezu_poll_event(s->client, &name, &json)) {
    handle_event(s, name, json);
    ezu_string_free(name);
    ezu_string_free(json);
  }
}

/*
 * One pass of the host's main loop, repeated while the service has something
 * to say: read the connection, close it if asked to, let the clock run, then
 * deal with what the library has queued.
 */
static void run_loop(struct session *s) {
  do {
    while (s->inbox_head < s->inbox_count)
      ezu_receive(s->client, s->inbox[s->inbox_head++]);
    s->inbox_head = s->inbox_count = 0;
    if (s->closing) {
      /* The connection is closed first; then the library hears of it. */
      s->closing = 0;
      ezu_disconnected(s->client);
    }
    ezu_tick(s->client, s->now);
    poll_events(s);
  } while (s->inbox_count > 0 || s->closing);
}

static void step(const struct session *s, const char *what) {
  printf("t=%-6" PRId64 " %s\n", s->now, what);
}

static int play(const char *heading, ezu_event_fn callback) {
  struct session s;
  memset(&s, 0, sizeof s);
  s.client = ezu_create(callback, &s);
  if (s.client == NULL) return 1;
  printf("== %s ==\n", heading);

  step(&s, "the connection is open: authenticate");
  ezu_connected(s.client, "player-token", s.now);
  run_loop(&s);

  step(&s, "join the lobby");
  ezu_join(s.client, CHANNEL, s.now);
  run_loop(&s);

  step(&s, "send a message");
  ezu_send(s.client, "glhf!", "0f8fad5b-d9cb-469f-a165-70867728950e", s.now);
  run_loop(&s);

  s.now = 2000;
  step(&s, "send another message");
  ezu_send(s.client, "brb", "7c9e6679-7425-40de-944b-e07fc1f90ae7", s.now);
  run_loop(&s);

  s.now = 12000;
  step(&s, "no receipt within 10 s");
  run_loop(&s);

  step(&s, "the player quits: close the connection");
  s.closing = 1;
  run_loop(&s);

  ezu_destroy(s.client);
  return 0;
}

int main(void) {
  if (play("callback mode", on_event) != 0) return 1;
  printf("\n");
  return play("queue mode", NULL);
}
