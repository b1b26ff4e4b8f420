#include "ezu_chat.h"

#include <stdio.h>

int main(void) {
  ezu_client *client = ezu_create(NULL, NULL);
  char *name = NULL;
  char *json = NULL;
  if (client == NULL) return 1;
  ezu_connected(client, "player-token", 0);
  while (ezu_poll_event(client, &name, &json)) {
    printf("%-10s %s\n", name, json);
    ezu_string_free(name);
    ezu_string_free(json);
  }
  ezu_destroy(client);
  return 0;
}
