// A console chat host on the installed package: connects, joins CHANNEL, sends
// TEXT once joined, prints every event as a line beginning with its name, and
// leaves once TEXT is delivered. On Node.js 20 the WebSocket needs a flag:
//
//   EZU_CHAT_TOKEN=player-token node --experimental-websocket session_host.mjs URL CHANNEL TEXT
//
// Node.js 22 and later need no flag. Exits 0 once TEXT is delivered and the
// session has closed; 1 when TEXT is rejected, its delivery is unknown, or the
// session ends before; 2 for wrong arguments or a bad URL.
import { loadEzuChat, Session } from 'ezu-chat';

const usage = 'usage: EZU_CHAT_TOKEN=TOKEN node --experimental-websocket session_host.mjs URL CHANNEL TEXT';

function fail(message, code) {
  console.error(`session_host: ${message}`);
  process.exitCode = code;
}

async function main([url, channel, text, ...rest]) {
  const token = process.env.EZU_CHAT_TOKEN;
  if (!url || !channel || !text || rest.length > 0) return fail(usage, 2);
  if (!token) return fail(`EZU_CHAT_TOKEN is not set\n${usage}`, 2);

  let session;
  try {
    session = new Session(await loadEzuChat(), { url, token, channel });
  } catch (error) {
    if (!(error instanceof TypeError)) throw error;
    return fail(error.message, 2);
  }
  let textId = null;
  let outcome = null; // how TEXT fared, once it is known

  // The outcome of TEXT ends the session; nothing else does.
  const settle = (verdict) => {
    outcome ??= verdict;
    session.close();
  };
  session.on('*', ({ name, payload }) => console.log(`${name} ${payload}`));
  session.on('history', () => {
    textId ??= session.send(text);
    if (textId === null) settle({ code: 1, message: 'the library refused TEXT (see the "error" line)' });
  });
  session.on('delivered', ({ data }) => data.clientId === textId && settle({ code: 0 }));
  session.on('rejected', ({ data }) => data.clientId === textId
    && settle({ code: 1, message: `TEXT was rejected: ${data.error ?? 'no reason given'}` }));
  session.on('delivery-unknown', ({ data }) => data.clientId === textId
    && settle({ code: 1, message: `whether TEXT arrived is unknown: ${data.error}` }));
  session.on('closed', ({ data }) => {
    const { code, message } = outcome ?? { code: 1, message: `the session ended before TEXT was delivered: ${data.message}` };
    if (code === 0) process.exitCode = 0;
    else fail(message, code);
  });
  session.start();
}

await main(process.argv.slice(2));
