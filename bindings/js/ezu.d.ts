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

/** The members of each library event's payload. A payload that carries a
 * frame of the service holds every member the service sent; those the
 * library reads are typed, the rest are `unknown`. */
export interface LibraryPayloads {
  /** The client's state changed (also when it stays the same). */
  state: { state: StateNumber };
  /** A call was refused (only `error`), or the service sent an error frame
   * (`type` "error", and its other members). */
  error: { error?: string; type?: 'error'; channelId?: string; [member: string]: unknown };
  /** A frame to write to the connection, as it is (the payload text). The
   * session writes it itself and does not pass it on. */
  send: { type: 'auth' | 'open' | 'msg'; [member: string]: unknown };
  /** The library asks for the connection to be closed; `error` says why
   * (none after a connect time-out). The session acts on it itself. */
  close: { error?: string };
  /** Authenticated, with cloud chat. */
  ready: ServiceFrame<'ready'> & { chatEncryption: 'cloud'; name?: string };
  /** The channel joined, with its recent messages as the service keeps them. */
  history: ServiceFrame<'history'> & { channelId: string; messages?: Array<Partial<MessagePayload>> };
  /** The service took the message with this clientId. */
  delivered: ServiceFrame<'message-accepted'> & { clientId: string };
  /** The service refused the message with this clientId. */
  rejected: ServiceFrame<'message-rejected'> & { clientId: string; error?: string };
  /** A chat message of the joined channel (the service's "msg" frame). */
  message: MessagePayload;
  edit: ChannelFrame<'edit'>;
  delete: ChannelFrame<'delete'>;
  presence: ChannelFrame<'presence'>;
  enter: ChannelFrame<'enter'> & { name?: string };
  exit: ChannelFrame<'exit'> & { name?: string };
  /** No receipt came for this message, in time or before the connection
   * ended: it may or may not have been delivered. */
  'delivery-unknown': { clientId: string; error: string };
  /** The client is back in the disconnected state. */
  disconnected: Record<string, never>;
}

/** A frame of the service as the library passed it on. */
export type ServiceFrame<Type extends string> = { type: Type; [member: string]: unknown };
/** A frame about the joined channel. */
export type ChannelFrame<Type extends string> = ServiceFrame<Type> & { channelId: string };
/** A chat message; name and text as the service sends them. */
export type MessagePayload = ChannelFrame<'msg'> & { clientId?: string; name?: string; text?: string };

/** One of the values of State. */
export type StateNumber = 0 | 1 | 2 | 3 | 4 | 5;

/** Every event name the library raises. */
export type LibraryEventName = keyof LibraryPayloads;

/** One event of a client: its name and its payload, a JSON object as text
 * (see LibraryPayloads for its members). */
export interface ChatEvent {
  name: LibraryEventName;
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

/** Why a connection ended, in "reconnecting" and "closed" (docs/events.md). */
export type ReasonCode = 'unreachable' | 'timeout' | 'tls' | 'handshake' | 'lost' | 'dead' | 'service-closed'
  | 'library' | 'token-refused' | 'encryption' | 'closed';

/** The members of each event the session adds to the library's. */
export interface SessionPayloads {
  /** An attempt to open the connection begins; attempt counts from 1 after
   * start, resume or a connection that was ready. */
  connecting: { url: string; attempt: number };
  /** The WebSocket is open; authentication follows. */
  connected: { url: string };
  /** The connection was lost or could not be opened; the next attempt comes
   * after delayMs. */
  reconnecting: { delayMs: number; reason: ReasonCode; message: string };
  /** A join timed out or was refused; the channel is asked for again after
   * delayMs, on the same connection. */
  rejoining: { channelId: string; delayMs: number };
  /** Paused, with the connection closed; nothing reconnects until resume(). */
  paused: Record<string, never>;
  /** An iterator's buffer filled: this many of the oldest events were
   * discarded. Comes only through events(). */
  dropped: { count: number };
  /** The session has ended: the game closed it ("closed"), or a refusal
   * that retrying cannot change ("token-refused", "encryption") ended
   * reconnecting, after which setToken() and resume() may start it again. */
  closed: { reason: ReasonCode; message: string };
}

/** The events a session hands over: the library's but "send" and "close",
 * and its own. */
export type SessionPayloadsAll = Omit<LibraryPayloads, 'send' | 'close'> & SessionPayloads;
export type SessionEventName = keyof SessionPayloadsAll;

/** One event of a session, discriminated by name: data holds its payload's
 * members, payload the same as JSON text. */
export type SessionEvent = {
  [Name in SessionEventName]: { name: Name; payload: string; data: SessionPayloadsAll[Name] };
}[SessionEventName];

/** The session's event of that name ('*': any). */
export type SessionEventOf<Name extends SessionEventName | '*'> =
  Name extends SessionEventName ? Extract<SessionEvent, { name: Name }> : SessionEvent;

/** A WHATWG-compatible WebSocket constructor: the global WebSocket, or the
 * ws package's. */
export type WebSocketConstructor = new (url: string) => {
  binaryType: string;
  onopen: ((event: any) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: any) => void) | null;
  onerror: ((event: any) => void) | null;
  send(data: string): void;
  close(): void;
};

