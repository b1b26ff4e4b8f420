// Run from a project where the release's npm package is installed: imports
// SPECIFIER (an entry of the package's exports map) as a game would, then
// chats through the local chat service at URL with the package's session over
// Node.js's WebSocket (--experimental-websocket): joins "lobby", sends one
// message, waits until the service has accepted it, and closes.
//
// Usage: node --experimental-websocket node_chat.mjs URL SPECIFIER
import { fileURLToPath } from 'node:url';

const [url, specifier] = process.argv.slice(2);
const timeoutMs = 60_000;

const resolved = fileURLToPath(import.meta.resolve(specifier));
console.log(`${specifier}: ${resolved}`);
if (!resolved.includes('/node_modules/ezu-chat/')) throw new Error('not the installed package');
const { loadEzuChat, Session } = await import(specifier);

const deadline = setTimeout(() => {
  console.error(`no delivery within ${timeoutMs} ms`);
  process.exit(1);
}, timeoutMs);
const session = new Session(await loadEzuChat(), { url, token: 'release-check', channel: 'lobby' });
const seen = [];
let clientId = null;
session.on('*', ({ name }) => seen.push(name));
session.on('history', () => {
  clientId ??= session.send('hello from the npm package');
});
session.on('delivered', ({ data, payload }) => {
  if (data.clientId !== clientId) return;
  console.log(`delivered: ${payload}`);
  session.close();
});
session.on('closed', ({ data }) => {
  clearTimeout(deadline);
  if (data.reason === 'closed' && seen.includes('delivered')) return;
  console.error(`the session ended before the delivery: ${data.message}; events: ${seen.join(' ')}`);
  process.exitCode = 1;
});
session.start();
