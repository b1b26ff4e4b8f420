#!/usr/bin/python3
"""Serves the chat page on loopback: browsers load a .wasm over HTTP only.

Usage: serve.py [DIRECTORY]  (default: this script's directory)
Prints `page http://127.0.0.1:PORT/` on stdout once listening; logs go to
stderr; SIGTERM or SIGINT stops it.
"""

import functools
import http.server
import signal
import sys
from pathlib import Path


class PageHandler(http.server.SimpleHTTPRequestHandler):
    # Browsers compile a .wasm while it downloads only with this type, and load
    # a module script only with a JavaScript type.
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".mjs": "text/javascript",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
    }

    def end_headers(self):
        # A rebuilt module is picked up on the next load.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def main():
    directory = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    handler = functools.partial(PageHandler, directory=str(directory))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        print(f"page http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