/** The timings of a session, in milliseconds, and its iterator's buffer. */
export interface SessionTimings {
  /** The first reconnect's wait at most (500); each wait is drawn from
   * [base/2, base], base doubling from this up to backoffMaxMs. */
  backoffMinMs: number;
  /** The longest wait between attempts (30000). */
  backoffMaxMs: number;
  /** A connection ready this long resets the back-off (10000). */
  stableAfterMs: number;
  /** How often a socket that can ping (the ws package) pings (15000). */
  pingIntervalMs: number;
  /** Silence after which such a connection counts as dead (30000). */
  deadAfterMs: number;
  /** The longest the WebSocket may take to open (10000). */
  openTimeoutMs: number;
  /** The longest close() waits for the connection to close (2000). */
  closeTimeoutMs: number;
  /** How often the library's clock is moved (50). */
  tickMs: number;
  /** Events each iterator holds for a consumer that lags (1024). */
  bufferSize: number;
}

/** The defaults of SessionTimings, the same as the native session's. */
export declare const sessionDefaults: Readonly<SessionTimings>;

export interface SessionOptions extends Partial<SessionTimings> {
  /** The chat service: ws:// or wss://. */
  url: string;
  /** The player's token for the first connection (see setToken()). */
  token: string;
  /** Joined once ready, and again after every reconnect. */
  channel?: string;
  /** The WebSocket to use; the global one by default (browsers, Node.js 22;
   * Node.js 20 with --experimental-websocket). */
  WebSocket?: WebSocketConstructor;
  /** The clock in milliseconds; performance.now by default. */
  now?: () => number;
  /** The jitter's source, in [0, 1); Math.random by default. */
  random?: () => number;
  /** Where the error of a listener that throws goes; console.error by default. */
  onListenerError?: (error: unknown, event: SessionEvent) => void;
}

/** A chat connection that reconnects: owns the WebSocket, the clock and the
 * back-off, hands the library what arrives and writes what it sends. */
export declare class Session implements AsyncIterable<SessionEvent> {
  /** Throws a TypeError for a URL that is not ws:// or wss://, a token that
   * is not a string, or no WebSocket. */
  constructor(chat: EzuChat, options: SessionOptions);
  /** The library's state. */
  readonly state: StateNumber;
  /** The channel joined, and rejoined after a reconnect. */
  readonly channel: string | null;
  /** Opens the first connection. Add listeners first. */
  start(): void;
  /** Calls listener for each event of that name ('*': every event); a
   * listener that throws is reported and stops nothing. Returns a function
   * that removes it. */
  on<Name extends SessionEventName | '*'>(name: Name, listener: (event: SessionEventOf<Name>) => void): () => void;
  /** Removes a listener added with on(). */
  off<Name extends SessionEventName | '*'>(name: Name, listener: (event: SessionEventOf<Name>) => void): void;
  /** Every event from now on until "closed", for `for await`; holds at most
   * bufferSize, then discards the oldest and says so with "dropped". */
  events(): AsyncIterableIterator<SessionEvent>;
  [Symbol.asyncIterator](): AsyncIterableIterator<SessionEvent>;
  /** The token for the next connection. */
  setToken(token: string): void;
  /** Sends text to the joined channel: the message id (clientId, or a new
   * random UUID), or null when the library refused it (an "error" event
   * says why). */
  send(text: string, clientId?: string): string | null;
  /** Joins channelId (the channel to rejoin from then on); whether the
   * library took it now. */
  join(channelId: string): boolean;
  /** Closes the connection and reconnects no more until resume(). */
  pause(): void;
  /** Connects again after pause(), or after a refusal ended the session. */
  resume(): void;
  /** Ends the session within closeTimeoutMs; resolves after "closed". */
  close(): Promise<void>;
}

/** A random message id, in the hyphenated UUID form. */
export declare function messageId(): string;

/** Trades the player's name and channel for a chat token with the pairing
 * service at url (http:// or https://, ending in /). Rejects with an Error
 * that names the request and the service's answer. */
export declare function pair(chat: EzuChat, options: {
  url: string;
  name: string;
  channelId: string;
  fetch?: typeof fetch;
}): Promise<string>;
