// The JavaScript binding of ezu_chat: a thin layer over the WebAssembly module
// ezu_chat.mjs / ezu_chat.wasm. It converts strings and the clock, frees every
// string the library hands out, and leaves every rule to the library.
import createEzuChatModule from './ezu_chat.mjs';

export const State = Object.freeze({
  disconnected: 0,
  connecting: 1,
  ready: 2,
  joining: 3,
  joined: 4,
  failed: 5,
});

// Instantiates the WebAssembly module; moduleOptions go to Emscripten's module
// factory (locateFile, wasmBinary, ...). Each call makes an independent module
// with its own memory.
export async function loadEzuChat(moduleOptions = {}) {
  return new EzuChat(await createEzuChatModule(moduleOptions));
}

// The library's clock is a signed 64-bit count, a BigInt on this side:
// a Number such as performance.now() is truncated to whole units.
function clock(now) {
  return typeof now === 'bigint' ? now : BigInt(Math.trunc(now));
}

// Matches one surrogate code unit without its partner.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// A lone surrogate has no UTF-8 form. Emscripten's stringToUTF8 would pair it
// with the next code unit into some other character; it is written instead as
// the three bytes its code point would take, ill-formed UTF-8 that the library
// refuses as it refuses any ill-formed text.
function illFormedBytes(text) {
  const encoder = new TextEncoder();
  const parts = [];
  let start = 0;
  for (const match of text.matchAll(loneSurrogate)) {
    parts.push(encoder.encode(text.slice(start, match.index)));
    const unit = match[0].charCodeAt(0);
    parts.push(Uint8Array.of(0xe0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3f), 0x80 | (unit & 0x3f)));
    start = match.index + 1;
  }
  parts.push(encoder.encode(text.slice(start)));
  const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.length;
  }
  return bytes;
}

// One instance of the WebAssembly module: makes clients and runs the
// stateless utilities.
export class EzuChat {
  #module;

  constructor(module) {
    this.#module = module;
  }

  // A client in queue mode without onEvent (drain it with poll()), in callback
  // mode with onEvent({name, payload}), which then runs inside the call that
  // raised the event.
  createClient(onEvent) {
    return new Client(this.#module, onEvent);
  }

  // The JSON body of a pairing request; null when an argument is refused.
  pairBody(challenge, channelId, name) {
    return this.#utility([challenge, channelId, name], this.#module._ezu_pair_body);
  }

  // The JSON body of a pairing exchange; null when an argument is refused.
  exchangeBody(code, verifier) {
    return this.#utility([code, verifier], this.#module._ezu_exchange_body);
  }

  // The member key of the top-level object of jsonText as text; null when
  // there is none or the document is refused.
  jsonString(jsonText, key) {
    return this.#utility([jsonText, key], this.#module._ezu_json_string);
  }

  // A text holding U+0000 yields null here: the library would take its null
  // pointer for the empty string.
  #utility(texts, exported) {
    if (texts.some(holdsNul)) return null;
    return takeString(this.#module, withTexts(this.#module, texts, (pointers) => exported(...pointers)));
  }
}

// Copies each text into the module's memory as NUL-terminated UTF-8, runs
// call with the pointers, and frees the copies.
function withTexts(module, texts, call) {
  const pointers = [];
  try {
    for (const text of texts) pointers.push(copyText(module, text));
    return call(pointers);
  } finally {
    for (const pointer of pointers) module._free(pointer);
  }
}

// A string holding U+0000 cannot cross whole: rather than let the library see
// it cut short, it goes over as a null pointer (as do null and undefined),
// which the library refuses.
function holdsNul(text) {
  return typeof text === 'string' && text.includes('\0');
}

function copyText(module, text) {
  if (text === null || text === undefined || holdsNul(text)) return 0;
  if (typeof text !== 'string') throw new TypeError(`expected a string, got ${typeof text}`);
  if (text.isWellFormed()) {
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = allocate(module, size);
    module.stringToUTF8(text, pointer, size);
    return pointer;
  }
  const bytes = illFormedBytes(text);
  const pointer = allocate(module, bytes.length + 1);
  module.writeArrayToMemory(bytes, pointer);
  module.setValue(pointer + bytes.length, 0, 'i8');
  return pointer;
}

function allocate(module, size) {
  const pointer = module._malloc(size);
  if (pointer === 0) throw new RangeError('out of WebAssembly memory');
  return pointer;
}

// Reads a string the library handed out and releases it; null stays null.
function takeString(module, pointer) {
  if (pointer === 0) return null;
  try {
    return module.UTF8ToString(pointer);
  } finally {
    module._ezu_string_free(pointer);
  }
}

// One chat connection's client. Call destroy() when done with it: the
// library's memory is not garbage-collected.
export class Client {
  #module;
  #handle;
  #outputs; // two pointer slots for ezu_poll_event's name and payload
  #trampoline = 0; // the callback's function table entry, in callback mode
  #failure; // what the callback threw during the current call, if anything

