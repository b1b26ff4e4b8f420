"""Run by the Python of an environment where a release package is installed:
checks where ezu_chat's native library was loaded from (WHERE: "package", the
copy a wheel installs beside the modules; "system", the one the system's
loader finds, as with the sdist), then chats through the local chat service
at URL: joins "lobby", sends one message and waits until the service has
accepted it.

  python python_chat.py URL WHERE
"""

import asyncio
import os
import sys
import time
import uuid

import websockets

import ezu_chat
from ezu_chat import _native

TIMEOUT_S = 60


def now():
    return int(time.monotonic() * 1000)


async def chat(url):
    client = ezu_chat.Client()
    client_id = str(uuid.uuid4())
    seen = []
    async with websockets.connect(url, compression=None) as ws:
        client.connected("release-check", now())
        while True:
            for event in client.events():
                seen.append(event.name)
                if event.name == "send":
                    await ws.send(event.payload)
                elif event.name == "ready":
                    client.join("lobby", now())
                elif event.name == "history":
                    client.send("hello from the wheel", client_id, now())
                elif event.name == "delivered" and event.payload_json()["clientId"] == client_id:
                    print("delivered:", event.payload, flush=True)
                    await ws.close()
                    client.disconnected()
                    return
                elif event.name == "close" or client.state is ezu_chat.State.FAILED:
                    raise SystemExit(f"the session failed; events: {seen}")
            try:
                frame = await asyncio.wait_for(ws.recv(), 1)
            except asyncio.TimeoutError:
                client.tick(now())
                continue
            client.receive(frame)


def main():
    package = os.path.dirname(os.path.abspath(ezu_chat.__file__))
    library = _native.library()._name
    print("package:", package)
    print("library:", library, flush=True)
    url, where = sys.argv[1:]
    inside = os.path.dirname(os.path.abspath(library)) == package
    if inside != (where == "package"):
        raise SystemExit(f"the native library should come from the {where}")
    asyncio.run(asyncio.wait_for(chat(url), TIMEOUT_S))


if __name__ == "__main__":
    main()
