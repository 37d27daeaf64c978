// The Linux page channel's two halves and the shared page object, composed
// as the backend composes them, over a fake frame: one DOM window seen from
// two script worlds, each with its own EventTarget.prototype, as the engine
// keeps them. The host double answers or refuses what the isolated half posts.
//   HARUMONA_PAGE_OBJECT_SCRIPT=... HARUMONA_PAGE_TRANSPORT_SCRIPT=... \
//   HARUMONA_PAGE_BRIDGE_SCRIPT=... node --test tests/platform/linux/page/page_channel_scripts_test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const vm = require('node:vm');

const read = (name) => fs.readFileSync(process.env[name], 'utf8');
const pageObject = read('HARUMONA_PAGE_OBJECT_SCRIPT');
const transport = read('HARUMONA_PAGE_TRANSPORT_SCRIPT');
const bridge = read('HARUMONA_PAGE_BRIDGE_SCRIPT');
const NAMES = '{"handler":"harumona","request":"harumona:request","reply":"harumona:reply"}';
const ORIGIN = 'https://app.example';
const LIMIT = 4096;  // the host double's request limit, like the backend's

// One world's view of the shared window: its own prototype whose methods
// act on the one DOM target.
function worldWindow(dom) {
  const proto = {
    dispatchEvent(event) { return EventTarget.prototype.dispatchEvent.call(dom, event); },
    addEventListener(type, fn, options) { return EventTarget.prototype.addEventListener.call(dom, type, fn, options); },
  };
  const window = Object.create(proto);
  return { window, EventTarget: { prototype: proto } };
}

// Loads both halves into one frame. `host(text)` gets what the isolated
// half posts and returns the reply text, or throws to refuse it.
// `events`, when given, is the host's events handler: it gets each request
// for the next event ("start", then "next") and returns the answer's promise;
// `top` says whether the frame is the top document (by default it is).
function frame(host, events, top = true) {
  const dom = new EventTarget();
  const posted = [];
  const iso = worldWindow(dom);
  iso.window.webkit = {
    messageHandlers: {
      harumona: {
        postMessage(text) {
          posted.push(text);
          return new Promise((resolve) => resolve(host(text)));
        },
      },
    },
  };
  let names = NAMES;
  if (events) {
    iso.window.webkit.messageHandlers['harumona-events'] = { postMessage: events };
    iso.window.top = top ? iso.window : {};
    names = NAMES.replace('{', '{"events":"harumona-events",');
  }
  const isolated = vm.createContext({ window: iso.window, self: { origin: ORIGIN }, CustomEvent, JSON, String });
  vm.runInContext('(' + bridge + ')(' + names + ')', isolated);

  const pw = worldWindow(dom);
  const page = vm.createContext({ window: pw.window, EventTarget: pw.EventTarget, CustomEvent, Reflect, Object, Map,
                                  Promise, JSON, String });
  vm.runInContext('(' + pageObject + ')((' + transport + ')(' + NAMES + '))', page);
  return { api: pw.window.__HARUMONA_INTERNALS__, page, pageWindow: pw.window, posted };
}

// The host's side of the protocol: a request it can read is answered by its
// id; one over the limit is refused before anything of it is read.
function echoHost(text) {
  const cut = text.indexOf('\n');
  const request = text.slice(cut + 1);
  if (request.length > LIMIT) throw new Error('request too large');
  const { id, cmd } = JSON.parse(request);
  return JSON.stringify({ id, ok: true, value: cmd });
}

// The promise's outcome, or 'pending' when it has not settled in time.
function outcome(promise) {
  const late = new Promise((done) => setTimeout(() => done({ pending: true }), 500));
  return Promise.race([promise.then((value) => ({ value }), (error) => ({ error })), late]);
}

test('each request reaches the host behind the frame origin and its reply settles the call', async () => {
  const { api, posted } = frame(echoHost);
  assert.deepStrictEqual(await outcome(api.invoke('get_idle_time')), { value: 'get_idle_time' });
  assert.strictEqual(posted.length, 1);
  assert.strictEqual(posted[0], ORIGIN + '\n' + '{"id":1,"cmd":"get_idle_time","args":"{}"}');
});

