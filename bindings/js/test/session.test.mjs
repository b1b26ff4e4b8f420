// The session with a scripted WebSocket and the timers run by hand: the
// back-off and what ends or restarts a connection, the rejoin, pause and
// close, what is passed on, and listeners and iterators that misbehave.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, mock, test } from 'node:test';

import { Session, loadEzuChat, sessionDefaults } from './support.mjs';

const chat = await loadEzuChat();
const token = 'secret-token-of-Aiko';

class ScriptedSocket {
  static made = [];
  binaryType = 'blob';
  sent = [];
  closeCalls = 0;
  closesAtOnce = true; // a close() the service answers at once

  constructor(url) {
    if (url.includes('refused-by-constructor')) throw new SyntaxError('this socket refuses the URL');
    this.url = url;
    ScriptedSocket.made.push(this);
  }

  send(frame) {
    this.sent.push(JSON.parse(frame));
  }

  close() {
    this.closeCalls += 1;
    if (this.closesAtOnce) this.end(true, 1000);
  }

  open() {
    this.onopen?.({});
  }

  deliver(frame) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  end(wasClean = false, code = 1006) {
    this.onclose?.({ wasClean, code, reason: '' });
  }
}

// The ws package's socket adds ping() and its 'pong' event.
class PingingSocket extends ScriptedSocket {
  pings = 0;
  #pong = () => {};
  answersPings = true;

  ping() {
    this.pings += 1;
    if (this.answersPings) this.#pong();
  }

  on(name, listener) {
    if (name === 'pong') this.#pong = listener;
  }
}

const frames = {
  ready: { type: 'ready', chatEncryption: 'cloud', name: 'Aiko' },
  history: (channelId = 'lobby') => ({ type: 'history', channelId, messages: [] }),
  accepted: (clientId) => ({ type: 'message-accepted', channelId: 'lobby', clientId }),
};

let listenerErrors;

beforeEach(() => {
  ScriptedSocket.made = [];
  listenerErrors = [];
  mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'] });
});

afterEach(() => mock.timers.reset());

// Moves the clock by ms. In steps of the session's tick: the mocked Date
// jumps to the end of each mock.timers.tick() before its timers run.
function advance(ms) {
  for (let moved = 0; moved < ms; moved += sessionDefaults.tickMs) mock.timers.tick(Math.min(sessionDefaults.tickMs, ms - moved));
}

// A started session whose events are recorded. random 1 makes every wait the
// top of its range.
function started(options = {}) {
  const events = [];
  const session = new Session(chat, {
    url: 'ws://chat.test/', token, channel: 'lobby', WebSocket: ScriptedSocket,
    now: () => Date.now(), random: () => 1, onListenerError: (error) => listenerErrors.push(error.message),
    ...options,
  });
  session.on('*', (event) => events.push(event));
  session.start();
  const socket = () => ScriptedSocket.made.at(-1);
  // The events since the last take, as names, or as [name, data] for those named.
  const take = (...withData) => events.splice(0).map(({ name, data }) => (withData.includes(name) ? [name, data] : name));
  return { session, events, socket, take };
}

function joined(options) {
  const run = started(options);
  run.socket().open();
  run.socket().deliver(frames.ready);
  run.socket().deliver(frames.history());
  run.take();
  return run;
}

const delays = (events) => events.filter(({ name }) => name === 'reconnecting').map(({ data }) => data.delayMs);

test('the waits between attempts double from the minimum to the maximum, and a connection ready for 10 s resets them', () => {
  const { socket, events } = started({ backoffMinMs: 100, backoffMaxMs: 1000 });
  for (let n = 0; n < 6; ++n) {
    socket().end(); // refused before opening
    advance(delays(events).at(-1));
  }
  assert.deepEqual(delays(events), [100, 200, 400, 800, 1000, 1000]);
  assert.deepEqual(events.filter(({ name }) => name === 'connecting').map(({ data }) => data.attempt), [1, 2, 3, 4, 5, 6, 7]);

  // Ready, but for less than 10 s: the waits go on growing; the attempts
  // count again from 1.
  events.length = 0;
  socket().open();
  socket().deliver(frames.ready);
  advance(9999);
  socket().end();
  advance(1000);
  socket().open();
  socket().deliver(frames.ready);
  advance(10000);
  socket().end();
  assert.deepEqual(delays(events), [1000, 100]);
  assert.deepEqual(events.filter(({ name }) => name === 'connecting').map(({ data }) => data.attempt), [1]);
});

test('each wait is drawn from the upper half of its range', () => {
  for (const [random, expected] of [[0, [250, 500]], [0.5, [375, 750]], [1, [500, 1000]]]) {
    const { session, socket, events } = started({ random: () => random });
    socket().end();
    advance(delays(events)[0]);
    socket().end();
    assert.deepEqual(delays(events), expected, `random ${random}`);
    session.close();
  }
});

