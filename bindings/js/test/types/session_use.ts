// Compiled (not run) under tsc --strict against ezu.d.ts as the package
// installs it: a game's use of the session and the client, and mistakes the
// types must catch, each marked as an expected error.
import { loadEzuChat, pair, Session, State, type ChatEvent, type SessionEvent } from 'ezu-chat';

const chat = await loadEzuChat();
const token = await pair(chat, { url: 'http://127.0.0.1:8080/', name: 'Aiko', channelId: 'lobby' });
const session = new Session(chat, { url: 'ws://127.0.0.1:8081/', token, channel: 'lobby', backoffMinMs: 100 });

// A listener for one name gets that event's members.
session.on('message', ({ data }) => console.log(`${data.name ?? '?'}: ${data.text ?? ''} in ${data.channelId}`));
session.on('reconnecting', ({ data }) => console.log(`again in ${data.delayMs} ms: ${data.reason}, ${data.message}`));
session.on('closed', ({ data, payload }) => console.log(data.reason === 'token-refused', payload.length));
session.on('history', ({ data }) => data.messages?.forEach((message) => console.log(message.text)));
const stop: () => void = session.on('*', (event) => console.log(event.name, event.payload));
stop();

// A switch on the name narrows data.
function show(event: SessionEvent): string {
  switch (event.name) {
    case 'state': return `state ${event.data.state === State.joined ? 'joined' : event.data.state}`;
    case 'delivered': case 'rejected': return event.data.clientId;
    case 'delivery-unknown': return `${event.data.clientId}: ${event.data.error}`;
    case 'connecting': return `${event.data.url} #${event.data.attempt}`;
    case 'rejoining': return `${event.data.channelId} in ${event.data.delayMs}`;
    case 'dropped': return `${event.data.count} dropped`;
    case 'error': return event.data.error ?? event.payload;
    default: return event.name;
  }
}

for await (const event of session) console.log(show(event));
const id: string | null = session.send('hello');
const joined: boolean = session.join('other');
session.pause();
session.resume();
session.setToken('fresh');
await session.close();

const client = chat.createClient((event: ChatEvent) => console.log(event.name === 'delivery-unknown'));
client.destroy();

// @ts-expect-error: a received message is "message", not "msg"
session.on('msg', () => {});
// @ts-expect-error: the session handles "send" itself
session.on('send', () => {});
// @ts-expect-error: a "state" event has no text
session.on('state', ({ data }) => data.text);
// @ts-expect-error: reason codes are a fixed set
const reason: SessionEvent & { name: 'closed' } = { name: 'closed', payload: '', data: { reason: 'gone', message: '' } };
// @ts-expect-error: a client's event names are the library's
const wrong: ChatEvent = { name: 'connecting', payload: '{}' };
// @ts-expect-error: the URL is required
new Session(chat, { token });
console.log(id, joined, reason, wrong);
