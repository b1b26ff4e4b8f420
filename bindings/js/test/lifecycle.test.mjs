// A client's session through the binding, in both delivery modes, and what
// the binding adds around the calls: the clock, callbacks and their table
// entries, exceptions, and the end of a client.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  EzuChat, State, createProbeModule, frames, joinLobby, loadEzuChat, modes, recordingClient, uuid,
} from './support.mjs';

const chat = await loadEzuChat();
const state = (n) => ['state', `{"state":${n}}`];
const error = (reason) => ['error', JSON.stringify({ error: reason })];

for (const mode of modes) {
  describe(`${mode} mode`, () => {
    test('a session from connecting to disconnected', () => {
      const client = recordingClient(chat, mode);
      assert.equal(client.state, State.disconnected);
      assert.equal(client.connected('Kai', 0), true);
      assert.deepEqual(client.take(), [state(1), ['send', '{"gameToken":"Kai","type":"auth"}']]);
      assert.equal(client.receive(frames.ready), true);
      assert.deepEqual(client.take(), [state(2), ['ready', '{"chatEncryption":"cloud","type":"ready"}']]);
      assert.equal(client.join('lobby', 100), true);
      assert.deepEqual(client.take(), [state(3), ['send', '{"channelId":"lobby","type":"open"}']]);
      assert.equal(client.receive(frames.history('lobby')), true);
      assert.deepEqual(client.take(),
        [state(4), ['history', '{"channelId":"lobby","messages":[],"type":"history"}']]);
      assert.equal(client.state, State.joined);

      assert.equal(client.send('gg', uuid(1), 200), true);
      assert.equal(client.send('again', uuid(2), 300), true);
      assert.deepEqual(client.take(), [
        ['send', `{"channelId":"lobby","clientId":"${uuid(1)}","text":"gg","type":"msg"}`],
        ['send', `{"channelId":"lobby","clientId":"${uuid(2)}","text":"again","type":"msg"}`],
      ]);
      assert.equal(client.receive(frames.accepted(1)), true);
      assert.deepEqual(client.take(),
        [['delivered', `{"channelId":"lobby","clientId":"${uuid(1)}","type":"message-accepted"}`]]);
      assert.equal(client.receive(frames.msg('hello')), true);
      assert.deepEqual(client.take().map(([name]) => name), ['message']);

      // The deadline of message 2 is 300 + 10000.
      client.tick(10299);
      assert.deepEqual(client.take(), []);
      client.tick(10300);
      assert.deepEqual(client.take(), [['delivery-unknown',
        `{"clientId":"${uuid(2)}","error":"Delivery is unknown. Check chat before retrying."}`]]);

      client.disconnected();
      assert.deepEqual(client.take(), [state(0), ['disconnected', '{}']]);
      client.destroy();
    });

    // The library catches nlohmann::json's exceptions at its boundary: the
    // module must be built with exception catching for these to come back as
    // "error" events rather than abort it.
    test('invalid frames are refused and the client goes on', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      const deep = `${'['.repeat(33)}1${']'.repeat(33)}`;
      const oversize = JSON.stringify({ type: 'msg', channelId: 'lobby', text: 'x'.repeat(1 << 20) });
      for (const frame of ['{', '{"type":"msg","channelId":7}', deep, oversize, 'a\0b']) {
        assert.equal(client.receive(frame), false);
        assert.deepEqual(client.take(), [error('Invalid Ezu frame.')]);
      }
      assert.equal(client.receive('[1]'), false);
      assert.deepEqual(client.take(), [error('Expected an Ezu JSON object.')]);
      assert.equal(client.state, State.joined);
      assert.equal(client.receive(frames.msg('still here')), true);
      assert.deepEqual(client.take().map(([name]) => name), ['message']);
      client.destroy();
    });

    test('refusals come back as false with the library\'s error', () => {
      const client = recordingClient(chat, mode);
      assert.equal(client.send('hi', uuid(1), 0), false);
      assert.deepEqual(client.take(), [error('Join a chat before sending.')]);
      assert.equal(client.join('lobby', 0), false);
      assert.equal(client.take().length, 1);
      client.destroy();
    });

    test('calls after destroy() throw', () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      client.destroy();
      client.destroy();
      const calls = [
        () => client.state, () => client.connected('Kai', 0), () => client.join('lobby', 0),
        () => client.send('hi', uuid(1), 0), () => client.receive(frames.ready), () => client.tick(1e9),
        () => client.disconnected(), () => client.poll(), () => client.events().next(),
      ];
      for (const call of calls) assert.throws(call, { name: 'Error', message: 'the ezu_chat client is destroyed' });
    });
  });
}

