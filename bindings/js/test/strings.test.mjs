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

    // Every text argument must cross whole and as UTF-8: U+0000 would cut it
    // short and a lone surrogate has no UTF-8 form, so both are the caller's
    // error, as is anything but a string; the library sees nothing.
    test('text arguments that cannot cross are a TypeError', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      const calls = {
        token: (value) => client.connected(value, 0),
        channelId: (value) => client.join(value, 0),
        text: (value) => client.send(value, uuid(1), 0),
        clientId: (value) => client.send('hi', value, 0),
      };
      const refused = [
        ['a\uD800b', /lone surrogate/], ['\uDC00', /lone surrogate/], ['ok\uD83D', /lone surrogate/],
        ['\uDE00\uD83D', /lone surrogate/], ['\uD83D\uDE00\uDE00', /lone surrogate/],
        ['a\0b', /U\+0000/], [`${uuid(1)}\0`, /U\+0000/],
        [null, /not null/], [undefined, /not undefined/], [42, /not number/], [{}, /not object/],
      ];
      for (const [argument, call] of Object.entries(calls)) {
        for (const [value, message] of refused) {
          assert.throws(() => call(value), { name: 'TypeError', message: new RegExp(`^${argument} `) });
          assert.throws(() => call(value), { message }, `${argument}: ${JSON.stringify(value)}`);
        }
      }
      assert.deepEqual(client.take(), []);
      assert.equal(client.send('\uD83D\uDE00', uuid(1), 0), true);
      client.destroy();
    });

    test('a frame the library cannot take whole is an invalid frame', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      const bytes = (text) => new TextEncoder().encode(text);
      const message = frames.msg('@');
      const invalidUtf8 = bytes(message);
      invalidUtf8[invalidUtf8.indexOf(0x40)] = 0xff;
      for (const received of [`${message}\0`, message.replace('@', '\uD800'), message.replace('@', '\uDC00'),
        bytes(`${message}\0`), invalidUtf8]) {
        assert.equal(client.receive(received), false);
        assert.deepEqual(payloads(client), [['error', { error: 'Invalid Ezu frame.' }]]);
      }
      // An escaped NUL is JSON text like any other.
      assert.equal(client.receive(frames.msg('a\0b')), true);
      assert.equal(payloads(client)[0][1].text, 'a\0b');
      for (const received of [null, undefined, 7, { type: 'ready' }, [0x7b]]) {
        assert.throws(() => client.receive(received), { name: 'TypeError', message: /^frame / });
      }
      assert.deepEqual(client.take(), []);
      client.destroy();
    });

    // Frames are copied into memory that the module keeps between calls:
    // each must arrive whole whatever came before it, larger or smaller, as
    // a string or bytes, and a frame received from inside the callback must
    // not disturb the one being read.
    test('frames of every size in turn arrive whole', () => {
      const inner = 'ñ'.repeat(3000);
      const client = recordingClient(chat, mode, ({ name, payload }) => {
        if (name === 'message' && JSON.parse(payload).text === 'outer') {
          assert.equal(client.receive(frames.msg(inner)), true);
        }
      });
      joinLobby(client);
      const texts = ['a', 'é'.repeat(700), 'x'.repeat(3000), 'b', 'ü'.repeat(20000), '🎮'.repeat(20000), 'y'.repeat(100000), 'c'];
      for (const text of texts) {
        for (const received of [frames.msg(text), new TextEncoder().encode(frames.msg(text))]) {
          assert.equal(client.receive(received), true);
          assert.deepEqual(payloads(client).map(([, payload]) => payload.text), [text]);
        }
      }
      if (mode === 'callback') {
        assert.equal(client.receive(frames.msg('outer')), true);
        assert.deepEqual(payloads(client).map(([, payload]) => payload.text), ['outer', inner]);
      }
      client.destroy();
    });

    // Bytes as a WebSocket library hands them over: an ArrayBuffer, a
    // Uint8Array, or a Buffer that is a window on a larger one.
    test('a frame may be given as its bytes', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      const encoded = new TextEncoder().encode(frames.msg('grüße 🎮'));
      const window = new Uint8Array(encoded.length + 8).fill(0x20);
      window.set(encoded, 4);
      const forms = [encoded, encoded.buffer, Buffer.from(encoded), window.subarray(4, 4 + encoded.length),
        new DataView(window.buffer, 4, encoded.length)];
      for (const received of forms) {
        assert.equal(client.receive(received), true);
        assert.deepEqual(payloads(client).map(([name, payload]) => [name, payload.text]), [['message', 'grüße 🎮']]);
      }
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