  constructor(module, onEvent) {
    this.#module = module;
    if (onEvent !== undefined && typeof onEvent !== 'function') {
      throw new TypeError('onEvent must be a function');
    }
    this.#outputs = allocate(module, 8);
    if (onEvent) this.#trampoline = module.addFunction(this.#deliverTo(onEvent), 'viii');
    this.#handle = module._ezu_create(this.#trampoline, 0);
    if (this.#handle === 0) {
      this.#release();
      throw new RangeError('out of WebAssembly memory');
    }
  }

  get state() {
    return this.#module._ezu_state(this.#handle);
  }

  connected(token, now) {
    return this.#call([token], ([text]) => this.#module._ezu_connected(this.#handle, text, clock(now))) === 1;
  }

  join(channelId, now) {
    return this.#call([channelId], ([text]) => this.#module._ezu_join(this.#handle, text, clock(now))) === 1;
  }

  send(text, clientId, now) {
    return this.#call([text, clientId],
      ([message, id]) => this.#module._ezu_send(this.#handle, message, id, clock(now))) === 1;
  }

  receive(frame) {
    return this.#call([frame], ([text]) => this.#module._ezu_receive(this.#handle, text)) === 1;
  }

  tick(now) {
    this.#call([], () => this.#module._ezu_tick(this.#handle, clock(now)));
  }

  disconnected() {
    this.#call([], () => this.#module._ezu_disconnected(this.#handle));
  }

  // Queue mode: every queued event, oldest first, as {name, payload} with the
  // payload's JSON text; empty in callback mode.
  poll() {
    const module = this.#module;
    const events = [];
    while (module._ezu_poll_event(this.#handle, this.#outputs, this.#outputs + 4) === 1) {
      // Read after the call, which may have grown (and so moved) the memory.
      const name = module.getValue(this.#outputs, '*');
      const json = module.getValue(this.#outputs + 4, '*');
      events.push({ name: takeString(module, name), payload: takeString(module, json) });
    }
    return events;
  }

  // Frees the client without raising any event; later calls on this object
  // are ignored, as the library ignores a null client. From inside the
  // callback, the library completes the release when its outermost call returns.
  destroy() {
    if (this.#handle === 0) return;
    this.#module._ezu_destroy(this.#handle);
    this.#handle = 0;
    this.#release();
  }

  #release() {
    // No event of a destroyed client is delivered, so its table entry can go
    // even while a call on it is still unwinding.
    if (this.#trampoline !== 0) this.#module.removeFunction(this.#trampoline);
    this.#trampoline = 0;
    this.#module._free(this.#outputs);
    this.#outputs = 0;
  }

  // A JavaScript exception must not unwind through the library's frames,
  // which would skip its own clean-up: the callback's first exception is held
  // until the library call returns and thrown from there.
  #call(texts, call) {
    const outer = this.#failure;
    this.#failure = undefined;
    let result;
    try {
      result = withTexts(this.#module, texts, call);
    } finally {
      const failure = this.#failure;
      this.#failure = outer;
      if (failure) throw failure.error;
    }
    return result;
  }

  #deliverTo(onEvent) {
    const module = this.#module;
    return (userData, name, json) => {
      try {
        onEvent({ name: module.UTF8ToString(name), payload: module.UTF8ToString(json) });
      } catch (error) {
        this.#failure ??= { error };
      }
    };
  }
}
