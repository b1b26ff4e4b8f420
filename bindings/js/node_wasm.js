// Under Node.js, the .wasm bytes that node_support.js read.
if (ezuWasmBytes && !Module['wasmBinary']) Module['wasmBinary'] = ezuWasmBytes;
