// The browser page's host under Node.js, with a scripted WebSocket and a view
// that records what it is shown (and can be made to throw): refused lines,
// binary frames, and a view that fails while a connection closes.
import assert from 'node:assert/strict';
import path from 'node:path';
import { beforeEach, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const pageDir = process.env.EZU_PAGE_DIR;
if (!pageDir) throw new Error('EZU_PAGE_DIR must name the staged browser page');
const load = (file) => import(pathToFileURL(path.join(pageDir, file)).href);
const { loadEzuChat } = await load('ezu.mjs');
const { ChatHost } = await load('chat_host.mjs');
const chat = await loadEzuChat();

class ScriptedSocket {
  static OPEN = 1;
  static opened = [];
  readyState = 0;
  binaryType = 'blob';
  sent = [];

  constructor(url) {
    this.url = url;
    ScriptedSocket.opened.push(this);
  }

  send(data) {
    this.sent.push(JSON.parse(data));
  }

  close() {
    this.readyState = 3;
  }

  open() {
    this.readyState = ScriptedSocket.OPEN;
    this.onopen();
  }

  deliver(data) {
    this.onmessage({ data });
  }

  drop() {
    this.readyState = 3;
    this.onclose({ reason: '', code: 1006 });
  }
}

// The page's timers, run by hand.
let timeouts;
globalThis.WebSocket = ScriptedSocket;
globalThis.setInterval = () => 0;
globalThis.setTimeout = (run, delay) => timeouts.push({ run, delay });

class RecordingView {
  shown = [];
  failures = 0; // how many of the next calls throw

  #record(...line) {
    this.shown.push(line);
    if (this.failures > 0) {
      this.failures -= 1;
      throw new Error(`view failed on ${line.join(' ')}`);
    }
  }

  notice(text) { this.#record('notice', text); }
  state(state) { this.#record('state', state); }
  sending(clientId, text) { this.#record('sending', text); }
  event(name, payload) { this.#record(name, payload.error ?? payload.text ?? payload.channelId ?? ''); }

  take(kind) {
    const taken = this.shown.filter(([name]) => kind === undefined || name === kind);
    this.shown = [];
    return taken;
  }
}

const frames = {
  ready: '{"type":"ready","chatEncryption":"cloud"}',
  history: '{"type":"history","channelId":"lobby","messages":[]}',
  msg: (text) => JSON.stringify({ type: 'msg', channelId: 'lobby', clientId: 'c', text, name: 'Kai' }),
};

function joined() {
  const view = new RecordingView();
  const host = new ChatHost(chat, { url: 'ws://test/', token: 'Aiko', channel: 'lobby' }, view);
  host.start();
  const socket = ScriptedSocket.opened.at(-1);
  socket.open();
  socket.deliver(frames.ready);
  socket.deliver(frames.history);
  view.take();
  return { host, view, socket };
}

beforeEach(() => {
  timeouts = [];
});

test('a refused line gets no "sending" line, and says why', () => {
  const { host, view, socket } = joined();
  const refused = [
    ['   ', 'error'],
    ['x'.repeat(2001), 'error'],
    ['/help', 'error'],
    ['a\uD800b', 'error'],
  ];
  for (const [line, kind] of refused) {
    assert.equal(host.submit(line), false, line);
    const shown = view.take();
    assert.deepEqual(shown.map(([name]) => name), [kind], line);
  }
  for (let n = 1; n <= 32; ++n) assert.equal(host.submit(`message ${n}`), true);
  assert.equal(view.take('sending').length, 32);
  assert.equal(host.submit('one too many'), false);
  assert.deepEqual(view.take().map(([name]) => name), ['error']);

  socket.drop();
  view.take();
  assert.equal(host.submit('while reconnecting'), false);
  assert.deepEqual(view.take(), [['error', 'Join a chat before sending.']]);
});

test('a binary frame reaches the library as bytes', () => {
  const { view, socket } = joined();
  assert.equal(socket.binaryType, 'arraybuffer');
  socket.deliver(new TextEncoder().encode(frames.msg('in bytes')).buffer);
  assert.deepEqual(view.take(), [['message', 'in bytes']]);
  socket.deliver(Uint8Array.of(0x7b, 0xff).buffer);
  assert.deepEqual(view.take(), [['error', 'Invalid Ezu frame.']]);
});

// A view that throws loses no event that it was not handed, and a close
// always ends in disconnected() and a planned reconnect.
test('a view that throws while a connection closes', () => {
  for (const failures of [1, 2]) {
    const { host, view, socket } = joined();
    assert.equal(host.submit('/join other'), true);
    view.take();
    view.failures = failures;
    // The history raises "state" then "history"; the view fails on the first.
    assert.throws(() => socket.deliver(frames.history.replace('lobby', 'other')), /view failed on state 4/);
    if (failures === 2) assert.throws(() => socket.drop(), /view failed on history other/);
    else socket.drop();
    assert.deepEqual(view.take(), [['state', 4], ['history', 'other'], ['notice', 'closed: code 1006'],
      ['notice', 'reconnecting in 500 ms'], ['state', 0], ['disconnected', '']], `failures=${failures}`);
    assert.deepEqual(timeouts.map(({ delay }) => delay), [500]);
    timeouts[0].run();
    assert.notEqual(ScriptedSocket.opened.at(-1), socket);
    timeouts = [];
  }
});
