// The link-opening facility's page-side interception, run against a tiny
// fake DOM: which clicks it takes over and what it hands to open_url.
//   [HARUMONA_LINK_SCRIPT=<script>] node --test tests/shell/link_interception_test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const scriptPath = process.env.HARUMONA_LINK_SCRIPT || path.join(__dirname, '../../src/shell/link_interception.js');
const script = fs.readFileSync(scriptPath, 'utf8');

function element(tag, attrs = {}, parent = null) {
  return {
    tagName: tag.toUpperCase(),
    parent,
    hasAttribute: (n) => Object.prototype.hasOwnProperty.call(attrs, n),
    getAttribute: (n) => (Object.prototype.hasOwnProperty.call(attrs, n) ? attrs[n] : null),
    closest(sel) {
      for (let e = this; e; e = e.parent) if (e.tagName === sel.toUpperCase()) return e;
      return null;
    },
  };
}

const LOCAL = 'harumona-app://localhost';

/// Loads the script into a fresh fake window of a document of `origin`, as
/// the facility calls it; returns the click listeners and the calls made to
/// the page object.
function load({ withInternals = true, rejectCalls = false, origin = LOCAL } = {}) {
  const listeners = [];
  const calls = [];
  const window = {
    addEventListener: (type, fn) => listeners.push({ type, fn }),
  };
  if (withInternals) {
    window.__HARUMONA_INTERNALS__ = {
      invoke: (cmd, args) => {
        calls.push({ cmd, args });
        return rejectCalls ? Promise.reject('Command plugin:opener|open_url not allowed by ACL') : Promise.resolve(null);
      },
    };
  }
  const context = vm.createContext({
    window, location: { origin }, document: { baseURI: 'https://app.corvexa.jp/page/' }, URL,
  });
  const call = `(${script})(${JSON.stringify(LOCAL)});`;
  vm.runInContext(call, context);
  vm.runInContext(call, context);  // placed twice: still one listener
  return { listeners, calls };
}

function click(listener, target, init = {}) {
  const event = {
    target,
    button: 0,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    defaultPrevented: false,
    ...init,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  listener(event);
  return event;
}

test('one click listener on window', () => {
  const { listeners } = load();
  assert.strictEqual(listeners.length, 1);
  assert.strictEqual(listeners[0].type, 'click');
});

test('no page object, no interception', () => {
  assert.strictEqual(load({ withInternals: false }).listeners.length, 0);
});

test('pages of other origins keep their clicks for the engine', () => {
  // They may not use open_url: a click cancelled for it would open nowhere.
  for (const origin of ['https://app.corvexa.jp', 'null', 'harumona-app://localhost.evil', 'http://localhost']) {
    assert.strictEqual(load({ origin }).listeners.length, 0, origin);
  }
});

test('which clicks are taken over', () => {
  const blank = (href) => element('a', { href, target: '_blank' });
  const same = (href) => element('a', { href });
  const cases = [
    // [name, target, event init, url handed over or null]
    ['_blank https', blank('https://example.com/x'), {}, 'https://example.com/x'],
    ['_blank http', blank('http://example.com'), {}, 'http://example.com/'],
    ['_blank mailto', blank('mailto:a@b.c'), {}, 'mailto:a@b.c'],
    ['_blank tel', blank('tel:+81-3'), {}, 'tel:+81-3'],
    ['_blank relative resolves against the document', blank('../other'), {}, 'https://app.corvexa.jp/other'],
    ['_BLANK in upper case', element('a', { href: 'https://e.com/', target: '_BLANK' }), {}, 'https://e.com/'],
    ['same window, ctrl', same('https://e.com/'), { ctrlKey: true }, 'https://e.com/'],
    ['same window, shift', same('https://e.com/'), { shiftKey: true }, 'https://e.com/'],
    ['same window, plain', same('https://e.com/'), {}, null],
    ['meta held', blank('https://e.com/'), { metaKey: true }, null],
    ['alt held', blank('https://e.com/'), { altKey: true }, null],
    ['middle button', blank('https://e.com/'), { button: 1 }, null],
    ['page already handled it', blank('https://e.com/'), { defaultPrevented: true }, null],
    ['no href', element('a', { target: '_blank' }), {}, null],
    ['javascript:', blank('javascript:alert(1)'), {}, null],
    ['file:', blank('file:///etc/passwd'), {}, null],
    ['custom scheme', blank('harumona://auth/callback'), {}, null],
    ['unparsable', blank('http://[::1'), {}, null],
    ['not a link', element('div'), { ctrlKey: true }, null],
    ['child of a link', element('span', {}, blank('https://e.com/in')), {}, 'https://e.com/in'],
    ['target without closest()', { tagName: '#text' }, {}, null],
  ];
  for (const [name, target, init, expected] of cases) {
    const { listeners, calls } = load();
    const event = click(listeners[0].fn, target, init);
    if (expected === null) {
      assert.strictEqual(calls.length, 0, name);
      assert.strictEqual(event.defaultPrevented, init.defaultPrevented === true, name);
    } else {
      // (The arguments come from the script's realm: compare their JSON.)
      assert.strictEqual(JSON.stringify(calls), JSON.stringify([{ cmd: 'plugin:opener|open_url', args: { url: expected } }]), name);
      assert.strictEqual(event.defaultPrevented, true, name);
    }
  }
});

test('a refused call leaves the click cancelled and raises nothing', async () => {
  const { listeners, calls } = load({ rejectCalls: true });
  let unhandled = null;
  const onUnhandled = (r) => {
    unhandled = r;
  };
  process.on('unhandledRejection', onUnhandled);
  const event = click(listeners[0].fn, element('a', { href: 'https://e.com/', target: '_blank' }));
  await new Promise((r) => setTimeout(r, 10));
  process.off('unhandledRejection', onUnhandled);
  assert.strictEqual(calls.length, 1);
  assert.strictEqual(event.defaultPrevented, true);
  assert.strictEqual(unhandled, null);
});