test('the defaults are the native session\'s', () => {
  assert.deepEqual({ ...sessionDefaults }, {
    backoffMinMs: 500, backoffMaxMs: 30000, stableAfterMs: 10000, pingIntervalMs: 15000, deadAfterMs: 30000,
    openTimeoutMs: 10000, closeTimeoutMs: 2000, tickMs: 50, bufferSize: 1024,
  });
});

test('why a connection ended: the reason of "reconnecting"', () => {
  const cases = [
    ['refused before opening', ({ socket }) => socket().end(), 'unreachable'],
    ['not open within the bound', () => advance(sessionDefaults.openTimeoutMs), 'timeout'],
    ['broken once open', ({ socket }) => { socket().open(); socket().end(false, 1006); }, 'lost'],
    ['closed by the service', ({ socket }) => { socket().open(); socket().end(true, 1001); }, 'service-closed'],
    ['not ready in time', ({ socket }) => { socket().open(); advance(10000); }, 'library'],
  ];
  for (const [what, act, reason] of cases) {
    const run = started();
    act(run);
    const reconnecting = run.events.filter(({ name }) => name === 'reconnecting');
    assert.equal(reconnecting.length, 1, what);
    assert.equal(reconnecting[0].data.reason, reason, what);
    assert.equal(typeof reconnecting[0].data.message, 'string', what);
    advance(reconnecting[0].data.delayMs);
    assert.equal(run.take().at(-1), 'connecting', what);
    run.session.close();
  }
});

test('after a reconnect the channel is joined again, and a lost message is reported before "disconnected"', () => {
  const { session, socket, take } = joined();
  const first = socket();
  const id = session.send('lost in transit');
  first.end();
  assert.deepEqual(take(), ['delivery-unknown', 'state', 'disconnected', 'reconnecting']);
  advance(500);
  assert.notEqual(socket(), first);
  socket().open();
  socket().deliver(frames.ready);
  assert.deepEqual(socket().sent.map(({ type, channelId }) => [type, channelId]), [['auth', undefined], ['open', 'lobby']]);
  assert.equal(socket().sent[0].gameToken, token);
  assert.ok(id);
});

test('a join that is refused is asked for again after a wait, on the same connection', () => {
  const { session, socket, take } = joined();
  assert.equal(session.join('busy'), true);
  socket().deliver({ type: 'error', channelId: 'busy', error: 'Too many channels are in use.' });
  assert.deepEqual(take('rejoining'), ['state', 'state', ['rejoining', { channelId: 'busy', delayMs: 500 }], 'error']);
  advance(500);
  assert.deepEqual(socket().sent.at(-1), { type: 'open', channelId: 'busy' });
  socket().deliver(frames.history('busy'));
  assert.equal(session.channel, 'busy');
});

test('send returns the message id, a new UUID unless given, and null when refused', () => {
  const { session, socket, take } = joined();
  const id = session.send('hello');
  assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.notEqual(session.send('hello again'), id);
  assert.equal(session.send('mine', '00000000-0000-0000-0000-000000000001'), '00000000-0000-0000-0000-000000000001');
  assert.equal(socket().sent.at(-3).clientId, id);
  socket().deliver(frames.accepted(id));
  assert.deepEqual(take('delivered'), [['delivered', { type: 'message-accepted', channelId: 'lobby', clientId: id }]]);
  assert.equal(session.send('   '), null);
  assert.deepEqual(take(), ['error']);
});

test('"send" and "close" are not passed on, and no event holds the token', () => {
  const { session, socket, events } = started({ channel: 'lobby' });
  socket().open();
  socket().deliver(frames.ready);
  socket().deliver(frames.history());
  session.send('hi');
  socket().end();
  advance(500);
  socket().open();
  advance(10000); // not ready in time: the library asks for a close
  session.close();
  const names = new Set(events.map(({ name }) => name));
  assert.ok(!names.has('send') && !names.has('close'), [...names].join());
  assert.ok(names.has('history') && names.has('closed'));
  for (const { payload } of events) assert.ok(!payload.includes(token), payload);
});

test('a token refused by the library or the service ends reconnecting; a fresh one and resume() start again', () => {
  const refusals = [
    ['by the library', '', () => {}],
    ['by the service', 'revoked', (socket) => socket.deliver({ type: 'error', error: 'Token revoked.' })],
  ];
  for (const [what, refused, answer] of refusals) {
    const { session, socket, take } = started({ token: refused });
    socket().open();
    answer(socket());
    const events = take('closed');
    assert.deepEqual(events.at(-1)[0], 'closed', what);
    assert.equal(events.at(-1)[1].reason, 'token-refused', what);
    assert.ok(!events.includes('reconnecting'), what);
    advance(60000);
    assert.deepEqual(take(), [], what);

    session.setToken('fresh');
    session.resume();
    socket().open();
    assert.deepEqual(socket().sent[0], { type: 'auth', gameToken: 'fresh' }, what);
    session.close();
  }
});

