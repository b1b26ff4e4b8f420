"""The host's side of pairing, as the service's tests perform it."""

import base64
import hashlib
import json
import secrets
import urllib.error
import urllib.request


def verifier_and_challenge():
    verifier = secrets.token_urlsafe(32)
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return verifier, base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def post(base_url, path, body, context=None):
    """POSTs body (a dict, sent as JSON, or bytes) and returns (status, answer)."""
    data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(base_url.rstrip("/") + path, data=data, method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10, context=context) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        with error:
            return error.code, json.loads(error.read())


def pair(base_url, name, channel="lobby", context=None):
    """Pairs and exchanges as a host would; returns the token."""
    verifier, challenge = verifier_and_challenge()
    status, answer = post(base_url, "/pair",
                          {"challenge": challenge, "channelId": channel, "name": name}, context)
    assert status == 200, answer
    status, answer = post(base_url, "/exchange", {"code": answer["code"], "verifier": verifier},
                          context)
    assert status == 200, answer
    return answer["token"]
