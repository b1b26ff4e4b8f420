/* The smallest host: a queue-mode client fed what a chat service would send. */
#include "ezu_chat.h"
#include <stdio.h>

static void drain(ezu_client *chat) {
  char *name, *json;
  while (ezu_poll_event(chat, &name, &json)) {
    printf("%s %s\n", name, json); /* a "send" is written to the socket as is */
    ezu_string_free(name);
    ezu_string_free(json);
  }
}

int main(void) {
  ezu_client *chat = ezu_create(NULL, NULL); /* no callback: queue mode */
  if (chat == NULL) return 1;
  ezu_connected(chat, "Rin", 0); /* the socket is open; the clock counts ms */
  ezu_receive(chat, "{\"type\":\"ready\",\"chatEncryption\":\"cloud\"}");
  ezu_join(chat, "lobby", 0);
  ezu_receive(chat, "{\"type\":\"history\",\"channelId\":\"lobby\",\"messages\":[]}");
  ezu_send(chat, "gg", "0b6f2a4e-8c1d-4f3a-9e7b-2d5c8a1f6e90", 0);
  drain(chat);
  ezu_tick(chat, 10000); /* no receipt after 10 s: "delivery-unknown" */
  drain(chat);
  ezu_disconnected(chat); /* the socket closed: always tell the client */
  drain(chat);
  ezu_destroy(chat);
  return 0;
}
