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

const encoder = new TextEncoder();
// Keeps every byte as it is (a leading U+FEFF too), so that a library string
// reads the same however long it is.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

function copyIn(module, value) {
  if (value === null) return 0;
  if (typeof value === 'string') {
    const size = module.lengthBytesUTF8(value) + 1;
    const pointer = allocate(module, size);
    encoder.encodeInto(value, module.HEAPU8.subarray(pointer, pointer + size));
    module.HEAPU8[pointer + size - 1] = 0;
    return pointer;
  }
  const pointer = allocate(module, value.length + 1);
  module.HEAPU8.set(value, pointer);
  module.HEAPU8[pointer + value.length] = 0;
  return pointer;
}

function allocate(module, size) {
  const pointer = module._malloc(size);
  if (pointer === 0) throw new RangeError('out of WebAssembly memory');
  return pointer;
}

// Per module: the block lives as long as the module, since a client destroyed
// from inside its callback still has its frame being read.
const frameBuffers = new WeakMap();

function frameBufferOf(module) {
  let buffer = frameBuffers.get(module);
  if (buffer === undefined) frameBuffers.set(module, buffer = new FrameBuffer(module));
  return buffer;
}

// The most a frame buffer holds on to (a frame of the largest size, 1 MiB,
// gets an allocation for its call alone).
const frameBufferLimit = 65536;

// A block of the module's memory that one received frame at a time is copied
// into, so that a frame costs no allocation: held from the copy until the
// library call returns (a frame received from inside the callback, or larger
// than the block may grow, gets an allocation of its own).
class FrameBuffer {
  #module;
  #pointer = 0;
  #size = 0;
  #busy = false;

  constructor(module) {
    this.#module = module;
  }

  // The frame (a string or bytes, already checked) NUL-terminated in the
  // module's memory; pass the pointer to release() once the call returns.
  copy(value) {
    const module = this.#module;
    if (this.#busy) return copyIn(module, value);
    if (typeof value === 'string') {
      // encodeInto stops at the end of the block; a frame it did not take
      // whole is measured and given the room it needs.
      if (value.length < this.#size) {
        const { read, written } = encoder.encodeInto(value, module.HEAPU8.subarray(this.#pointer, this.#pointer + this.#size - 1));
        if (read === value.length) return this.#take(written);
      }
      const size = module.lengthBytesUTF8(value) + 1;
      if (!this.#reserve(size)) return copyIn(module, value);
      encoder.encodeInto(value, module.HEAPU8.subarray(this.#pointer, this.#pointer + size));
      return this.#take(size - 1);
    }
    if (!this.#reserve(value.length + 1)) return copyIn(module, value);
    module.HEAPU8.set(value, this.#pointer);
    return this.#take(value.length);
  }

  release(pointer) {
    if (pointer === this.#pointer && this.#busy) this.#busy = false;
    else this.#module._free(pointer);
  }

  #take(length) {
    this.#module.HEAPU8[this.#pointer + length] = 0;
    this.#busy = true;
    return this.#pointer;
  }

  // Whether the block now holds size bytes.
  #reserve(size) {
    if (size <= this.#size) return true;
    if (size > frameBufferLimit) return false;
    const grown = Math.max(size, Math.min(2 * this.#size, frameBufferLimit), 1024);
    const pointer = allocate(this.#module, grown);
    this.#module._free(this.#pointer);
    this.#pointer = pointer;
    this.#size = grown;
    return true;
  }
}

// A NUL-terminated string in the module's memory.
function readString(module, pointer) {
  const heap = module.HEAPU8;
  return decoder.decode(heap.subarray(pointer, heap.indexOf(0, pointer)));
}

// The event names, a small fixed set: each decoded once, then found by its
// address and checked byte for byte.
class EventNames {
  #module;
  #known = new Map(); // address -> { bytes, name }

  constructor(module) {
    this.#module = module;
  }

  read(pointer) {
    const heap = this.#module.HEAPU8;
    const known = this.#known.get(pointer);
    if (known !== undefined && EventNames.#holds(heap, pointer, known.bytes)) return known.name;
    const end = heap.indexOf(0, pointer);
    const name = decoder.decode(heap.subarray(pointer, end));
    if (this.#known.size < 64) this.#known.set(pointer, { bytes: heap.slice(pointer, end + 1), name });
    return name;
  }

  static #holds(heap, pointer, bytes) {
    for (let i = 0; i < bytes.length; ++i) if (heap[pointer + i] !== bytes[i]) return false;
    return true;
  }
}

// Reads a string the library handed out and releases it; null stays null.
function takeString(module, pointer) {
  if (pointer === 0) return null;
  try {
    return readString(module, pointer);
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
  #frames;
  #names;

  constructor(module, onEvent) {
    this.#module = module;
    this.#frames = frameBufferOf(module);
    this.#names = new EventNames(module);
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
    const value = frame(received);
    const handle = this.#open();
    const pointer = value === null ? 0 : this.#frames.copy(value);
    try {
      return this.#guard(() => this.#module._ezu_receive(handle, pointer)) === 1;
    } finally {
      if (pointer !== 0) this.#frames.release(pointer);
    }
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
    const name = module.HEAPU32[this.#outputs >>> 2];
    const json = module.HEAPU32[(this.#outputs >>> 2) + 1];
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
    return this.#guard(() => withTexts(this.#module, texts, call));
  }

  #guard(call) {
    const outer = this.#failure;
    this.#failure = undefined;
    let result;
    try {
      result = call();
    } finally {
      const failure = this.#failure;
      this.#failure = outer;
      if (failure) throw failure.error;
    }
    return result;
  }

  #deliverTo(onEvent) {
    const module = this.#module;
    const names = this.#names;
    return (userData, name, json) => {
      try {
        onEvent({ name: names.read(name), payload: readString(module, json) });
      } catch (error) {
        this.#failure ??= { error };
      }
    };
  }
}

// The session (a connection that reconnects) and pairing, built on the above.
export { Session, sessionDefaults, messageId } from './session.mjs';
export { pair } from './pairing.mjs';
