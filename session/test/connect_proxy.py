"""A small HTTP proxy that opens tunnels with CONNECT, on loopback, for the
session's proxy tests; it also forwards a request for an absolute http://
URL, the way WinHTTP goes through a proxy to ws:// and http:// services. It
serves on threads of its own, can ask for credentials, counts the tunnels it
opened and the requests it forwarded and stops what it started when
closed."""

import base64
import socket
import threading

HEAD_LIMIT = 16384


class ConnectProxy:
    def __init__(self, credentials=None):
        """credentials: "user:password" that a request must carry, or None."""
        self.expected = None
        if credentials is not None:
            self.expected = "Basic " + base64.b64encode(credentials.encode()).decode()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.tunnels = []  # "host:port" of each tunnel opened or request forwarded
        self.sockets = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, credentials=None):
        userinfo = f"{credentials}@" if credentials else ""
        return f"http://{userinfo}127.0.0.1:{self.port}/"

    def close(self):
        with self.lock:
            for item in self.sockets + [self.listener]:
                try:
                    item.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                item.close()

    def _keep(self, item):
        with self.lock:
            self.sockets.append(item)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self._keep(client)
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < HEAD_LIMIT:
            chunk = client.recv(4096)
            if not chunk:
                return
            head += chunk
        head, _, rest = head.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        headers = dict(line.split(": ", 1) for line in lines[1:] if ": " in line)
        forwarded = method != "CONNECT"
        # A request is for an absolute URL, or for its Host as Wine's WinHTTP
        # sends it through a proxy.
        if forwarded and not target.startswith("http://"):
            if "Host" not in headers or not target.startswith("/"):
                return self._refuse(client, b"405 Method Not Allowed")
            target = f"http://{headers['Host']}{target}"
        if self.expected and headers.get("Proxy-Authorization") != self.expected:
            return self._refuse(client, b"407 Proxy Authentication Required",
                                b"Proxy-Authenticate: Basic realm=\"test\"\r\n")
        authority = target
        if forwarded:
            authority, _, path = target[len("http://"):].partition("/")
            # The request goes on as the service would have it, without what
            # was meant for the proxy.
            kept = [line for line in lines[1:] if not line.lower().startswith("proxy-")]
            rest = "\r\n".join([f"{method} /{path} {version}", *kept, "", ""]).encode(
                "latin-1") + rest
        host, _, port = authority.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except OSError:
            return self._refuse(client, b"502 Bad Gateway")
        upstream.settimeout(None)
        self._keep(upstream)
        with self.lock:
            self.tunnels.append(authority)
        if forwarded:
            upstream.sendall(rest)
        else:
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        threading.Thread(target=self._pipe, args=(upstream, client), daemon=True).start()
        self._pipe(client, upstream)

    @staticmethod
    def _refuse(client, status, headers=b""):
        """Answers with status and no body, and closes the connection."""
        client.sendall(b"HTTP/1.1 " + status + b"\r\n" + headers +
                       b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        client.shutdown(socket.SHUT_RDWR)

    @staticmethod
    def _pipe(source, target):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        for item in (source, target):
            try:
                item.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
