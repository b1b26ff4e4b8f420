// The engines the binding supports (docs/javascript.md), the oldest being
// Safari 15: a module that uses newer syntax fails to load there as a whole,
// and a newer built-in fails at its first call, so the shipped sources are
// checked for both, and the text check is run without
// String.prototype.isWellFormed, which those engines lack.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { loadEzuChat, recordingClient, uuid } from './support.mjs';

// Debian's acorn, which Emscripten's own tools use.
const require = createRequire(import.meta.url);
const acorn = require('acorn');
const walk = require('acorn-walk');

// Built-ins newer than the oldest supported engine.
const tooNew = new Set(['at', 'findLast', 'findLastIndex', 'hasOwn', 'toSorted', 'toReversed', 'toSpliced',
  'with', 'structuredClone', 'isWellFormed', 'toWellFormed', 'groupBy', 'fromAsync', 'withResolvers']);

// What in source is newer than the engines: syntax acorn refuses at ES2022
// (private methods and top-level await are the newest the engines have),
// class static blocks, regular expressions with lookbehind or flags beyond
// ES2018's, and newer built-ins.
function newerThanEngines(source) {
  const found = [];
  const tree = acorn.parse(source, { ecmaVersion: 2022, sourceType: 'module', locations: true });
  const at = (node, what) => found.push(`${what} at line ${node.loc.start.line}`);
  walk.full(tree, (node) => {
    if (node.type === 'StaticBlock') at(node, 'a class static block');
    if (node.regex && (/\(\?<[=!]/.test(node.regex.pattern) || /[^gimsuy]/.test(node.regex.flags))) {
      at(node, `the regular expression /${node.regex.pattern}/${node.regex.flags}`);
    }
    const name = node.type === 'MemberExpression' && !node.computed ? node.property.name : node.name;
    if (node.type !== 'Literal' && tooNew.has(name)) at(node, name);
  });
  return found;
}

test('the check finds what the engines lack', () => {
  const cases = [
    ['const a = /(?<!x)y/;', ['the regular expression /(?<!x)y/ at line 1']],
    ['const a = /[\\p{L}--x]/v;', null],
    ['class A { static { } }', ['a class static block at line 1']],
    ['const a = [1].at(-1);', ['at at line 1']],
    ["const a = 'x'.isWellFormed();", ['isWellFormed at line 1']],
    ['const a = structuredClone({});', ['structuredClone at line 1']],
    ['const a = /x/gu; class B { #c() {} }', []],
  ];
  for (const [source, expected] of cases) {
    if (expected === null) assert.throws(() => newerThanEngines(source), SyntaxError, source);
    else assert.deepEqual(newerThanEngines(source), expected, source);
  }
});

test('the shipped modules use nothing newer than the engines', async () => {
  for (const file of ['ezu.mjs', 'ezu_chat.mjs']) {
    const source = await readFile(path.join(process.env.EZU_JS_DIR, file), 'utf8');
    assert.deepEqual(newerThanEngines(source), [], file);
  }
});

test('text is checked without String.prototype.isWellFormed', async (t) => {
  const { isWellFormed } = String.prototype;
  delete String.prototype.isWellFormed;
  t.after(() => {
    String.prototype.isWellFormed = isWellFormed; // eslint-disable-line no-extend-native
  });
  const chat = await loadEzuChat();
  const client = recordingClient(chat, 'queue');
  client.connected('Kai', 0);
  client.take();
  for (const value of ['a\uD800b', '\uDC00', 'ok\uD83D', '\uDE00\uD83D', '\uD83D\uDE00\uDE00']) {
    assert.throws(() => client.send(value, uuid(1), 0), { name: 'TypeError', message: /lone surrogate/ });
    assert.throws(() => chat.jsonString('{}', value), TypeError);
  }
  for (const value of ['', 'plain', 'é 世界', '\uD83D\uDE00', '🎮🎮', 'x\uD83D\uDE00y']) {
    assert.equal(chat.jsonString(JSON.stringify({ a: value }), 'a'), value);
  }
  client.destroy();
});
