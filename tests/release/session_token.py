"""Pairs a player with the local chat service the way a game's launcher does
and prints the chat token it is handed: session_token.py PAIRING_URL NAME."""

import base64
import hashlib
import json
import secrets
import sys
import urllib.request

TIMEOUT_S = 30


def post(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode("utf-8"),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=TIMEOUT_S) as answer:
        return json.load(answer)


def main():
    pairing_url, name = sys.argv[1:]
    verifier = secrets.token_urlsafe(32)
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    challenge = base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")
    base = pairing_url.rstrip("/")
    code = post(base + "/pair", {"challenge": challenge, "channelId": "lobby", "name": name})["code"]
    print(post(base + "/exchange", {"code": code, "verifier": verifier})["token"])


if __name__ == "__main__":
    main()
