// A browser host of the library: the WebSocket, the clock and the reconnects.
// Everything the library says goes to a view; every rule stays in the library.
import { State } from './ezu.mjs';

const tickMs = 50;

export class ChatHost {
  #client;
  #options;
  #view;
  #socket = null;
  #channel;
  #failedAttempts = 0;

  // options: url, token, channel, backoffMinMs, backoffMaxMs.
  constructor(chat, options, view) {
    this.#options = options;
    this.#channel = options.channel;
    this.#view = view;
    this.#client = chat.createClient();
  }

  start() {
    setInterval(() => this.#call(() => this.#client.tick(now())), tickMs);
    this.#connect();
  }

  // What the player typed: a message, or "/join CHANNEL". Returns whether the
  // library took it; a refused line gets no "sending" line, and the reason
  // comes as an "error" event (or, for text that cannot cross, here).
  submit(line) {
    const join = /^\/join\s+(.+)$/.exec(line);
    try {
      if (join) {
        this.#channel = join[1].trim();
        return this.#call(() => this.#client.join(this.#channel, now()));
      }
      const clientId = crypto.randomUUID();
      return this.#call(() => {
        const accepted = this.#client.send(line, clientId, now());
        if (accepted) this.#view.sending(clientId, line);
        return accepted;
      });
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
      this.#view.event('error', { error: error.message });
      return false;
    }
  }

  #connect() {
    const { url } = this.#options;
    this.#view.notice(`connecting to ${url}`);
    const socket = new WebSocket(url);
    // A binary frame's bytes go to the library as they are, for it to judge.
    socket.binaryType = 'arraybuffer';
    this.#socket = socket;
    socket.onopen = () => {
      this.#view.notice('connected');
      this.#call(() => this.#client.connected(this.#options.token, now()));
    };
    socket.onmessage = (message) => this.#call(() => this.#client.receive(message.data));
    socket.onclose = (closing) => this.#closed(closing.reason || `code ${closing.code}`);
  }

  // Every library call is followed by handling what it queued.
  #call(action) {
    const result = action();
    this.#drain();
    return result;
  }

  // Events leave the queue one at a time: when the view throws, the rest stay
  // queued for the next drain.
  #drain() {
    for (const { name, payload } of this.#client.events()) this.#handle(name, payload);
  }

  #handle(name, payload) {
    if (name === 'send') {
      // The frame goes out exactly as the library wrote it.
      if (this.#socket?.readyState === WebSocket.OPEN) this.#socket.send(payload);
      return;
    }
    const fields = JSON.parse(payload);
    if (name === 'state') {
      this.#view.state(fields.state, this.#channel);
      // Not every failure comes with a "close" event (encrypted history does not).
      if (fields.state === State.failed) this.#socket?.close();
      return;
    }
    this.#view.event(name, fields);
    if (name === 'close') this.#socket?.close();
    if (name === 'ready') {
      this.#failedAttempts = 0;
      this.#client.join(this.#channel, now());
    }
  }

  // The connection is gone, whatever the cause: what is still queued is
  // handled before ezu_disconnected discards it, then a reconnect is planned,
  // even when the view throws on the way.
  #closed(reason) {
    this.#socket = null;
    try {
      this.#drain();
    } finally {
      this.#client.disconnected();
      const { backoffMinMs = 500, backoffMaxMs = 30000 } = this.#options;
      const delay = Math.min(backoffMaxMs, backoffMinMs * 2 ** this.#failedAttempts);
      this.#failedAttempts += 1;
      setTimeout(() => this.#connect(), delay);
      this.#view.notice(`closed: ${reason}`);
      this.#view.notice(`reconnecting in ${delay} ms`);
      this.#drain();
    }
  }
}

function now() {
  return performance.now();
}
