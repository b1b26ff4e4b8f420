/* Links against the Unity package's WebGL sources, compiled as Unity's
 * Emscripten compiles a source plug-in, and runs the library once: a client
 * connects, takes a frame it cannot read (nlohmann/json throws inside, and the
 * library catches it) and one it can, and is freed. Exit status 0 when the
 * library answered as it must. */
#include <stdio.h>

#include "ezu_chat.h"

int main(void)
{
    ezu_client *client = ezu_create(NULL, NULL);
    if (client == NULL) return 1;
    int ok = ezu_connected(client, "Aiko", 0) == 1 && ezu_receive(client, "{not json") == 0 &&
             ezu_receive(client, "{\"type\":\"ready\",\"name\":\"Aiko\",\"chatEncryption\":\"cloud\"}") == 1 &&
             ezu_state(client) == EZU_STATE_READY;
    ezu_destroy(client);
    puts(ok ? "webgl sources: the library answered" : "webgl sources: wrong answers");
    return ok ? 0 : 1;
}
