// The chat page: reads its settings from the address, runs the package's
// session and shows its events. Parameters: url (the chat service, ws:// or
// wss://), token, channel, backoff_min_ms, backoff_max_ms.
import { loadEzuChat, Session } from './ezu.mjs';

const stateNames = ['disconnected', 'connecting', 'ready', 'joining', 'joined', 'failed'];

const log = document.getElementById('log');
const status = document.getElementById('status');
const channelLabel = document.getElementById('channel');
const ownMessages = new Map(); // clientId -> its line

function line(className, ...parts) {
  const item = document.createElement('li');
  item.className = className;
  item.append(...parts);
  log.append(item);
  item.scrollIntoView({ block: 'end' });
  return item;
}

function span(className, text) {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

function chatLine(message) {
  line('message', span('name', message.name ?? '?'), `: ${message.text ?? ''}`);
}

function showHistory(history) {
  const messages = Array.isArray(history.messages) ? history.messages : [];
  const count = `${messages.length} message${messages.length === 1 ? '' : 's'}`;
  line('notice', `history of ${history.channelId}: ${count}`);
  for (const message of messages) chatLine(message);
}

function settle(clientId, className, outcome) {
  const item = ownMessages.get(clientId);
  if (!item) return;
  ownMessages.delete(clientId);
  item.classList.add(className);
  item.querySelector('.outcome').textContent = outcome;
}

// What each event shows.
const shown = {
  connecting: ({ url, attempt }) => line('notice', `connecting to ${url}${attempt > 1 ? ` (attempt ${attempt})` : ''}`),
  connected: () => line('notice', 'connected'),
  reconnecting: ({ delayMs, message }) => line('notice', `closed: ${message}; reconnecting in ${delayMs} ms`),
  rejoining: ({ channelId, delayMs }) => line('notice', `joining ${channelId} again in ${delayMs} ms`),
  paused: () => line('notice', 'paused'),
  closed: ({ message }) => line('notice', `closed: ${message}`),
  history: showHistory,
  message: chatLine,
  delivered: ({ clientId }) => settle(clientId, 'delivered', 'delivered'),
  rejected: ({ clientId, error }) => settle(clientId, 'failed', `not delivered: ${error}`),
  'delivery-unknown': ({ clientId, error }) => settle(clientId, 'failed', `not delivered: ${error}`),
  enter: ({ name }) => line('notice', `${name} joined`),
  exit: ({ name }) => line('notice', `${name} left`),
  error: ({ error }) => error && line('error', error),
};

function showState(state, channel) {
  status.textContent = stateNames[state] ?? `state ${state}`;
  channelLabel.textContent = state === 4 ? `#${channel}` : '';
}

// What the player typed: a message, or "/join CHANNEL". Returns whether the
// library took it; a refused line gets no "sending" line, and the reason
// comes as an "error" event (or, for text that cannot cross, here).
function submit(session, text) {
  const join = /^\/join\s+(.+)$/.exec(text);
  try {
    if (join) return session.join(join[1].trim());
    const clientId = session.send(text);
    if (clientId === null) return false;
    ownMessages.set(clientId, line('mine', span('name', 'you'), `: ${text}`, span('outcome', 'sending')));
    return true;
  } catch (error) {
    if (!(error instanceof TypeError)) throw error;
    line('error', error.message);
    return false;
  }
}

const params = new URLSearchParams(location.search);
const url = params.get('url');
if (!url) {
  status.textContent = 'no service: open this page with ?url=ws://127.0.0.1:PORT/';
} else {
  const session = new Session(await loadEzuChat(), {
    url,
    token: params.get('token') ?? 'Guest',
    channel: params.get('channel') ?? 'lobby',
    backoffMinMs: Number(params.get('backoff_min_ms') ?? 500),
    backoffMaxMs: Number(params.get('backoff_max_ms') ?? 30000),
  });
  session.on('state', ({ data }) => showState(data.state, session.channel));
  session.on('*', ({ name, data }) => shown[name]?.(data));
  // A hidden page holds no connection; it reconnects when shown again.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) session.pause();
    else session.resume();
  });
  document.getElementById('compose').addEventListener('submit', (submitted) => {
    submitted.preventDefault();
    const input = document.getElementById('text');
    // A refused line stays in the box, to be mended.
    if (input.value && submit(session, input.value)) input.value = '';
  });
  session.start();
}
