// Every string the library hands out is released, and every text copied in is
// freed, whatever the call's outcome: the bytes in use by the module's
// allocator come back to where they were.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EzuChat, createProbeModule, frames, joinLobby, modes, recordingClient, uuid } from './support.mjs';

const module = await createProbeModule();
const chat = new EzuChat(module);

// dlmalloc's struct mallinfo, returned through a pointer: uordblks, the bytes
// in allocated chunks, is its eighth field.
const info = module._malloc(40);
function bytesInUse() {
  module._mallinfo(info);
  return module.getValue(info + 28, 'i32');
}

function expectNoGrowth(rounds, work) {
  work();
  const before = bytesInUse();
  for (let i = 0; i < rounds; ++i) work();
  assert.equal(bytesInUse(), before);
}

for (const mode of modes) {
  test(`a session in ${mode} mode leaves nothing allocated`, () => {
    expectNoGrowth(200, () => {
      const client = recordingClient(chat, mode);
      joinLobby(client);
      client.send('gg', uuid(1), 0);
      assert.throws(() => client.send('\uD800', uuid(2), 0), TypeError);
      client.receive(frames.accepted(1));
      client.receive(frames.msg('héllo'));
      client.receive(new TextEncoder().encode(frames.msg('bytes')).buffer);
      client.receive(`${frames.ready}\0`);
      client.receive('{');
      client.take();
      client.send('late', uuid(3), 0);
      client.tick(20000);
      client.disconnected();
      client.take();
      client.destroy();
    });
  });
}

test('polling releases both strings of every event', () => {
  expectNoGrowth(3, () => {
    const client = recordingClient(chat, 'queue');
    joinLobby(client);
    for (let i = 0; i < 1000; ++i) {
      client.receive(frames.msg('ping'));
      assert.equal(client.poll().length, 1);
    }
    client.destroy();
  });
});

test('utilities release their results, and texts are freed when a call throws', () => {
  const client = chat.createClient();
  expectNoGrowth(2000, () => {
    chat.pairBody('c', 'lobby', 'Rin');
    assert.throws(() => chat.exchangeBody('code', '\uD800'), TypeError);
    chat.jsonString('{"a":1}', 'b');
    chat.jsonString('{"a":{"b":1}}', 'a');
    assert.throws(() => client.connected('Kai', NaN), RangeError);
  });
  client.destroy();
});
