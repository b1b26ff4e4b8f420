// What ezu_receive costs a JavaScript host: a typical chat frame and a frame of
// the largest size (1 MiB), the same frames as bench/bench.cpp measures
// natively. Prints figures; it checks nothing.
//
// Usage: node bench.mjs [DIRECTORY]  (the build directory holding ezu.mjs;
// default: this file's directory)
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { format, joined, largeFrame, measure, msgFrame } from './bench_receive.mjs';

const directory = process.argv[2] ?? path.dirname(fileURLToPath(import.meta.url));
const { loadEzuChat } = await import(pathToFileURL(path.join(directory, 'ezu.mjs')).href);

const chat = await loadEzuChat();
const frames = [
  ['typical msg frame', JSON.stringify(msgFrame())],
  ['1 MiB frame', largeFrame(1048576)],
];
const queued = joined(chat);
const called = joined(chat, () => {});

console.log(`Node.js ${process.version}, ezu_receive through the JavaScript binding, median of 5`);
for (const [label, frame] of frames) {
  const bytes = new TextEncoder().encode(frame).length;
  const queueMode = measure(() => {
    queued.receive(frame);
    queued.poll();
  });
  const callbackMode = measure(() => called.receive(frame));
  console.log(`${label} (${bytes} bytes): queue mode with poll() ${format(queueMode)}, ` +
    `callback mode ${format(callbackMode)}`);
}
queued.destroy();
called.destroy();
