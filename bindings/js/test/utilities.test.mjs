// The stateless helpers: a string, or null where the library returns null;
// an argument that cannot cross whole is a TypeError.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadEzuChat } from './support.mjs';

const chat = await loadEzuChat();

test('pairBody', () => {
  const cases = [
    [['c', 'lobby', 'Rin'], '{"challenge":"c","channelId":"lobby","name":"Rin"}'],
    [['é"\\', '世界', '🎮'], '{"challenge":"é\\"\\\\","channelId":"世界","name":"🎮"}'],
    [['', '', ''], '{"challenge":"","channelId":"","name":""}'],
  ];
  for (const [args, expected] of cases) assert.equal(chat.pairBody(...args), expected, JSON.stringify(args));
});

test('exchangeBody', () => {
  const cases = [
    [['code', 'verifier'], '{"code":"code","verifier":"verifier"}'],
    [['', 'ü'], '{"code":"","verifier":"ü"}'],
  ];
  for (const [args, expected] of cases) assert.equal(chat.exchangeBody(...args), expected, JSON.stringify(args));
});

test('jsonString', () => {
  const cases = [
    [['{"token":"abc"}', 'token'], 'abc'],
    [['{"a":"\\u00e9\\n\\ud83c\\udfae"}', 'a'], 'é\n🎮'],
    [['{"a":{"b":[1, true,null]}}', 'a'], '{"b":[1,true,null]}'],
    [['{"a":12.5}', 'a'], '12.5'],
    [['{"a":1}', 'b'], null],
    [['[1]', 'a'], null],
    [['{"a":', 'a'], null],
    [[`{"a":${'['.repeat(31)}1${']'.repeat(31)}}`, 'a'], `${'['.repeat(31)}1${']'.repeat(31)}`],
    [[`{"a":${'['.repeat(32)}1${']'.repeat(32)}}`, 'a'], null],
  ];
  for (const [args, expected] of cases) assert.equal(chat.jsonString(...args), expected, JSON.stringify(args));
});

test('an argument that cannot cross whole is a TypeError', () => {
  const calls = [
    ['challenge', (value) => chat.pairBody(value, 'lobby', 'Rin')],
    ['channelId', (value) => chat.pairBody('c', value, 'Rin')],
    ['name', (value) => chat.pairBody('c', 'lobby', value)],
    ['code', (value) => chat.exchangeBody(value, 'v')],
    ['verifier', (value) => chat.exchangeBody('c', value)],
    ['jsonText', (value) => chat.jsonString(value, 'a')],
    ['key', (value) => chat.jsonString('{"a":1}', value)],
  ];
  for (const [argument, call] of calls) {
    for (const value of [null, undefined, 1, 'a\0b', '\0', '\uD800', 'x\uDFFF']) {
      assert.throws(() => call(value), { name: 'TypeError', message: new RegExp(`^${argument} `) },
        `${argument}: ${JSON.stringify(value)}`);
    }
  }
});
