// The cost of ezu_receive in WebAssembly against the native call, measured so
// that the ratio holds on a machine whose speed changes for seconds at a time:
// the two sides run in short alternating bursts, and the figure is the median
// of the ratios of the pairs. Each pair's two bursts last about a second
// together, so both fall in the same phase of the machine far more often than
// two runs made one after the other.
//
// Usage: node scripts/bench-wasm.mjs NATIVE_BENCH WASM_DIR [PAIRS]
//   NATIVE_BENCH  the ezu_bench program built in Release (scripts/bench.sh)
//   WASM_DIR      the build directory holding ezu.mjs
//   PAIRS         how many pairs of bursts (default 12, at least 10)
// scripts/bench-wasm.sh builds both and runs this. Prints figures; it checks
// nothing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { joined, measure, msgFrame } from '../bindings/js/bench_receive.mjs';

const [nativeBench, wasmDirectory, pairsArgument = '12'] = process.argv.slice(2);
const pairs = Number(pairsArgument);
if (!nativeBench || !wasmDirectory || !Number.isInteger(pairs) || pairs < 10) {
  console.error('usage: node scripts/bench-wasm.mjs NATIVE_BENCH WASM_DIR [PAIRS >= 10]');
  process.exit(2);
}
const { loadEzuChat } = await import(pathToFileURL(path.resolve(wasmDirectory, 'ezu.mjs')).href);

const modes = ['callback', 'queue'];
const burstMs = 200;

// One native burst: both modes' 228-byte benchmarks, CPU time per call in µs,
// read from the JSON file the benchmark writes beside its console report.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-wasm-'));
const nativeResults = path.join(scratch, 'native.json');
function nativeBurst() {
  execFileSync(nativeBench, [
    '--benchmark_filter=^receive/msg/(callback|queue)$',
    `--benchmark_min_time=${burstMs / 1000}`,
    `--benchmark_out=${nativeResults}`,
    '--benchmark_out_format=json',
  ], { stdio: ['ignore', 'ignore', 'inherit'] });
  const figures = {};
  const { benchmarks } = JSON.parse(fs.readFileSync(nativeResults, 'utf8'));
  for (const { name, cpu_time: cpu, time_unit: unit } of benchmarks) {
    const scale = { ns: 1e-3, us: 1, ms: 1e3 }[unit];
    figures[name.split('/')[2]] = cpu * scale;
  }
  return figures;
}

// One WebAssembly burst: each mode's call on the same frame, in µs.
function wasmBurst(calls) {
  const once = { rounds: 1, minMs: burstMs, warmUpMs: 0 };
  return Object.fromEntries(modes.map((mode) => [mode, measure(calls[mode], once).cpu * 1000]));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const chat = await loadEzuChat();
const frame = JSON.stringify(msgFrame());
const clients = { callback: joined(chat, () => {}), queue: joined(chat) };
const calls = {
  callback: () => clients.callback.receive(frame),
  queue: () => {
    clients.queue.receive(frame);
    clients.queue.poll();
  },
};
// Long enough for the engine to finish compiling the module with its
// optimizing tier, which it does in the background.
for (const mode of modes) measure(calls[mode], { rounds: 0, warmUpMs: 2000 });

const bytes = new TextEncoder().encode(frame).length;
console.log(`ezu_receive of a ${bytes}-byte chat message, CPU time per call: ` +
  `${pairs} pairs of ${burstMs} ms bursts, Node.js ${process.version}`);
console.log('pair | native callback / queue | wasm callback / queue | ratio callback / queue');
const ratios = { callback: [], queue: [] };
const natives = { callback: [], queue: [] };
const wasms = { callback: [], queue: [] };
for (let pair = 1; pair <= pairs; ++pair) {
  // Alternating which side goes first cancels a drift within a pair.
  let native;
  let wasm;
  if (pair % 2) {
    native = nativeBurst();
    wasm = wasmBurst(calls);
  } else {
    wasm = wasmBurst(calls);
    native = nativeBurst();
  }
  const ratio = Object.fromEntries(modes.map((mode) => [mode, wasm[mode] / native[mode]]));
  for (const mode of modes) {
    ratios[mode].push(ratio[mode]);
    natives[mode].push(native[mode]);
    wasms[mode].push(wasm[mode]);
  }
  const both = (figures, digits, unit) => modes.map((mode) => figures[mode].toFixed(digits)).join(' / ') + unit;
  console.log(`${pair} | ${both(native, 2, ' µs')} | ${both(wasm, 2, ' µs')} | ${both(ratio, 2, '×')}`);
}
const medians = (figures, unit) =>
  modes.map((mode) => median(figures[mode]).toFixed(2)).join(' / ') + unit;
console.log(`medians, callback / queue and poll: native ${medians(natives, ' µs')}, ` +
  `wasm ${medians(wasms, ' µs')}, ratio of the pairs ${medians(ratios, '×')}`);
clients.callback.destroy();
clients.queue.destroy();
fs.rmSync(scratch, { recursive: true });
