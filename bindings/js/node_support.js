// Emscripten 3.1.6 writes the Node.js branch of an ES module with CommonJS's
// require and __dirname, which an ES module does not have, and under Node.js 20
// it would load the .wasm through the global fetch, which cannot read a file.
// Under Node.js the two names are made here, at the top of ezu_chat.mjs, and
// the .wasm is read from beside it (node_wasm.js hands it over). Browsers skip
// all of it.
const ezuInNode = typeof process == 'object' && typeof process.versions?.node == 'string';
const require = ezuInNode ? (await import('node:module')).createRequire(import.meta.url) : undefined;
const __dirname = ezuInNode ? require('node:path').dirname(require('node:url').fileURLToPath(import.meta.url)) : undefined;
const ezuWasmBytes = ezuInNode ? require('node:fs').readFileSync(new URL('ezu_chat.wasm', import.meta.url)) : undefined;
