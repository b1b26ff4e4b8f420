// Run from a project where the release's npm package is installed: imports
// SPECIFIER (an entry of the package's exports map) as a game would, then
// chats through the local chat service at URL over Node.js's WebSocket
// (--experimental-websocket): joins "lobby", sends one message and waits
// until the service has accepted it.
//
// Usage: node --experimental-websocket node_chat.mjs URL SPECIFIER
import { randomUUID } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const [url, specifier] = process.argv.slice(2);
const timeoutMs = 60_000;

const resolved = fileURLToPath(import.meta.resolve(specifier));
console.log(`${specifier}: ${resolved}`);
if (!resolved.includes('/node_modules/ezu-chat/')) throw new Error('not the installed package');
const { loadEzuChat, State } = await import(specifier);

function chat(client) {
  const clientId = randomUUID();
  const seen = [];
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const timer = setInterval(() => call(() => client.tick(Date.now())), 50);
    const fail = (why) => {
      clearInterval(timer);
      socket.close();
      reject(new Error(`${why}; events: ${seen.join(' ')}`));
    };
    function call(action) {
      action();
      for (const { name, payload } of client.poll()) {
        seen.push(name);
        if (name === 'send') socket.send(payload);
        else if (name === 'ready') call(() => client.join('lobby', Date.now()));
        else if (name === 'history') call(() => client.send('hello from the npm package', clientId, Date.now()));
        else if (name === 'delivered' && JSON.parse(payload).clientId === clientId) {
          console.log(`delivered: ${payload}`);
          clearInterval(timer);
          socket.close();
          resolve();
        } else if (name === 'close' || client.state === State.failed) fail('the session failed');
      }
    }
    socket.onopen = () => call(() => client.connected('release-check', Date.now()));
    socket.onmessage = (message) => call(() => client.receive(message.data));
    socket.onerror = () => fail('the WebSocket failed');
  });
}

const deadline = setTimeout(() => {
  console.error(`no delivery within ${timeoutMs} ms`);
  process.exit(1);
}, timeoutMs);
const client = (await loadEzuChat()).createClient();
await chat(client);
client.disconnected();
client.destroy();
clearTimeout(deadline);
