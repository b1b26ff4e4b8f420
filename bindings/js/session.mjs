// The session: a library client with its WebSocket, clock and reconnects, for
// games that want a chat connection rather than its parts. It hands the
// library what arrives, writes what the library sends, and passes every other
// library event on with its own (docs/events.md); every chat rule stays in the
// library.
import { State } from './ezu.mjs';
import { Backoff } from './backoff.mjs';
import { EventStream } from './event_stream.mjs';

// The same defaults as the native session's, in milliseconds.
export const sessionDefaults = Object.freeze({
  backoffMinMs: 500,
  backoffMaxMs: 30000,
  stableAfterMs: 10000, // a connection ready this long resets the back-off
  pingIntervalMs: 15000,
  deadAfterMs: 30000,
  openTimeoutMs: 10000,
  closeTimeoutMs: 2000,
  tickMs: 50,
  bufferSize: 1024, // events an iterator holds for a consumer that lags
});

const gameClosed = { reason: 'closed', message: 'the game closed the session' };

// A URL the WebSocket can open, or a TypeError that says what is wrong with it.
function socketUrl(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    throw new TypeError(`url must be a ws:// or wss:// URL, not ${JSON.stringify(String(url))}`);
  }
  if (parsed.protocol !== 'ws:' && parsed.protocol !== 'wss:') {
    throw new TypeError(`url must be a ws:// or wss:// URL, not ${parsed.protocol}// (${JSON.stringify(url)})`);
  }
  return parsed.href;
}

// A random message id in the hyphenated UUID form the library expects.
export function messageId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Engines before randomUUID (Safari 15.0 to 15.3): a version 4 UUID by hand.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// What the close event of a WHATWG WebSocket says, for a "message".
function describeClose(event) {
  if (!event) return 'the connection closed';
  return `code ${event.code}${event.reason ? `: ${event.reason}` : ''}`;
}

// One attempt's socket and what is known of it; a callback of an attempt that
// is no longer the current one is ignored.
class Attempt {
  opened = false;
  told = false; // the library was told the connection is open
  readyAt = null;
  lastHeard = 0;
  pinging = false; // the socket pings, so silence means a dead connection
  ending = null; // { reason, message } once the session closes it
  timers = [];

  constructor(socket) {
    this.socket = socket;
  }

  clearTimers() {
    for (const clear of this.timers.splice(0)) clear();
  }
}

// A chat connection that reconnects, over one library client in queue mode:
// start() it, listen with on() or iterate it, send() and join(), pause() and
// resume(), close() it.
export class Session {
  #chat;
  #client;
  #url;
  #token;
  #channel;
  #options;
  #WebSocket;
  #listeners = new Map(); // name or '*' -> Set of listeners
  #streams = new Set();
  #attempt = null;
  #attempts = 0; // attempts since start, resume or a ready connection
  #backoff;
  #joinBackoff;
  #state = State.disconnected;
  #phase = 'new'; // new, running, paused, given-up, closed
  #final = null; // { reason, message }: why the session ends once its socket is gone
  #failure = null; // the library failed the client: why, for the reconnect
  #receiving = false;
  #draining = false;
  #endedWhileDraining = null; // the arguments of #ended, for after the drain
  #tickTimer = null;
  #retryTimer = null;
  #joinTimer = null;
  #closedWaiters = [];

