// The Unity package's WebGL plugin (EzuChatBrowser.jslib) linked into a small
// program as Unity links it into a player, called through the functions and
// callback types that BrowserSocket.cs and BrowserFetch.cs declare. The page's script drives
// it; every callback prints one line, which the test waits for.
#include <emscripten/emscripten.h>
#include <stdio.h>

typedef void (*opened_callback)(int socket);
typedef void (*frame_callback)(int socket, const unsigned char *bytes, int length);
typedef void (*ended_callback)(int socket, int code, const char *reason);

int EzuSocketOpen(const char *url, opened_callback opened, frame_callback received, ended_callback ended);
void EzuSocketSend(int socket, const char *frame);
void EzuSocketClose(int socket);
void EzuSocketAbort(int socket);

typedef void (*answered_callback)(int request, int status, const char *body);
int EzuFetchPost(const char *url, const char *body, answered_callback answered);

static void on_opened(int socket) { printf("opened %d\n", socket); }

// The length is the plugin's byte count: the text printed is cut to it.
static void on_frame(int socket, const unsigned char *bytes, int length)
{
    printf("frame %d %d %.*s\n", socket, length, length, (const char *)bytes);
}

static void on_ended(int socket, int code, const char *reason) { printf("ended %d %d %s\n", socket, code, reason); }

// The answer's text on the line, its line breaks as spaces.
static void on_answered(int request, int status, const char *body)
{
    printf("answered %d %d ", request, status);
    for (; *body != '\0'; ++body) putchar(*body == '\n' ? ' ' : *body);
    putchar('\n');
}

EMSCRIPTEN_KEEPALIVE int driver_post(const char *url, const char *body) { return EzuFetchPost(url, body, on_answered); }

EMSCRIPTEN_KEEPALIVE int driver_open(const char *url) { return EzuSocketOpen(url, on_opened, on_frame, on_ended); }

EMSCRIPTEN_KEEPALIVE void driver_send(int socket, const char *frame) { EzuSocketSend(socket, frame); }

EMSCRIPTEN_KEEPALIVE void driver_close(int socket) { EzuSocketClose(socket); }

EMSCRIPTEN_KEEPALIVE void driver_abort(int socket) { EzuSocketAbort(socket); }

int main(void)
{
    puts("ready");
    return 0;
}
