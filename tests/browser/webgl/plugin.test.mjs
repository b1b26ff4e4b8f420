// The Unity package's WebGL plugin in Debian's Chromium, linked into a small
// program (plugin_driver.c) as Unity links it into a player. Its WebSocket,
// on the local chat service with the terminal client ezu-chat as the other
// player: frames both ways with their bytes unchanged, a dropped connection
// and a new one, the close handshake, an abort, and an opening that fails. Its
// fetch: an answer's status and text, and a request that gets no answer.
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium } from '../chromium.mjs';
import { LineLog, Program, announced, setting } from '../processes.mjs';

const driverDir = setting('EZU_DRIVER_DIR');
const service = setting('EZU_SERVICE');
const nativeChat = setting('EZU_NATIVE_CHAT');
const pageServer = path.join(setting('EZU_SOURCE_DIR'), 'examples', 'browser', 'serve.py');

const programs = [];
const driver = new LineLog('socket driver');
const pageErrors = [];
let browser;
let page;
let serviceProcess;
let terminal;
let chatUrl;
let pageUrl;
// The connection the tests below carry on with.
let current;

function start(label, command, args) {
  const program = new Program(label, command, args);
  programs.push(program);
  return program;
}

// A loopback port that nothing listens on: one the system handed out and took back.
function closedPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer().once('error', reject).listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The driver's calls, as a player's C# would make them.
const call = (name, returns, types, args) =>
  page.evaluate(([n, r, t, a]) => Module.ccall(n, r, t, a), [name, returns, types, args]);
const open = (url) => call('driver_open', 'number', ['string'], [url]);
const send = (socket, frame) => call('driver_send', null, ['number', 'string'], [socket, JSON.stringify(frame)]);
const close = (socket) => call('driver_close', null, ['number'], [socket]);
const abort = (socket) => call('driver_abort', null, ['number'], [socket]);
const post = (url, body) => call('driver_post', 'number', ['string', 'string'], [url, body]);

// The callbacks' lines: "opened ID", "frame ID LENGTH TEXT", "ended ID CODE
// REASON", "answered ID STATUS TEXT".
const opened = (socket) => driver.next((line) => (line === `opened ${socket}` ? true : undefined), `opening of ${socket}`);

// The first line "WORD ID NUMBER TEXT" (from index from on) that accept takes, as { number, text }.
function numbered(word, id, description, accept = () => true, from = 0) {
  const prefix = `${word} ${id} `;
  return driver.next((line) => {
    if (!line.startsWith(prefix)) return undefined;
    const [number, ...text] = line.slice(prefix.length).split(' ');
    const found = { number: Number(number), text: text.join(' ') };
    return accept(found) ? found : undefined;
  }, description, from).then(({ found }) => found);
}

// A frame of the given type that test takes: its length as the plugin gave it, its text and the frame.
async function frame(socket, type, test = () => true, from = 0) {
  const isIt = ({ text }) => {
    const parsed = JSON.parse(text);
    return parsed.type === type && test(parsed);
  };
  const { number, text } = await numbered('frame', socket, `"${type}" frame on ${socket}`, isIt, from);
  return { length: number, text, frame: JSON.parse(text) };
}

async function ended(socket) {
  const { number, text } = await numbered('ended', socket, `end of ${socket}`);
  return { code: number, reason: text };
}

// ezu-chat --json prints one object per line.
function terminalEvent(name, test = () => true, from = 0) {
  return terminal.next((line) => {
    const parsed = JSON.parse(line);
    return parsed.event === name && test(parsed.payload ?? {}) ? parsed : undefined;
  }, `"${name}" event`, from).then(({ found }) => found);
}

// A connection authenticated as Aiko with lobby open, and the history it got.
async function joined() {
  const socket = await open(chatUrl);
  await opened(socket);
  await send(socket, { type: 'auth', gameToken: 'Aiko' });
  await frame(socket, 'ready', (ready) => ready.name === 'Aiko');
  await send(socket, { type: 'open', channelId: 'lobby' });
  const { frame: history } = await frame(socket, 'history');
  return { socket, history };
}

