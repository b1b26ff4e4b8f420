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

// A surrogate code unit without its partner. No lookbehind: engines that
// lack it would refuse to load the whole module.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// Whether a string has a UTF-8 form (String.prototype.isWellFormed is
// missing from older engines).
function wellFormed(text) {
  return !loneSurrogate.test(text);
}

function typeName(value) {
  return value === null ? 'null' : typeof value;
}

// A text argument as the library takes it, whole and well-formed, or a
// TypeError naming the argument: U+0000 would cut it short, and a lone
// surrogate has no UTF-8 form.
function text(name, value) {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a string, not ${typeName(value)}`);
  if (value.includes('\0')) throw new TypeError(`${name} holds U+0000, which would cut it short`);
  if (!wellFormed(value)) throw new TypeError(`${name} holds a lone surrogate, which has no UTF-8 form`);
  return value;
}

// A frame as received: a string, or its bytes (a Uint8Array such as Node's
// Buffer, another view, or an ArrayBuffer). A frame the library cannot take
// whole (U+0000 or a zero byte inside it, a lone surrogate) goes over as a
// null frame, which the library reports as invalid like any malformed frame.
function frame(value) {
  if (typeof value === 'string') return value.includes('\0') || !wellFormed(value) ? null : value;
  let bytes;
  if (value instanceof ArrayBuffer) bytes = new Uint8Array(value);
  else if (ArrayBuffer.isView(value)) bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  else throw new TypeError(`frame must be a string or bytes, not ${typeName(value)}`);
  return bytes.includes(0) ? null : bytes;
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

  // The JSON body of a pairing request.
  pairBody(challenge, channelId, name) {
    return this.#utility(this.#module._ezu_pair_body,
      [text('challenge', challenge), text('channelId', channelId), text('name', name)]);
  }

  // The JSON body of a pairing exchange.
  exchangeBody(code, verifier) {
    return this.#utility(this.#module._ezu_exchange_body, [text('code', code), text('verifier', verifier)]);
  }

  // The member key of the top-level object of jsonText as text; null when
  // there is none or the document is refused.
  jsonString(jsonText, key) {
    return this.#utility(this.#module._ezu_json_string, [text('jsonText', jsonText), text('key', key)]);
  }

  #utility(exported, texts) {
    return takeString(this.#module, withTexts(this.#module, texts, (pointers) => exported(...pointers)));
  }
}

// Copies each text (a string, bytes, or null for a null pointer) into the
// module's memory, NUL-terminated, runs call with the pointers, and frees the
// copies.
function withTexts(module, texts, call) {
  const pointers = [];
  try {
    for (const value of texts) pointers.push(copyIn(module, value));
    return call(pointers);
  } finally {
    for (const pointer of pointers) module._free(pointer);
  }
}

function copyIn(module, value) {
  if (value === null) return 0;
  if (typeof value === 'string') {
    const size = module.lengthBytesUTF8(value) + 1;
    const pointer = allocate(module, size);
    module.stringToUTF8(value, pointer, size);
    return pointer;
  }
  const pointer = allocate(module, value.length + 1);
  module.writeArrayToMemory(value, pointer);
  module.setValue(pointer + value.length, 0, 'i8');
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
    return this.#module._ezu_state(this.#open());
  }

  connected(token, now) {
    return this.#call([text('token', token)],
      ([pointer]) => this.#module._ezu_connected(this.#open(), pointer, clock(now))) === 1;
  }

  join(channelId, now) {
    return this.#call([text('channelId', channelId)],
      ([pointer]) => this.#module._ezu_join(this.#open(), pointer, clock(now))) === 1;
  }

  send(message, clientId, now) {
    return this.#call([text('text', message), text('clientId', clientId)],
      ([textPointer, idPointer]) => this.#module._ezu_send(this.#open(), textPointer, idPointer, clock(now))) === 1;
  }

  // frame: a string, or the frame's bytes as received (Uint8Array, ArrayBuffer).
  receive(received) {
    return this.#call([frame(received)], ([pointer]) => this.#module._ezu_receive(this.#open(), pointer)) === 1;
  }

  tick(now) {
    this.#call([], () => this.#module._ezu_tick(this.#open(), clock(now)));
  }

  disconnected() {
    this.#call([], () => this.#module._ezu_disconnected(this.#open()));
  }

  // Queue mode: the queued events, oldest first, as {name, payload} with the
  // payload's JSON text; all of them, or at most limit. Empty in callback mode.
  poll(limit = Infinity) {
    if (!(limit >= 0)) throw new RangeError(`limit must be a number of events, not ${limit}`);
    const events = [];
    for (let event; events.length + 1 <= limit && (event = this.#pollOne()) !== null;) events.push(event);
    return events;
  }

  // Queue mode: yields the queued events one at a time, each taken from the
  // queue only when asked for, so a consumer that stops or throws part-way
  // leaves the rest queued.
  *events() {
    for (let event; (event = this.#pollOne()) !== null;) yield event;
  }

  // Frees the client without raising any event; any later call on this object
  // throws, and destroying again does nothing. From inside the callback, the
  // library completes the release when its outermost call returns.
  destroy() {
    if (this.#handle === 0) return;
    this.#module._ezu_destroy(this.#handle);
    this.#handle = 0;
    this.#release();
  }

  #open() {
    if (this.#handle === 0) throw new Error('the ezu_chat client is destroyed');
    return this.#handle;
  }

  #pollOne() {
    const module = this.#module;
    if (module._ezu_poll_event(this.#open(), this.#outputs, this.#outputs + 4) !== 1) return null;
    // Read after the call, which may have grown (and so moved) the memory.
    const name = module.getValue(this.#outputs, '*');
    const json = module.getValue(this.#outputs + 4, '*');
    return { name: takeString(module, name), payload: takeString(module, json) };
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