describe('the clock', () => {
  test('takes Numbers (truncated to whole units) and BigInts', () => {
    const client = recordingClient(chat, 'queue');
    const reported = () => client.take().map(([, payload]) => JSON.parse(payload).clientId);
    joinLobby(client);
    client.send('a', uuid(1), 0.9);
    client.send('b', uuid(2), 2n ** 40n);
    client.take();
    client.tick(9999.99);
    assert.deepEqual(reported(), []);
    client.tick(10000);
    assert.deepEqual(reported(), [uuid(1)]);
    client.tick(2n ** 40n + 10000n);
    assert.deepEqual(reported(), [uuid(2)]);
    client.destroy();
  });

  test('refuses a time that is not a number', () => {
    const client = chat.createClient();
    assert.throws(() => client.tick(NaN), RangeError);
    assert.throws(() => client.connected('Kai', Infinity), RangeError);
    assert.throws(() => client.tick('soon'), RangeError);
    assert.equal(client.state, State.disconnected);
    client.destroy();
  });
});

describe('queue mode', () => {
  const texts = (events) => events.map(({ payload }) => JSON.parse(payload).text);

  function clientWith(count) {
    const client = recordingClient(chat, 'queue');
    joinLobby(client);
    for (let i = 0; i < count; ++i) client.receive(frames.msg(`m${i}`));
    return client;
  }

  test('poll(limit) hands out at most limit events and leaves the rest queued', () => {
    const client = clientWith(5);
    assert.deepEqual(texts(client.poll(0)), []);
    assert.deepEqual(texts(client.poll(2)), ['m0', 'm1']);
    assert.deepEqual(texts(client.poll(2.5)), ['m2', 'm3']);
    assert.deepEqual(texts(client.poll()), ['m4']);
    for (const limit of [-1, NaN, 'all']) assert.throws(() => client.poll(limit), RangeError);
    client.destroy();
  });

  // A consumer that throws part-way loses nothing: only what it was handed
  // has left the queue.
  test('events() takes each event from the queue only when asked for it', () => {
    const client = clientWith(4);
    const handled = [];
    assert.throws(() => {
      for (const event of client.events()) {
        handled.push(event);
        if (handled.length === 2) throw new Error('view failed');
      }
    }, /view failed/);
    assert.deepEqual(texts(handled), ['m0', 'm1']);
    assert.deepEqual(texts([...client.events()]), ['m2', 'm3']);
    assert.deepEqual([...client.events()], []);
    client.destroy();
  });
});

describe('callback mode', () => {
  const names = (client) => client.take().map(([name]) => name);

  test('poll() hands out nothing', () => {
    const client = recordingClient(chat, 'callback');
    client.connected('Kai', 0);
    assert.deepEqual(client.poll(), []);
    assert.deepEqual(names(client), ['state', 'send']);
    client.destroy();
  });

  // A JavaScript exception must not unwind through the library: it is held,
  // the call's later events still arrive, and it is thrown when the call returns.
  test('an exception in the callback is thrown after the call, which completes', () => {
    let failing = false;
    const client = recordingClient(chat, 'callback', ({ name, payload }) => {
      if (failing && name === 'delivery-unknown') throw new Error(JSON.parse(payload).clientId);
    });
    joinLobby(client);
    client.send('a', uuid(1), 0);
    client.send('b', uuid(2), 0);
    client.take();
    failing = true;
    // The first of the call's exceptions is the one thrown.
    assert.throws(() => client.disconnected(), { message: uuid(1) });
    assert.deepEqual(names(client), ['delivery-unknown', 'delivery-unknown', 'state', 'disconnected']);
    assert.equal(client.state, State.disconnected);
    assert.equal(client.connected('Kai', 0), true);
    client.destroy();
  });

  test('the callback may call the client, and destroy it', () => {
    const client = recordingClient(chat, 'callback', ({ name }) => {
      if (name === 'ready') assert.equal(client.join('lobby', 0), true);
      if (name === 'history') client.destroy();
    });
    client.connected('Kai', 0);
    client.receive(frames.ready);
    assert.deepEqual(names(client), ['state', 'send', 'state', 'ready', 'state', 'send']);
    assert.equal(client.receive(frames.history('lobby')), true);
    assert.deepEqual(names(client), ['state', 'history']);
    assert.throws(() => client.receive(frames.msg('after')), /destroyed/);
    assert.deepEqual(names(client), []);
  });

  test('a nested call throws into the callback what its own events threw', () => {
    let nested;
    const client = recordingClient(chat, 'callback', ({ name }) => {
      if (name === 'ready') {
        try {
          client.join('', 0);
        } catch (error) {
          nested = error;
        }
      }
      if (name === 'error') throw new Error('refused');
    });
    client.connected('Kai', 0);
    assert.equal(client.receive(frames.ready), true);
    assert.equal(nested?.message, 'refused');
    client.destroy();
  });

  test('destroy() releases the function table entry', async () => {
    const module = await createProbeModule();
    const probeChat = new EzuChat(module);
    const free = module.addFunction(() => {}, 'viii');
    module.removeFunction(free);
    for (let i = 0; i < 50; ++i) probeChat.createClient(() => {}).destroy();
    assert.equal(module.addFunction(() => {}, 'viii'), free);
  });
});