before(async () => {
  serviceProcess = start('service', '/usr/bin/python3', [service, '--history', '20']);
  chatUrl = await announced(serviceProcess, 'chat');
  const server = start('page server', '/usr/bin/python3', [pageServer, driverDir]);
  pageUrl = await announced(server, 'page');
  terminal = start('ezu-chat', nativeChat, ['--url', chatUrl, '--token', 'Kai', '--channel', 'lobby', '--json',
    '--queue', '--backoff-min-ms', '200', '--backoff-max-ms', '2000']);
  await terminalEvent('history');

  browser = await launchChromium();
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'log') driver.add(message.text());
    else process.stderr.write(`[page] ${message.type()}: ${message.text()}\n`);
  });
  await page.goto(pageUrl);
  await driver.next((line) => (line === 'ready' ? true : undefined), '"ready" line');
});

after(async () => {
  await browser?.close();
  await Promise.all(programs.map((program) => program.stop(program === terminal ? '/quit' : undefined)));
});

// Each text is sent by the page and relayed to the terminal, then sent by the
// terminal and received by the page: the byte count the plugin hands over is
// the frame's UTF-8 length, multi-byte characters and long frames included.
// (The library takes texts of up to 2000 characters.)
const texts = ['hello', 'grüße, 世界 🎮', 'é'.repeat(1990)];

async function chatsBothWays(socket, tag) {
  for (const [index, text] of texts.entries()) {
    const from = terminal.lineCount;
    const clientId = `${tag}-${index}`;
    await send(socket, { type: 'msg', channelId: 'lobby', clientId, text });
    await frame(socket, 'message-accepted', (receipt) => receipt.clientId === clientId);
    const relayed = await terminalEvent('message', (message) => message.text === text, from);
    assert.equal(relayed.payload.name, 'Aiko');

    const back = driver.lineCount;
    terminal.write(`${tag} ${text}`);
    const received = await frame(socket, 'msg', (message) => message.text === `${tag} ${text}`, back);
    assert.equal(received.length, Buffer.byteLength(received.text));
  }
}

test('frames go both ways with their bytes unchanged', async () => {
  const { socket } = await joined();
  await terminalEvent('enter', (payload) => payload.name === 'Aiko');
  await chatsBothWays(socket, 'first');
  current = socket;
});

test('a dropped connection ends with no close frame, and a new one chats again', async () => {
  const first = current;
  const from = terminal.lineCount;
  serviceProcess.write('drop-all');
  await announced(serviceProcess, 'ok');
  assert.equal((await ended(first)).code, 1006);

  const { socket, history } = await joined();
  assert.notEqual(socket, first);
  // The terminal was dropped too: it chats again once it has reconnected.
  await terminalEvent('history', () => true, from);
  assert.ok(history.messages.some((message) => message.text === texts[1]), 'the history holds the first connection\'s message');
  await chatsBothWays(socket, 'again');
  current = socket;
});

test('closing completes the handshake, and the service sees the player leave', async () => {
  const from = terminal.lineCount;
  await close(current);
  assert.deepEqual(await ended(current), { code: 1000, reason: '' });
  await terminalEvent('exit', (payload) => payload.name === 'Aiko', from);
});

test('an aborted connection is never heard of again', async () => {
  const { socket: aborted } = await joined();
  const from = terminal.lineCount;
  await abort(aborted);
  const afterAbort = driver.lineCount;
  await terminalEvent('exit', (payload) => payload.name === 'Aiko', from);
  // A later connection's whole life, its end included, passes with no word of the aborted one.
  const { socket } = await joined();
  await close(socket);
  await ended(socket);
  assert.deepEqual(driver.linesFrom(afterAbort).filter((line) => line.split(' ')[1] === String(aborted)), []);
});

test('an opening that fails ends before it opens', async () => {
  const from = driver.lineCount;
  const socket = await open(`ws://127.0.0.1:${await closedPort()}/`);
  assert.equal((await ended(socket)).code, 1006);
  assert.ok(!driver.linesFrom(from).includes(`opened ${socket}`));
  assert.deepEqual(pageErrors, []);
});

// The driver prints an answer's text on one line.
async function answered(request) {
  const { number, text } = await numbered('answered', request, `answer to ${request}`);
  return { status: number, text };
}

// The page's own server, the one origin the page may post to without the
// service allowing it, answers POST with 501 and an HTML page.
test('a POST gets the status and the text of its answer', async () => {
  const { status, text } = await answered(await post(`${pageUrl}pair`, '{"name":"Aiko"}'));
  assert.equal(status, 501);
  assert.match(text, /Unsupported method \('POST'\)/);
});

test('a POST that gets no answer says so with status 0', async () => {
  const { status, text } = await answered(await post(`http://127.0.0.1:${await closedPort()}/pair`, '{}'));
  assert.equal(status, 0);
  assert.notEqual(text, '');
});
