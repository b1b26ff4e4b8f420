// Text between JavaScript's UTF-16 strings and the library's UTF-8: what goes
// in, what comes out, and what cannot cross.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { EzuChat, createProbeModule, frames, joinLobby, modes, recordingClient, uuid } from './support.mjs';

const module = await createProbeModule();
const chat = new EzuChat(module);

const payloads = (client) => client.take().map(([name, payload]) => [name, JSON.parse(payload)]);

for (const mode of modes) {
  describe(`${mode} mode`, () => {
    test('non-ASCII text crosses unchanged both ways', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      for (const text of ['é', 'gg 世界', '🎮 ok', 'Ω'.repeat(2000)]) {
        assert.equal(client.send(text, uuid(1), 0), true);
        assert.deepEqual(payloads(client),
          [['send', { channelId: 'lobby', clientId: uuid(1), text, type: 'msg' }]]);
        client.receive(frames.accepted(1));
        client.take();
        assert.equal(client.receive(frames.msg(text, 'Ærø')), true);
        const [[name, payload]] = payloads(client);
        assert.equal(name, 'message');
        assert.equal(payload.text, text);
        assert.equal(payload.name, 'Ærø');
      }
      client.destroy();
    });

    // A lone surrogate has no UTF-8 form: it reaches the library as ill-formed
    // UTF-8, which the library refuses, and never as some other character.
    test('lone surrogates are refused by the library', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      for (const text of ['a\uD800b', '\uDC00', 'ok\uD83D', '\uDE00\uD83D']) {
        assert.equal(client.send(text, uuid(1), 0), false);
        assert.deepEqual(payloads(client), [['error', { error: 'Message is not valid UTF-8.' }]]);
      }
      assert.equal(client.send('\uD83D\uDE00', uuid(1), 0), true);
      client.destroy();
    });

    test('a string holding U+0000 goes over as a null argument', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      assert.equal(client.send('a\0b', uuid(1), 0), false);
      assert.equal(client.send('hi', `${uuid(1)}\0`, 0), false);
      assert.deepEqual(payloads(client), []);
      // An escaped NUL is JSON text like any other.
      assert.equal(client.receive(frames.msg('a\0b')), true);
      assert.equal(payloads(client)[0][1].text, 'a\0b');
      client.destroy();
    });

    test('arguments other than strings are a TypeError', () => {
      const client = recordingClient(chat, mode);
      assert.throws(() => client.connected(42, 0), TypeError);
      assert.throws(() => client.receive({ type: 'ready' }), TypeError);
      assert.deepEqual(client.take(), []);
      client.destroy();
    });
  });
}

// Two clients with nearly 8 MiB queued each hold more than the module's
// initial memory: it grows (and moves) between the calls, and every string
// must still be read from where it is now.
test('queued payloads survive the memory growing between calls', () => {
  const clients = [recordingClient(chat, 'queue'), recordingClient(chat, 'queue')];
  const before = module.HEAPU8.length;
  const texts = Array.from({ length: 27 }, (_, i) => String.fromCharCode(0x41 + i).repeat(300000));
  for (const client of clients) {
    joinLobby(client);
    for (const text of texts) assert.equal(client.receive(frames.msg(text)), true);
  }
  assert.ok(module.HEAPU8.length > before, `memory stayed at ${before} bytes`);
  for (const client of clients) {
    assert.deepEqual(client.poll().map(({ payload }) => JSON.parse(payload).text), texts);
    client.destroy();
  }
});

test('a frame of the largest size is taken whole', () => {
  const client = recordingClient(chat, 'queue');
  joinLobby(client);
  const room = 1048576 - frames.msg('').length;
  const text = 'é'.repeat(Math.floor(room / 2)) + 'x'.repeat(room % 2);
  const frame = frames.msg(text);
  assert.equal(new TextEncoder().encode(frame).length, 1048576);
  assert.equal(client.receive(frame), true);
  assert.equal(payloads(client)[0][1].text, text);
  assert.equal(client.receive(frames.msg(`${text}x`)), false);
  assert.deepEqual(payloads(client), [['error', { error: 'Invalid Ezu frame.' }]]);
  client.destroy();
});
