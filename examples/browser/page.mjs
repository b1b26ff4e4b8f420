// The chat page: reads its settings from the address, loads the library and
// shows what the host reports. Parameters: url (the chat service, ws:// or
// wss://), token, channel, backoff_min_ms, backoff_max_ms.
import { loadEzuChat } from './ezu.mjs';
import { ChatHost } from './chat_host.mjs';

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

const view = {
  notice(text) {
    line('notice', text);
  },

  state(state, channel) {
    status.textContent = stateNames[state] ?? `state ${state}`;
    channelLabel.textContent = state === 4 ? `#${channel}` : '';
  },

  sending(clientId, text) {
    ownMessages.set(clientId, line('mine', span('name', 'you'), `: ${text}`, span('outcome', 'sending')));
  },

  event(name, payload) {
    switch (name) {
      case 'history':
        showHistory(payload);
        break;
      case 'message':
        chatLine(payload);
        break;
      case 'delivered':
        settle(payload.clientId, 'delivered', 'delivered');
        break;
      case 'rejected':
      case 'delivery-unknown':
        settle(payload.clientId, 'failed', `not delivered: ${payload.error}`);
        break;
      case 'enter':
        line('notice', `${payload.name} joined`);
        break;
      case 'exit':
        line('notice', `${payload.name} left`);
        break;
      case 'error':
      case 'close':
        if (payload.error) line('error', payload.error);
        break;
      default:
        break;
    }
  },
};

const params = new URLSearchParams(location.search);
const url = params.get('url');
if (!url) {
  status.textContent = 'no service: open this page with ?url=ws://127.0.0.1:PORT/';
} else {
  const host = new ChatHost(await loadEzuChat(), {
    url,
    token: params.get('token') ?? 'Guest',
    channel: params.get('channel') ?? 'lobby',
    backoffMinMs: Number(params.get('backoff_min_ms') ?? 500),
    backoffMaxMs: Number(params.get('backoff_max_ms') ?? 30000),
  }, view);
  document.getElementById('compose').addEventListener('submit', (submitted) => {
    submitted.preventDefault();
    const input = document.getElementById('text');
    // A refused line stays in the box, to be mended.
    if (input.value && host.submit(input.value)) input.value = '';
  });
  host.start();
}
