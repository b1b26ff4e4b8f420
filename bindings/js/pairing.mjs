// Pairing over HTTP: the player's name and channel traded for a chat token in
// two requests, /pair (a code for a challenge) and /exchange (the code and
// the challenge's verifier for the token). The library writes the bodies and
// reads the answers.

function base64url(bytes) {
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// A random secret, and the challenge that proves it later: its SHA-256.
async function verifierAndChallenge() {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64url(new Uint8Array(digest)) };
}

// POSTs body to request under the service's base URL and returns the answer's
// member key, or throws an Error that says what went wrong.
async function post(chat, fetch, base, request, body, key) {
  const url = new URL(request, base).href;
  const failed = (why) => new Error(`pairing: POST ${url}: ${why}`);
  let response;
  let answer;
  try {
    response = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body });
    answer = await response.text();
  } catch (error) {
    throw failed(error.message);
  }
  if (response.status !== 200) {
    throw failed(`HTTP ${response.status}${answer ? `: ${chat.jsonString(answer, 'error') ?? answer}` : ''}`);
  }
  const value = chat.jsonString(answer, key);
  if (!value) throw failed(`the answer holds no "${key}"`);
  return value;
}

// Pairs the player with the service at url (http:// or https://, the
// pairing service's base) and resolves to a chat token for a Session.
// options: name (the player's), channelId, fetch (the global fetch by default).
export async function pair(chat, { url, name, channelId, fetch = globalThis.fetch }) {
  if (typeof fetch !== 'function') throw new TypeError('no fetch: pass options.fetch');
  const { verifier, challenge } = await verifierAndChallenge();
  const code = await post(chat, fetch, url, 'pair', chat.pairBody(challenge, channelId, name), 'code');
  return post(chat, fetch, url, 'exchange', chat.exchangeBody(code, verifier), 'token');
}