test('a service without cloud chat ends the session', () => {
  const { socket, take } = started();
  socket().open();
  socket().deliver({ type: 'ready', chatEncryption: 'end-to-end' });
  const events = take('closed');
  assert.deepEqual(events.at(-1), ['closed', {
    reason: 'encryption', message: 'This native SDK requires explicit cloud chat. It never falls back from encryption.',
  }]);
  assert.equal(ScriptedSocket.made.length, 1);
  advance(60000);
  assert.equal(ScriptedSocket.made.length, 1);
});

test('a socket that can ping finds a half-open connection within the dead-connection timeout', () => {
  const { socket, take } = joined({ WebSocket: PingingSocket });
  advance(60000);
  assert.equal(socket().pings, 4);
  assert.deepEqual(take(), []);
  socket().answersPings = false; // heard last at 60 s, the fourth ping's pong
  advance(sessionDefaults.deadAfterMs - sessionDefaults.tickMs);
  assert.deepEqual(take(), []);
  advance(sessionDefaults.tickMs);
  assert.equal(take('reconnecting').at(-1)[1].reason, 'dead');
});

test('pause closes the connection and reconnects no more; resume connects again', () => {
  const { session, socket, take } = joined();
  session.pause();
  assert.deepEqual(take(), ['state', 'disconnected', 'paused']);
  advance(120000);
  assert.deepEqual(take(), []);
  assert.equal(ScriptedSocket.made.length, 1);
  session.resume();
  assert.deepEqual(take('connecting'), [['connecting', { url: 'ws://chat.test/', attempt: 1 }]]);
  socket().open();
  socket().deliver(frames.ready);
  assert.deepEqual(socket().sent.at(-1), { type: 'open', channelId: 'lobby' });
});

test('close is bounded, ends with "closed", and leaves nothing to run', async () => {
  for (const answers of [true, false]) {
    const { session, socket, take } = joined();
    socket().closesAtOnce = answers;
    let resolved = false;
    const closing = session.close().then(() => { resolved = true; });
    if (!answers) {
      advance(sessionDefaults.closeTimeoutMs - 1);
      await Promise.resolve();
      assert.equal(resolved, false);
      advance(1);
    }
    await closing;
    assert.deepEqual(take('closed'), ['state', 'disconnected',
      ['closed', { reason: 'closed', message: 'the game closed the session' }]]);
    socket().end(); // a late close event of the socket
    advance(600000);
    assert.deepEqual(take(), []);
    assert.equal(ScriptedSocket.made.length, 1);
    await session.close();
    assert.throws(() => session.send('after'), /closed/);
    ScriptedSocket.made = [];
  }
});

test('a bad URL throws a TypeError that says so', () => {
  for (const url of ['', 'chat.test', 'http://chat.test/', 'ws://', undefined]) {
    assert.throws(() => new Session(chat, { url, token, WebSocket: ScriptedSocket }),
      (error) => error instanceof TypeError && /url must be a ws:\/\/ or wss:\/\/ URL/.test(error.message), String(url));
  }
  const { take } = started({ url: 'ws://refused-by-constructor/' });
  assert.equal(take('reconnecting')[1][1].reason, 'unreachable');
});

test('a listener that throws is reported, and the next listener and the next event still run', () => {
  const { session, socket } = started();
  const seen = [];
  session.on('state', (event) => {
    throw new Error(`listener failed on state ${event.data.state}`);
  });
  session.on('state', (event) => seen.push(event.data.state));
  socket().open();
  socket().deliver(frames.ready);
  assert.deepEqual(seen, [1, 2, 3]);
  assert.deepEqual(listenerErrors, [1, 2, 3].map((state) => `listener failed on state ${state}`));
});

test('an iterator ends after "closed", and one that lags gets "dropped" with the count', async () => {
  const { session, socket } = started({ bufferSize: 3 });
  const iterator = session.events();
  socket().open(); // "connected", "state" 1
  socket().deliver(frames.ready); // "state" 2, "ready", "state" 3
  await session.close();
  const names = [];
  for await (const { name, data } of iterator) names.push(name === 'dropped' ? `dropped ${data.count}` : name);
  assert.deepEqual(names, ['dropped 5', 'state', 'disconnected', 'closed']);

  const late = session.events();
  assert.deepEqual(await late.next(), { value: undefined, done: true });
});
