// The stateless helpers: a string, or null where the library returns null.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadEzuChat } from './support.mjs';

const chat = await loadEzuChat();

test('pairBody', () => {
  const cases = [
    [['c', 'lobby', 'Rin'], '{"challenge":"c","channelId":"lobby","name":"Rin"}'],
    [['é"\\', '世界', '🎮'], '{"challenge":"é\\"\\\\","channelId":"世界","name":"🎮"}'],
    [[null, undefined, ''], '{"challenge":"","channelId":"","name":""}'],
    [['\uD800', 'lobby', 'Rin'], null],
    [['c', 'lob\0by', 'Rin'], null],
  ];
  for (const [args, expected] of cases) assert.equal(chat.pairBody(...args), expected, JSON.stringify(args));
});

test('exchangeBody', () => {
  const cases = [
    [['code', 'verifier'], '{"code":"code","verifier":"verifier"}'],
    [[null, 'ü'], '{"code":"","verifier":"ü"}'],
    [['code', '\uDFFF'], null],
    [['\0', 'v'], null],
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
    [[null, 'a'], null],
    [['{"a":1}', null], null],
    [['{"a\\u0000b":1}', 'a\0b'], null],
  ];
  for (const [args, expected] of cases) assert.equal(chat.jsonString(...args), expected, JSON.stringify(args));
});
