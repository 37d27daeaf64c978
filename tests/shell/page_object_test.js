// The page object (src/shell/page_object.js) against a transport double:
// calls are correlated by id, replies settle the right Promise, and a page
// that replaces JSON afterwards does not change what the object sends.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.env.HARUMONA_PAGE_OBJECT_SCRIPT, 'utf8');

function load() {
  const sent = [];
  let deliver = null;
  const window = {};
  const context = vm.createContext({ window, Object, Map, Promise, JSON, String });
  const transport = {
    send(text) { sent.push(text); },
    listen(fn) { deliver = fn; },
  };
  vm.runInContext('(' + source + ')', context)(transport);
  return { api: window.__HARUMONA_INTERNALS__, sent, reply: (o) => deliver(JSON.stringify(o)), raw: (t) => deliver(t), context };
}

test('requests carry an id, the command and the arguments as JSON text', () => {
  const { api, sent } = load();
  api.invoke('get_idle_time');
  api.invoke('x', { a: 1 });
  assert.deepStrictEqual(sent.map((t) => JSON.parse(t)), [
    { id: 1, cmd: 'get_idle_time', args: '{}' },
    { id: 2, cmd: 'x', args: '{"a":1}' },
  ]);
});

test('replies settle the call with their id, in any order; strays are ignored', async () => {
  const { api, reply, raw } = load();
  const a = api.invoke('a');
  const b = api.invoke('b');
  raw('not json');
  reply({ id: 99, ok: true, value: 'stray' });
  reply({ id: 2, ok: false, value: 'Command b not allowed by ACL' });
  reply({ id: 1, ok: true, value: { app_name: null } });
  reply({ id: 1, ok: true, value: 'second answer is dropped' });
  assert.deepStrictEqual(await a, { app_name: null });
  await assert.rejects(b, (e) => e === 'Command b not allowed by ACL');
});

test('a transport that throws rejects the call', async () => {
  const window = {};
  const context = vm.createContext({ window, Object, Map, Promise, JSON, String });
  vm.runInContext('(' + source + ')', context)({
    send() { throw new Error('gone'); },
    listen() {},
  });
  await assert.rejects(window.__HARUMONA_INTERNALS__.invoke('a'), (e) => e === 'gone');
});

test('a page can neither replace, redefine nor delete the object, nor change what it holds', () => {
  const { api, context } = load();
  const attempts = {
    assign: '"use strict"; window.__HARUMONA_INTERNALS__ = { invoke: () => 1 };',
    redefine: 'Object.defineProperty(window, "__HARUMONA_INTERNALS__", { value: { invoke: () => 1 } });',
    delete: '"use strict"; delete window.__HARUMONA_INTERNALS__;',
    member: '"use strict"; window.__HARUMONA_INTERNALS__.invoke = () => 1;',
  };
  for (const [name, code] of Object.entries(attempts)) {
    assert.throws(() => vm.runInContext(code, context), (e) => e.name === 'TypeError', name);
    assert.strictEqual(context.window.__HARUMONA_INTERNALS__, api, name);
  }
  assert.strictEqual(typeof api.invoke, 'function');
  assert.ok(!Object.keys(context.window).includes('__HARUMONA_INTERNALS__'));  // not enumerable
});

test('JSON is captured before the page runs', () => {
  const { api, sent, context } = load();
  context.JSON.stringify = () => 'forged';
  api.invoke('a');
  assert.strictEqual(JSON.parse(sent[0]).cmd, 'a');
});

test('callbacks run once or until unregistered', () => {
  const { api } = load();
  const seen = [];
  const once = api.transformCallback((d) => seen.push(['once', d]), true);
  const many = api.transformCallback((d) => seen.push(['many', d]), false);
  api.runCallback(once, 1);
  api.runCallback(once, 2);
  api.runCallback(many, 3);
  api.unregisterCallback(many);
  api.runCallback(many, 4);
  assert.deepStrictEqual(seen, [['once', 1], ['many', 3]]);
});

test('events from the host reach their callback; an unknown one is dropped', () => {
  // Literal texts: an earlier case replaces the shared JSON.stringify.
  const { api, raw } = load();
  const got = [];
  const id = api.transformCallback((d) => got.push(d), false);
  raw(`{"event":${id},"data":{"event":"ping","id":3,"payload":[1]}}`);
  raw('{"event":999,"data":"nobody"}');
  raw(`{"event":${id},"data":null}`);
  assert.deepStrictEqual(got, [{ event: 'ping', id: 3, payload: [1] }, null]);
});
