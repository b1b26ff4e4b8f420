// The frames and the timing that bench.mjs and scripts/bench-wasm.mjs share:
// the same frames as bench/bench.cpp measures natively.

const channel = 'lobby';
const typicalText = 'gg, meet at the north gate after the raid? bring potions';

// Members in ascending key order, as the library writes them.
function chatItem(n) {
  return {
    clientId: `6f1c2a9e-3b4d-4e5f-8a9b-${n.toString(16).padStart(12, '0')}`,
    messageId: `m-${100000 + n}`,
    sender: { id: `p-${n % 7}`, name: 'Aria' },
    text: typicalText,
    ts: 1765890000000 + n,
  };
}

export function msgFrame(extra = {}) {
  const { clientId, messageId, sender, text, ts } = chatItem(1);
  return { channelId: channel, clientId, messageId, ...extra, sender, text, ts, type: 'msg' };
}

// A chat message carrying message-like objects, padded with white space to
// exactly size bytes.
export function largeFrame(size) {
  const quoted = [];
  const frame = msgFrame({ quoted });
  // The frame's length as items are added: each item's text, and a comma
  // after the first.
  let length = JSON.stringify(frame).length;
  while (length + 300 < size) {
    const item = chatItem(quoted.length);
    length += JSON.stringify(item).length + (quoted.length > 0 ? 1 : 0);
    quoted.push(item);
  }
  const text = JSON.stringify(frame);
  return text + ' '.repeat(size - text.length);
}

// Medians over rounds of the wall-clock and the process CPU time per call
// (the CPU time is what a busy machine distorts least), each round running for
// at least minMs. A first round, not counted and several times as long, lets
// the engine compile the WebAssembly code that the call runs with its
// optimizing tier: that compilation runs in the background, and on a busy
// machine a short warm-up left whichever mode ran first measured half-compiled.
export function measure(run, { rounds = 5, minMs = 300, warmUpMs = 2000 } = {}) {
  const wall = [];
  const cpu = [];
  for (let round = -1; round < rounds; ++round) {
    let calls = 0;
    const start = performance.now();
    const startCpu = process.cpuUsage();
    let elapsed = 0;
    do {
      run();
      calls += 1;
      elapsed = performance.now() - start;
    } while (elapsed < (round < 0 ? warmUpMs : minMs));
    const used = process.cpuUsage(startCpu);
    if (round < 0) continue;
    wall.push(elapsed / calls);
    cpu.push((used.user + used.system) / 1000 / calls);
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { wall: median(wall), cpu: median(cpu) };
}

export function joined(chat, onEvent) {
  const client = chat.createClient(onEvent);
  client.connected('bench', 0);
  client.receive('{"type":"ready","chatEncryption":"cloud"}');
  client.join(channel, 0);
  client.receive(JSON.stringify({ channelId: channel, messages: [], type: 'history' }));
  client.poll();
  return client;
}

export function format({ wall, cpu }) {
  const unit = (ms) => (ms >= 1 ? `${ms.toFixed(2)} ms` : `${(ms * 1000).toFixed(2)} µs`);
  return `${unit(cpu)} CPU (${unit(wall)} wall)`;
}
