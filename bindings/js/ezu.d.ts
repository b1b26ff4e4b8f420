// Types of ezu.mjs, the JavaScript binding of ezu_chat.

/** The client states, numbered as in the "state" event's payload. */
export declare const State: Readonly<{
  disconnected: 0;
  connecting: 1;
  ready: 2;
  joining: 3;
  joined: 4;
  failed: 5;
}>;

/** One event: its name ("send", "state", "ready", "history", "msg",
 * "delivered", "close", ...) and its payload, a JSON object as text. */
export interface ChatEvent {
  name: string;
  payload: string;
}

/** The library's clock: a signed 64-bit count. A number is truncated to
 * whole units. */
export type Clock = number | bigint;

/** Instantiates the WebAssembly module. moduleOptions go to Emscripten's
 * module factory (locateFile, wasmBinary, ...); each call makes an
 * independent module with its own memory. */
export declare function loadEzuChat(moduleOptions?: Record<string, unknown>): Promise<EzuChat>;

/** A frame as received: text, or its bytes (a Uint8Array such as Node's
 * Buffer, another view, or an ArrayBuffer). */
export type Frame = string | ArrayBuffer | ArrayBufferView;

/** One instance of the WebAssembly module: makes clients and runs the
 * stateless utilities. Every text argument must be a string without U+0000
 * or lone surrogates: anything else throws a TypeError naming it. */
export declare class EzuChat {
  private constructor();
  /** A client in queue mode without onEvent (drain it with poll()), in
   * callback mode with onEvent, which then runs inside the call that raised
   * the event. */
  createClient(onEvent?: (event: ChatEvent) => void): Client;
  /** The JSON body of a pairing request (null only when memory runs out). */
  pairBody(challenge: string, channelId: string, name: string): string | null;
  /** The JSON body of a pairing exchange (null only when memory runs out). */
  exchangeBody(code: string, verifier: string): string | null;
  /** The member key of the top-level object of jsonText as text; null when
   * there is none or the document is refused. */
  jsonString(jsonText: string, key: string): string | null;
}

/** One chat connection's client. Call destroy() when done with it: the
 * library's memory is not garbage-collected. Each call that the library
 * refuses returns false and raises an "error" event saying why. A text
 * argument without a UTF-8 form (U+0000, a lone surrogate, not a string)
 * throws a TypeError; every call after destroy() throws an Error. */
export declare class Client {
  private constructor();
  /** One of the values of State. */
  readonly state: number;
  /** The host's connection is open: authenticates with token. */
  connected(token: string, now: Clock): boolean;
  /** Opens channelId, leaving the one joined before. */
  join(channelId: string, now: Clock): boolean;
  /** Sends text to the joined channel under the message id clientId. */
  send(text: string, clientId: string, now: Clock): boolean;
  /** One frame the service sent; one that cannot cross whole (U+0000 or a
   * zero byte, a lone surrogate) is reported as an invalid frame. */
  receive(frame: Frame): boolean;
  /** The clock moved: settles what has waited too long. */
  tick(now: Clock): void;
  /** The host's connection is gone. */
  disconnected(): void;
  /** Queue mode: the queued events, oldest first, all of them or at most
   * limit; empty in callback mode. */
  poll(limit?: number): ChatEvent[];
  /** Queue mode: the queued events one at a time, each taken from the queue
   * only when asked for, so a consumer that throws part-way leaves the rest. */
  events(): Generator<ChatEvent, void, undefined>;
  /** Frees the client without raising any event; later calls throw, and
   * destroying again does nothing. */
  destroy(): void;
}
