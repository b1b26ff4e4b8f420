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

  // What the player typed: a message, or "/join CHANNEL".
  submit(line) {
    const join = /^\/join\s+(.+)$/.exec(line);
    if (join) {
      this.#channel = join[1].trim();
      this.#call(() => this.#client.join(this.#channel, now()));
      return;
    }
    const clientId = crypto.randomUUID();
    this.#view.sending(clientId, line);
    this.#call(() => this.#client.send(line, clientId, now()));
  }

  #connect() {
    const { url } = this.#options;
    this.#view.notice(`connecting to ${url}`);
    const socket = new WebSocket(url);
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
    action();
    this.#drain();
  }

  #drain() {
    for (let events = this.#client.poll(); events.length > 0; events = this.#client.poll()) {
      for (const { name, payload } of events) this.#handle(name, payload);
    }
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
  // handled before ezu_disconnected discards it, then a reconnect is planned.
  #closed(reason) {
    this.#socket = null;
    this.#drain();
    this.#view.notice(`closed: ${reason}`);
    this.#call(() => this.#client.disconnected());
    const { backoffMinMs = 500, backoffMaxMs = 30000 } = this.#options;
    const delay = Math.min(backoffMaxMs, backoffMinMs * 2 ** this.#failedAttempts);
    this.#failedAttempts += 1;
    this.#view.notice(`reconnecting in ${delay} ms`);
    setTimeout(() => this.#connect(), delay);
  }
}

function now() {
  return performance.now();
}
