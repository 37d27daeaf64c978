// The page object, window.__HARUMONA_INTERNALS__, for every backend.
//
// This file is one function expression. A backend runs it in every frame's
// document before the page's own scripts as
//
//     (<this file>)(transport)
//
// where `transport` is the backend's few lines of glue:
//     transport.send(text)      posts one request (a string) to the host
//     transport.listen(onText)  registers the function that gets each
//                               reply (a string) from the host
// A request is {"id": n, "cmd": name, "args": <JSON text of the arguments>},
// a reply {"id": n, "ok": true|false, "value": <result or error>}, and an
// event the host sends {"event": callback id, "data": <value>}. Events come
// this way rather than by the host evaluating runCallback(...): the engine
// treats script the host evaluates as the user's act, and a listener must
// not be able to open windows or start downloads on it.
//
// Kept in ES5-style functions and with JSON captured up front: it runs before
// any page script, so it must depend on nothing the page can set up later.
// Nothing here is trusted by the host: which frame and origin called is
// established by the engine, never read from a request.
(function (transport) {
  'use strict';
  if (Object.getOwnPropertyDescriptor(window, '__HARUMONA_INTERNALS__')) return;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var pending = new Map();
  var callbacks = new Map();
  var nextCallId = 1;
  var nextCallbackId = 1;

  transport.listen(function (text) {
    var reply;
    try {
      reply = parse(text);
    } catch (e) {
      return;
    }
    if (reply && typeof reply.event === 'number') {
      runCallback(reply.event, reply.data);
      return;
    }
    if (!reply || typeof reply.id !== 'number') return;
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok === true) call.resolve(reply.value); else call.reject(reply.value);
  });

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      var argsText = stringify(args === undefined ? {} : args);
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        transport.send(stringify({
          id: id,
          cmd: String(cmd),
          args: argsText === undefined ? 'null' : argsText
        }));
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  Object.defineProperty(window, '__HARUMONA_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback
    }),
    enumerable: false,
    writable: false,
    configurable: false
  });
})
