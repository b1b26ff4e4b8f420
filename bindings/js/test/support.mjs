// What the binding's tests share: the built module, frames of a session, and
// a client's events collected the same way in both delivery modes.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const built = process.env.EZU_JS_DIR;
if (!built) throw new Error('EZU_JS_DIR must name the build directory of the JavaScript binding');

const load = (file) => import(pathToFileURL(path.join(built, file)).href);

export const { EzuChat, Session, State, loadEzuChat, sessionDefaults } = await load('ezu.mjs');
export const { default: createModule } = await load('ezu_chat.mjs');
export const { default: createProbeModule } = await load('probe/ezu_chat.mjs');

export const modes = ['queue', 'callback'];

export const uuid = (n) => `00000000-0000-0000-0000-${String(n).padStart(12, '0')}`;

export const frames = {
  ready: '{"type":"ready","chatEncryption":"cloud"}',
  history: (channelId) => JSON.stringify({ type: 'history', channelId, messages: [] }),
  accepted: (n) => JSON.stringify({ type: 'message-accepted', channelId: 'lobby', clientId: uuid(n) }),
  msg: (text, name = 'Rin') => JSON.stringify({ type: 'msg', channelId: 'lobby', clientId: uuid(99), text, name }),
};

// A client whose take() returns the events raised since the last take(), as
// [name, payload] pairs, whichever the mode. In callback mode react(event)
// runs inside the callback after the event is recorded.
export function recordingClient(chat, mode, react = () => {}) {
  const seen = [];
  const client = mode === 'callback'
    ? chat.createClient((event) => {
      seen.push([event.name, event.payload]);
      react(event);
    })
    : chat.createClient();
  client.take = () => {
    if (mode === 'queue') for (const { name, payload } of client.poll()) seen.push([name, payload]);
    return seen.splice(0);
  };
  return client;
}

// Brings a client into the channel lobby at time 0.
export function joinLobby(client) {
  client.connected('Kai', 0);
  client.receive(frames.ready);
  client.join('lobby', 0);
  client.receive(frames.history('lobby'));
  client.take();
}