  // chat: what loadEzuChat() resolved to. options: url (ws:// or wss://),
  // token, channel (joined once ready, and again after every reconnect),
  // WebSocket (a WHATWG-compatible constructor; the global one by default),
  // now (the clock in ms; performance.now by default), random (the jitter's
  // source; Math.random by default), onListenerError (what a throwing
  // listener's error goes to; console.error by default), and every timing of
  // sessionDefaults. Throws a TypeError for a bad URL or a missing WebSocket.
  constructor(chat, options) {
    this.#url = socketUrl(options.url);
    this.#WebSocket = options.WebSocket ?? globalThis.WebSocket;
    if (typeof this.#WebSocket !== 'function') {
      throw new TypeError('no WebSocket: pass options.WebSocket (Node.js 20 needs --experimental-websocket, or the ws package)');
    }
    this.#options = {
      ...sessionDefaults,
      now: () => performance.now(),
      random: Math.random,
      onListenerError: (error) => console.error('ezu-chat: a session listener threw:', error),
      ...Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined)),
    };
    this.setToken(options.token);
    this.#channel = options.channel ?? null;
    this.#chat = chat;
    this.#backoff = new Backoff(this.#options.backoffMinMs, this.#options.backoffMaxMs, this.#options.stableAfterMs);
    this.#joinBackoff = new Backoff(this.#options.backoffMinMs, this.#options.backoffMaxMs, Infinity);
  }

  // The library's state, one of the values of State.
  get state() {
    return this.#state;
  }

  // The channel the session joins, and rejoins after a reconnect.
  get channel() {
    return this.#channel;
  }

  // Opens the first connection; events start flowing. Add listeners first.
  start() {
    if (this.#phase !== 'new') throw new Error(`the session has already started (${this.#phase})`);
    this.#client = this.#chat.createClient();
    this.#run();
  }

  // Calls listener(event) for each event named name ('*': every event).
  // Returns a function that removes it.
  on(name, listener) {
    if (typeof listener !== 'function') throw new TypeError('listener must be a function');
    if (!this.#listeners.has(name)) this.#listeners.set(name, new Set());
    this.#listeners.get(name).add(listener);
    return () => this.off(name, listener);
  }

  // Removes a listener added with on().
  off(name, listener) {
    this.#listeners.get(name)?.delete(listener);
  }

  // Every event from now on, until "closed" (included), for `for await`.
  // Holds at most bufferSize events for a consumer that lags: beyond that the
  // oldest are discarded and a "dropped" event says how many.
  events() {
    const stream = new EventStream(this.#options.bufferSize, () => this.#streams.delete(stream));
    if (this.#phase === 'closed') stream.end();
    else this.#streams.add(stream);
    return stream;
  }

  [Symbol.asyncIterator]() {
    return this.events();
  }

  // The token for the next connection (the current one keeps the token it
  // authenticated with). Never passed on in any event.
  setToken(token) {
    if (typeof token !== 'string') throw new TypeError(`token must be a string, not ${token === null ? 'null' : typeof token}`);
    this.#token = token;
  }

  // Sends text to the joined channel. Returns the message id (clientId, or a
  // new random UUID), which its "delivered", "rejected" or "delivery-unknown"
  // event carries; null when the library refused it, with an "error" event
  // saying why.
  send(text, clientId = messageId()) {
    this.#needClient();
    return this.#call(() => this.#client.send(text, clientId, this.#now())) ? clientId : null;
  }

  // Joins channelId, leaving the one joined before; it becomes the channel
  // rejoined after a reconnect once the library accepts it (or, before the
  // connection is ready, at once). Returns whether the library took it now.
  join(channelId) {
    this.#needClient();
    const notReadyYet = [State.disconnected, State.connecting, State.failed].includes(this.#state);
    const accepted = this.#call(() => this.#client.join(channelId, this.#now()));
    if (accepted || notReadyYet) this.#channel = channelId;
    if (accepted) this.#clearJoinTimer();
    return accepted;
  }

  // Closes the connection and reconnects no more until resume(): for a page
  // that is hidden, a game that is paused. "paused" follows once it is closed.
  pause() {
    if (this.#phase !== 'running') return;
    this.#phase = 'paused';
    this.#clearRetryTimers();
    if (this.#attempt) this.#closeSocket(this.#attempt, { reason: 'closed', message: 'paused' });
    else this.#afterPause();
  }

  // Connects again after pause(), or after a refusal ended the session (with
  // a fresh token from setToken(), say).
  resume() {
    if (this.#phase !== 'paused' && this.#phase !== 'given-up') return;
    this.#final = null;
    this.#backoff.reset();
    this.#attempts = 0;
    this.#run();
  }

  // Ends the session: closes the connection (waiting at most closeTimeoutMs
  // for the service) and stops every timer. Resolves once "closed" has been
  // delivered; closing again resolves at the same time.
  close() {
    if (this.#phase === 'closed') return Promise.resolve();
    const closed = new Promise((resolve) => this.#closedWaiters.push(resolve));
    if (this.#final?.reason === 'closed' && this.#attempt) return closed;
    this.#final = gameClosed;
    this.#clearRetryTimers();
    if (this.#attempt) this.#closeSocket(this.#attempt, gameClosed);
    else this.#finish();
    return closed;
  }

  #run() {
    this.#phase = 'running';
    this.#tickTimer = setInterval(() => this.#tick(), this.#options.tickMs);
    this.#connect();
  }

  #needClient() {
    if (!this.#client) throw new Error('start the session first');
    if (this.#phase === 'closed') throw new Error('the session is closed');
  }

  #now() {
    return this.#options.now();
  }

  #connect() {
    this.#attempts += 1;
    this.#emit('connecting', { url: this.#url, attempt: this.#attempts });
    if (this.#phase !== 'running' || this.#final) return; // a listener closed or paused it
    let socket;
    try {
      socket = new this.#WebSocket(this.#url);
    } catch (error) {
      // The constructor refuses what it cannot open at all; the next attempt
      // fares no better, but the game decides when to stop.
      this.#attempt = new Attempt(null);
      this.#ended(this.#attempt, null, { reason: 'unreachable', message: error.message });
      return;
    }
    const attempt = new Attempt(socket);
    this.#attempt = attempt;
    // A binary frame's bytes go to the library as they are, for it to judge.
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.#opened(attempt);
    socket.onmessage = (message) => this.#received(attempt, message.data);
    socket.onclose = (event) => this.#ended(attempt, event);
    socket.onerror = () => {}; // the close event follows and says the rest
    this.#later(attempt, setTimeout, clearTimeout, () => this.#closeSocket(attempt,
      { reason: 'timeout', message: `opening ${this.#url} took longer than ${this.#options.openTimeoutMs} ms` }),
    this.#options.openTimeoutMs);
  }

  // Runs action on attempt's timer, which goes when the attempt ends.
  #later(attempt, set, clear, action, ms) {
    const timer = set(() => {
      if (this.#attempt === attempt) action();
    }, ms);
    attempt.timers.push(() => clear(timer));
  }

  #opened(attempt) {
    if (this.#attempt !== attempt || attempt.ending) return;
    attempt.clearTimers();
    attempt.opened = true;
    attempt.lastHeard = this.#now();
    this.#watchForDeath(attempt);
    this.#emit('connected', { url: this.#url });
    attempt.told = true;
    if (!this.#call(() => this.#client.connected(this.#token, this.#now()))) {
      attempt.told = false;
      this.#giveUp(attempt, { reason: 'token-refused', message: 'the library refused the token' });
    }
  }

  // Pings where the socket can (the ws package): a connection that hears
  // nothing, pongs included, for deadAfterMs is half-open. A WHATWG WebSocket
  // cannot ping, and relies on the browser's own detection.
  #watchForDeath(attempt) {
    const { socket } = attempt;
    if (typeof socket.ping !== 'function' || typeof socket.on !== 'function') return;
    socket.on('pong', () => {
      attempt.lastHeard = this.#now();
    });
    this.#later(attempt, setInterval, clearInterval, () => {
      try {
        socket.ping();
      } catch {
        // A socket that cannot ping is closing; its close event follows.
      }
    }, this.#options.pingIntervalMs);
    attempt.pinging = true;
  }

  #received(attempt, data) {
    if (this.#attempt !== attempt || attempt.ending || !attempt.told) return;
    attempt.lastHeard = this.#now();
    this.#receiving = true;
    try {
      this.#call(() => this.#client.receive(data));
    } finally {
      this.#receiving = false;
    }
  }

  #tick() {
    this.#call(() => this.#client.tick(this.#now()));
    const attempt = this.#attempt;
    const silentMs = this.#now() - attempt?.lastHeard;
    if (attempt?.pinging && !attempt.ending && silentMs >= this.#options.deadAfterMs) {
      this.#closeSocket(attempt, { reason: 'dead', message: `nothing heard for ${Math.round(silentMs)} ms` });
    }
  }

  // Every library call is followed by handling what it queued.
  #call(action) {
    const result = action();
    this.#drain();
    return result;
  }

  // Events leave the queue one at a time; a call made while they are handled
  // (a listener that sends) adds to the queue this loop is reading.
  #drain() {
    if (this.#draining) return;
    this.#draining = true;
    try {
      for (const { name, payload } of this.#client.events()) this.#onLibraryEvent(name, payload);
    } finally {
      this.#draining = false;
    }
    const ended = this.#endedWhileDraining;
    this.#endedWhileDraining = null;
    if (ended) this.#ended(...ended);
  }

  #onLibraryEvent(name, payload) {
    const attempt = this.#attempt;
    if (name === 'send') {
      // The frame goes out exactly as the library wrote it.
      if (attempt?.opened && !attempt.ending) this.#write(attempt, payload);
      return;
    }
    if (name === 'close') {
      const { error } = JSON.parse(payload);
      if (error && this.#failure) this.#failure.message = error;
      if (attempt) this.#closeSocket(attempt, this.#failure ?? { reason: 'library', message: 'the library closed the connection' });
      return;
    }
    const data = JSON.parse(payload);
    const before = this.#state;
    if (name === 'state') this.#state = data.state;
    this.#emit(name, data, payload);
    if (name === 'state') this.#stateChanged(before, data.state);
    else if (name === 'ready' && attempt) this.#ready(attempt);
    else if (name === 'history') this.#joinBackoff.reset();
    else if (name === 'error' && data.type === 'error' && before === State.connecting && attempt) {
      // The service answered the authentication with an error.
      this.#giveUp(attempt, { reason: 'token-refused', message: `the service refused the token: ${data.error ?? payload}` });
    } else if (name === 'error' && this.#failure && data.error) {
      this.#failure.message = data.error;
    }
  }

  #write(attempt, frame) {
    try {
      attempt.socket.send(frame);
    } catch (error) {
      this.#closeSocket(attempt, { reason: 'lost', message: `writing failed: ${error.message}` });
    }
  }

  #stateChanged(before, state) {
    if (state === State.failed) {
      // The library is done with this connection: a reply it cannot read
      // (no cloud chat, an encrypted history) will not change on retrying; a
      // time-out may.
      this.#failure = this.#receiving
        ? { reason: 'encryption', message: 'the service offers only chat this client cannot read' }
        : { reason: 'library', message: 'the library closed the connection' };
      const attempt = this.#attempt;
      if (this.#failure.reason === 'encryption' && attempt) this.#giveUp(attempt, this.#failure);
      else if (attempt) this.#closeSocket(attempt, this.#failure);
    }
    // A join that timed out or was refused leaves the client ready in no
    // channel: it would stay there until the next reconnect.
    if (before === State.joining && state === State.ready && this.#channel !== null && this.#phase === 'running' && !this.#final) {
      const delayMs = this.#joinBackoff.next(null, this.#now(), this.#options.random());
      this.#emit('rejoining', { channelId: this.#channel, delayMs });
      this.#clearJoinTimer();
      this.#joinTimer = setTimeout(() => {
        this.#joinTimer = null;
        if (this.#state === State.ready) this.#call(() => this.#client.join(this.#channel, this.#now()));
      }, delayMs);
    }
  }

  #ready(attempt) {
    attempt.readyAt = this.#now();
    if (this.#channel !== null && !this.#final && this.#phase === 'running') {
      this.#client.join(this.#channel, this.#now());
    }
  }

  // A refusal that retrying cannot change: the session ends once the socket
  // is closed, and resume() may start it again.
  #giveUp(attempt, ending) {
    if (this.#final) return;
    this.#final = ending;
    this.#closeSocket(attempt, ending);
  }

  // Closes the socket, and ends the attempt when the socket says it is closed
  // or after closeTimeoutMs, whichever comes first.
  #closeSocket(attempt, ending) {
    if (attempt.ending) return;
    attempt.ending = ending;
    attempt.clearTimers();
    if (!attempt.socket) return;
    this.#later(attempt, setTimeout, clearTimeout, () => this.#ended(attempt, null), this.#options.closeTimeoutMs);
    try {
      attempt.socket.close();
    } catch {
      this.#ended(attempt, null);
    }
  }

  // The attempt is over, whatever the cause: what is still queued is handed
  // out before ezu_disconnected discards it, then the session reconnects,
  // pauses or ends.
  #ended(attempt, event, ending = attempt.ending) {
    if (this.#attempt !== attempt) return;
    // A socket closed from inside the drain (a listener that closes, a
    // socket that reports at once) ends once the queue is handed out.
    if (this.#draining) {
      this.#endedWhileDraining = [attempt, event, ending];
      return;
    }
    this.#attempt = null;
    attempt.clearTimers();
    this.#clearJoinTimer(); // the next connection joins once it is ready
    if (attempt.socket) attempt.socket.onopen = attempt.socket.onmessage = attempt.socket.onclose = null;
    const why = ending ?? this.#unasked(attempt, event);
    if (attempt.told) {
      this.#drain();
      this.#call(() => this.#client.disconnected());
    }
    this.#failure = null;
    if (this.#final) this.#finish();
    else if (this.#phase === 'paused') this.#afterPause();
    else this.#reconnect(attempt, why);
  }

  // Why a connection the session did not close ended.
  #unasked(attempt, event) {
    if (!attempt.opened) return { reason: 'unreachable', message: `could not open ${this.#url} (${describeClose(event)})` };
    if (event?.wasClean) return { reason: 'service-closed', message: `the service closed the connection (${describeClose(event)})` };
    return { reason: 'lost', message: `the connection broke (${describeClose(event)})` };
  }

  #reconnect(attempt, { reason, message }) {
    if (attempt.readyAt !== null) this.#attempts = 0;
    const delayMs = this.#backoff.next(attempt.readyAt, this.#now(), this.#options.random());
    this.#emit('reconnecting', { delayMs, message, reason });
    this.#retryTimer = setTimeout(() => {
      this.#retryTimer = null;
      this.#connect();
    }, delayMs);
  }

  #afterPause() {
    this.#stopTicking();
    this.#emit('paused', {});
  }

  #finish() {
    this.#stopTicking();
    this.#clearRetryTimers();
    const { reason, message } = this.#final;
    this.#phase = reason === 'closed' ? 'closed' : 'given-up';
    if (this.#phase === 'closed') this.#client?.destroy();
    this.#emit('closed', { message, reason });
    for (const stream of this.#streams) stream.end();
    for (const resolve of this.#closedWaiters.splice(0)) resolve();
  }

  #stopTicking() {
    clearInterval(this.#tickTimer);
    this.#tickTimer = null;
  }

  #clearJoinTimer() {
    clearTimeout(this.#joinTimer);
    this.#joinTimer = null;
  }

  #clearRetryTimers() {
    clearTimeout(this.#retryTimer);
    this.#retryTimer = null;
    this.#clearJoinTimer();
  }

  // Hands an event to its listeners, then to the iterators. A listener that
  // throws is reported and stops nothing.
  #emit(name, data, payload = JSON.stringify(data)) {
    const event = { name, payload, data };
    for (const key of [name, '*']) {
      for (const listener of [...(this.#listeners.get(key) ?? [])]) {
        try {
          listener(event);
        } catch (error) {
          this.#options.onListenerError(error, event);
        }
      }
    }
    for (const stream of this.#streams) stream.push(event);
  }
}
