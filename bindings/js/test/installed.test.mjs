// The package as a game gets it: packed, installed from the tarball into a new
// folder and imported by its name, under Node.js with its WebSocket
// (--experimental-websocket on Node.js 20), against the local chat service.
// A token comes from pairing over fetch; the README's example runs and
// closes; examples/session_host.mjs delivers, and fails as it says it does.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { Program, announced } from '../../../tests/browser/processes.mjs';

const source = fileURLToPath(new URL('..', import.meta.url));
const built = process.env.EZU_JS_DIR;
const service = process.env.EZU_SERVICE;
if (!built || !service) throw new Error('EZU_JS_DIR and EZU_SERVICE must be set');

const runLimitMs = 60000;
let work;
let project;
let chat;
let chatUrl;
let token;

const run = promisify(execFile);

// Runs command; resolves to its exit code and output whatever the code.
function outcome(command, args, options) {
  return run(command, args, { timeout: runLimitMs, ...options })
    .then(({ stdout, stderr }) => ({ code: 0, stdout, stderr }))
    .catch(({ code, stdout, stderr }) => ({ code, stdout, stderr }));
}

// The package's files as the release packs them: the default build.
async function pack() {
  const staged = path.join(work, 'package');
  await mkdir(staged);
  for (const file of ['package.json', 'README.md', 'ezu.d.ts']) await copyFile(path.join(source, file), path.join(staged, file));
  for (const file of ['ezu.mjs', 'ezu_chat.mjs', 'ezu_chat.wasm']) await copyFile(path.join(built, file), path.join(staged, file));
  const { stdout } = await run('npm', ['pack', '--pack-destination', work, '--cache', path.join(work, 'cache')], { cwd: staged });
  return path.join(work, stdout.trim().split('\n').at(-1));
}

before(async () => {
  work = await mkdtemp(path.join(os.tmpdir(), 'ezu-installed-'));
  const tarball = await pack();
  project = path.join(work, 'game');
  await mkdir(project);
  await writeFile(path.join(project, 'package.json'), '{"name": "game", "private": true, "type": "module"}');
  await run('npm', ['install', '--offline', '--no-audit', '--no-fund', '--no-package-lock',
    '--cache', path.join(work, 'cache'), tarball], { cwd: project });
  await copyFile(path.join(source, 'examples', 'session_host.mjs'), path.join(project, 'session_host.mjs'));
  chat = new Program('service', '/usr/bin/python3', [service, '--reject-word', 'forbidden']);
  chatUrl = await announced(chat, 'chat');
  token = await paired(await announced(chat, 'pairing'));
});

// A token for the player Aiko from the pairing service at url, through the
// installed package. The service names a player by the token when it does
// not know it, so only a paired token stays out of the service's frames.
async function paired(url) {
  const script = `import { loadEzuChat, pair } from 'ezu-chat';
console.log(await pair(await loadEzuChat(), { url: ${JSON.stringify(url)}, name: 'Aiko', channelId: 'lobby' }));`;
  await writeFile(path.join(project, 'pair.mjs'), script);
  const { code, stdout, stderr } = await outcome(process.execPath, ['pair.mjs'], { cwd: project });
  if (code !== 0) throw new Error(`pairing failed: ${stderr}`);
  return stdout.trim();
}

after(async () => {
  await chat?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

const node = (script, args, env = {}) => outcome(process.execPath,
  ['--experimental-websocket', '--no-warnings', script, ...args], { cwd: project, env: { ...process.env, ...env } });

// The README's first example, with the service's URL and a token of its own.
test('the README example chats with the service and closes', async () => {
  const readme = await readFile(path.join(source, 'README.md'), 'utf8');
  const example = /```js\n([\s\S]*?)```/.exec(readme)[1]
    .replace(/^const url = .*$/m, `const url = ${JSON.stringify(chatUrl)};`)
    .replace(/^const token = .*$/m, `const token = ${JSON.stringify(token)};`);
  assert.ok(example.includes(chatUrl) && example.includes(token), 'the example sets url and token');
  await writeFile(path.join(project, 'readme_example.mjs'), example);
  const { code, stdout, stderr } = await node('readme_example.mjs', []);
  assert.equal(code, 0, stderr);
  // It ends by itself: nothing is left running once the session has closed.
  assert.equal(stdout.trim().split('\n').at(-1), 'closed: closed', stdout);
});

test('the console host sends its text, prints every event, and exits 0 once it is delivered and closed', async () => {
  const { code, stdout, stderr } = await node('session_host.mjs', [chatUrl, 'lobby', 'hello from the host'],
    { EZU_CHAT_TOKEN: token });
  assert.equal(code, 0, stderr);
  const names = stdout.trim().split('\n').map((line) => line.split(' ')[0]);
  for (const name of ['connecting', 'connected', 'ready', 'history', 'delivered']) assert.ok(names.includes(name), name);
  assert.equal(names.at(-1), 'closed');
  assert.ok(!names.includes('send') && !names.includes('close'), names.join());
  assert.ok(!stdout.includes(token), 'the token is printed');
  assert.match(stdout, /^ready .*"name":"Aiko"/m);
  assert.match(stdout, /^delivered .*"message-accepted"/m);
});

test('the console host fails with a message and a code', async () => {
  const cases = [
    ['rejected text', [chatUrl, 'lobby', 'a forbidden word'], token, 1, /TEXT was rejected/],
    ['refused text', [chatUrl, 'lobby', '/help'], token, 1, /refused TEXT/],
    ['bad URL', ['chat.example.com', 'lobby', 'hi'], token, 2, /url must be a ws:\/\/ or wss:\/\/ URL/],
    ['no token', [chatUrl, 'lobby', 'hi'], '', 2, /EZU_CHAT_TOKEN is not set/],
    ['no text', [chatUrl, 'lobby'], token, 2, /usage:/],
  ];
  for (const [what, args, playerToken, expected, message] of cases) {
    const { code, stderr } = await node('session_host.mjs', args, { EZU_CHAT_TOKEN: playerToken });
    assert.equal(code, expected, `${what}: ${stderr}`);
    assert.match(stderr, message, what);
  }
});

test('the console host exits 1 when whether its text arrived is unknown', async () => {
  const from = chat.lineCount;
  chat.write('set drop-receipts on');
  await chat.next((line) => (line === 'ok set drop-receipts on' ? line : undefined), '"ok" line', from);
  try {
    const { code, stderr } = await node('session_host.mjs', [chatUrl, 'lobby', 'into the void'], { EZU_CHAT_TOKEN: token });
    assert.equal(code, 1, stderr);
    assert.match(stderr, /whether TEXT arrived is unknown/);
  } finally {
    chat.write('set drop-receipts off');
  }
});
