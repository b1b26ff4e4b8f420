// The WebAssembly module as JavaScript sees it: the library's functions it
// exports.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { createModule } from './support.mjs';

test('the module exports the 14 functions, malloc and free', async () => {
  const listed = await readFile(new URL('../../../cmake/exports.txt', import.meta.url), 'utf8');
  const module = await createModule();
  const exported = Object.keys(module).filter((key) => key.startsWith('_ezu_')).sort();
  assert.deepEqual(exported, listed.split('\n').filter(Boolean).map((name) => `_${name}`).sort());
  for (const key of [...exported, '_malloc', '_free']) assert.equal(typeof module[key], 'function', key);
});
