/*
 * A minimal host built against the installed library: one event raised,
 * polled and released. The clock starts beyond 32 bits, so a time value cut
 * down anywhere on its way into the library makes the connect time out at once.
 */
#include <ezu_chat.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  const int64_t now = INT64_C(1) << 40;
  ezu_client *client = ezu_create(NULL, NULL);
  char *name = NULL;
  char *json = NULL;
  int ok = client != NULL && ezu_connected(client, "token", now) == 1 &&
           ezu_poll_event(client, &name, &json) == 1 &&
           strcmp(name, "state") == 0 && strcmp(json, "{\"state\":1}") == 0;
  ezu_string_free(name);
  ezu_string_free(json);
  if (ok) {
    ezu_tick(client, now + 9999);
    ok = ezu_state(client) == EZU_STATE_CONNECTING;
  }
  ezu_destroy(client);
  puts(ok ? "consumer: ok" : "consumer: FAILED");
  return ok ? 0 : 1;
}
