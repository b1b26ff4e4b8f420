// Compiled (not run) against the installed package by the npm check: every
// entry of the exports map has types, and they describe the binding's API.
import { loadEzuChat, Session, State, type ChatEvent, type Client, type SessionEvent } from 'ezu-chat';
import * as wasmExceptions from 'ezu-chat/wasm-exceptions';

const seen: ChatEvent[] = [];
const chat = await loadEzuChat({ locateFile: (file: string) => file });
const queued: Client = chat.createClient();
const called: Client = (await wasmExceptions.loadEzuChat()).createClient((event) => seen.push(event));
const accepted: boolean = queued.connected('token', 0) && called.connected('token', 0n);
const joined: boolean = queued.state === State.joined && queued.join('lobby', Date.now());
const sent: boolean = queued.send('hello', 'id', performance.now());
const received: boolean = queued.receive('{}');
queued.tick(1);
queued.disconnected();
const names: string[] = queued.poll().map(({ name, payload }) => `${name} ${payload}`);
const body: string | null = chat.pairBody('challenge', 'lobby', 'name') ?? chat.exchangeBody('code', 'verifier');
const member: string | null = chat.jsonString('{"a":"b"}', 'a');
queued.destroy();
called.destroy();
const session = new wasmExceptions.Session(chat, { url: 'ws://127.0.0.1:1/', token: 'token', channel: 'lobby' });
const typed: SessionEvent[] = [];
session.on('message', (event) => typed.push(event));
const text: string | undefined = typed[0]?.name === 'message' ? typed[0].data.text : undefined;
const id: string | null = new Session(chat, { url: 'ws://127.0.0.1:1/', token: 'token' }).send('hi');
console.log(accepted, joined, sent, received, names, body, member, seen, text, id);