test('a request the host refuses before reading its id rejects the call', async () => {
  const cases = {
    'over the size limit': (api) => api.invoke('get_idle_time', { pad: 'x'.repeat(LIMIT) }),
    'any other refusal': (api) => api.invoke('refused'),
  };
  for (const [name, call] of Object.entries(cases)) {
    const { api } = frame((text) => {
      if (text.includes('"refused"')) throw new Error('not a request');
      return echoHost(text);
    });
    const got = await outcome(call(api));
    assert.ok('error' in got, name + ': ' + JSON.stringify(got));
    assert.match(String(got.error), /request too large|not a request/, name);
    // The channel still works afterwards.
    assert.deepStrictEqual(await outcome(api.invoke('next')), { value: 'next' }, name);
  }
});

test('what the page replaces after start does not reach the transport', async () => {
  // A page that filters or drops events, on the prototype or on its window,
  // and replaces CustomEvent: the transport uses what it captured at start.
  const replacements = {
    'prototype dispatchEvent': 'EventTarget.prototype.dispatchEvent = function () { return true; };',
    'window dispatchEvent': 'window.dispatchEvent = function () { return true; };',
    'filtering wrapper': 'const real = EventTarget.prototype.dispatchEvent;' +
        'EventTarget.prototype.dispatchEvent = function (e) {' +
        '  return String(e.type).startsWith("harumona:") ? true : real.call(this, e); };',
    CustomEvent: 'CustomEvent = function () { return {}; };',
  };
  for (const [name, code] of Object.entries(replacements)) {
    const { api, page } = frame(echoHost);
    vm.runInContext(code, page);
    assert.deepStrictEqual(await outcome(api.invoke('get_idle_time')), { value: 'get_idle_time' }, name);
  }
});

test('a page that wraps dispatchEvent keeps its own calls of it', async () => {
  const { api, page, pageWindow } = frame(echoHost);
  vm.runInContext('var seen = []; var real = EventTarget.prototype.dispatchEvent;' +
                  'EventTarget.prototype.dispatchEvent = function (e) { seen.push(e.type); return real.call(this, e); };',
                  page);
  let heard = 0;
  pageWindow.addEventListener('page-event', () => { heard += 1; });
  vm.runInContext('window.dispatchEvent(new CustomEvent("page-event"))', page);
  assert.deepStrictEqual(await outcome(api.invoke('get_idle_time')), { value: 'get_idle_time' });
  assert.strictEqual(heard, 1);
  assert.strictEqual(vm.runInContext('JSON.stringify(seen)', page), '["page-event"]');
});

test('events the host answers reach the page callback one by one, each answer asking for the next', async () => {
  const asked = [];
  const answers = [];
  const events = (text) => {
    asked.push(text);
    return new Promise((resolve, reject) => answers.push({ resolve, reject }));
  };
  const { api } = frame(echoHost, events);
  const got = [];
  const id = api.transformCallback((data) => got.push(data));
  const settle = () => new Promise((done) => setTimeout(done, 20));
  await settle();
  assert.deepStrictEqual(asked, ['start']);
  answers[0].resolve(JSON.stringify({ event: id, data: { event: 'ping', payload: 1 } }));
  await settle();
  assert.deepStrictEqual(got, [{ event: 'ping', payload: 1 }]);
  assert.deepStrictEqual(asked, ['start', 'next']);
  answers[1].resolve(JSON.stringify({ event: id, data: { event: 'ping', payload: 2 } }));
  await settle();
  assert.deepStrictEqual(got.map((d) => d.payload), [1, 2]);
  // Replaced by another document's request: this one stops asking.
  answers[2].reject(new Error('replaced'));
  await settle();
  assert.strictEqual(asked.length, 3);
  // The page's calls still work.
  assert.deepStrictEqual(await outcome(api.invoke('get_idle_time')), { value: 'get_idle_time' });
});

test('a frame inside the page does not ask for events', async () => {
  const asked = [];
  const { api } = frame(echoHost, (text) => { asked.push(text); return new Promise(() => {}); }, false);
  assert.deepStrictEqual(await outcome(api.invoke('x')), { value: 'x' });
  assert.deepStrictEqual(asked, []);
});
