// The browser chat page in Debian's Chromium and the terminal client ezu-chat,
// both on the local chat service: messages both ways, history, a dropped
// connection and the reconnect, a hidden page that lets go of its connection
// and takes it up again. Ends with a screenshot of the page.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium } from './chromium.mjs';
import { Program, announced, setting, waitLimitMs } from './processes.mjs';

const pageDir = setting('EZU_PAGE_DIR');
const service = setting('EZU_SERVICE');
const nativeChat = setting('EZU_NATIVE_CHAT');
const screenshot = setting('EZU_SCREENSHOT');

const programs = [];
let browser;
let page;
let terminal;
let serviceProcess;
const pageErrors = [];

function start(label, command, args) {
  const program = new Program(label, command, args);
  programs.push(program);
  return program;
}

// ezu-chat --json prints one object per line; returns the first (from index
// from on) that satisfies predicate.
function terminalLine(predicate, description, from = 0) {
  return terminal.next((line) => {
    const parsed = JSON.parse(line);
    return predicate(parsed) ? parsed : undefined;
  }, description, from);
}

const terminalEvent = (name, test = () => true, from = 0) =>
  terminalLine((line) => line.event === name && test(line.payload ?? {}), `"${name}" event`, from);

async function terminalSays(text) {
  const from = terminal.lineCount;
  terminal.write(text);
  const { found: sending } = await terminalLine((line) => line.host === 'sending' && line.text === text,
    'sending notice', from);
  await terminalEvent('delivered', (payload) => payload.clientId === sending.clientId, from);
}

async function pageSays(text) {
  await page.fill('#text', text);
  await page.press('#text', 'Enter');
  await page.locator('#log li.mine.delivered', { hasText: text }).waitFor({ timeout: waitLimitMs });
}

const pageShows = (text) => page.locator('#log li.message', { hasText: text }).waitFor({ timeout: waitLimitMs });
const pageState = (state) =>
  page.waitForFunction((s) => document.getElementById('status').textContent === s, state, { timeout: waitLimitMs });

before(async () => {
  serviceProcess = start('service', '/usr/bin/python3', [service, '--history', '20']);
  const chatUrl = await announced(serviceProcess, 'chat');
  const server = start('page server', '/usr/bin/python3', [path.join(pageDir, 'serve.py'), pageDir]);
  const pageUrl = await announced(server, 'page');

  terminal = start('ezu-chat', nativeChat, ['--url', chatUrl, '--token', 'Kai', '--channel', 'lobby', '--json',
    '--queue', '--backoff-min-ms', '200', '--backoff-max-ms', '2000']);
  await terminalEvent('history');
  await terminalSays('before you came');

  browser = await launchChromium();
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => process.stderr.write(`[page] ${message.type()}: ${message.text()}\n`));
  const params = new URLSearchParams({
    url: chatUrl, token: 'Aiko', channel: 'lobby', backoff_min_ms: '200', backoff_max_ms: '2000',
  });
  await page.goto(`${pageUrl}?${params}`);
});

after(async () => {
  await browser?.close();
  await Promise.all(programs.map((program) => program.stop(program === terminal ? '/quit' : undefined)));
});

test('the page joins and shows the channel history', async () => {
  await pageState('joined');
  await page.locator('#log li.notice', { hasText: 'history of lobby: 1 message' }).waitFor({ timeout: waitLimitMs });
  assert.deepEqual(await page.locator('#log li.message').allTextContents(), ['Kai: before you came']);
  await terminalEvent('enter', (payload) => payload.name === 'Aiko');
});

test('messages go both ways, non-ASCII text unchanged', async () => {
  for (const text of ['hi from the browser', 'grüße, 世界 🎮']) {
    const from = terminal.lineCount;
    await pageSays(text);
    const { found } = await terminalEvent('message', (payload) => payload.text === text, from);
    assert.equal(found.payload.name, 'Aiko');
  }
  await terminalSays('welcome, Aiko');
  await pageShows('Kai: welcome, Aiko');
});

test('after every connection is dropped both reconnect and chat again', async () => {
  const histories = await page.locator('#log li.notice', { hasText: 'history of lobby' }).count();
  const from = terminal.lineCount;
  serviceProcess.write('drop-all');
  await announced(serviceProcess, 'ok');

  await page.locator('#log li.notice', { hasText: 'reconnecting in' }).first().waitFor({ timeout: waitLimitMs });
  await page.waitForFunction(
    (count) => [...document.querySelectorAll('#log li.notice')]
      .filter((item) => item.textContent.startsWith('history of lobby')).length > count,
    histories, { timeout: waitLimitMs });
  await pageState('joined');
  await terminalLine((line) => line.host === 'reconnecting', 'reconnecting notice', from);
  await terminalEvent('history', () => true, from);

  const back = terminal.lineCount;
  await pageSays('back again');
  await terminalEvent('message', (payload) => payload.text === 'back again', back);
  await terminalSays('me too');
  await pageShows('Kai: me too');
});

// The page as the browser hides and shows it (headless Chromium keeps a page
// visible, so the test says it is hidden as the browser would).
const setHidden = (hidden) => page.evaluate((value) => {
  Object.defineProperty(document, 'hidden', { value, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

test('a hidden page lets go of its connection and takes it up again when shown', async () => {
  const from = terminal.lineCount;
  await setHidden(true);
  await page.locator('#log li.notice', { hasText: 'paused' }).waitFor({ timeout: waitLimitMs });
  await pageState('disconnected');
  await terminalEvent('exit', (payload) => payload.name === 'Aiko', from);

  await setHidden(false);
  await pageState('joined');
  await terminalEvent('enter', (payload) => payload.name === 'Aiko', from);
  const back = terminal.lineCount;
  await pageSays('shown again');
  await terminalEvent('message', (payload) => payload.text === 'shown again', back);

  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(pageErrors, []);
  assert.equal(await page.locator('#log li.error').count(), 0);
});
