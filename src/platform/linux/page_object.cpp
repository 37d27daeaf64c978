#include "platform/linux/page_object.hpp"

namespace platform::linux_ {

// Kept in ES5-style functions on purpose: it runs before any page script in
// every frame, so it must not depend on anything the page could have set up,
// and it captures fetch and JSON before the page can replace them for itself.
// Nothing here is trusted by the native side: the engine's Origin header and
// the calling web view are all that the access decision reads.
std::string_view page_object_script() {
  return R"JS((function () {
  'use strict';
  if (Object.getOwnPropertyDescriptor(window, '__HARUMONA_INTERNALS__')) return;
  var send = window.fetch.bind(window);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var endpoint = 'harumona-ipc://localhost/';
  var callbacks = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var body = stringify(args === undefined ? {} : args);
      send(endpoint + encodeURIComponent(String(cmd)), {
        method: 'POST',
        body: body === undefined ? 'null' : body,
        cache: 'no-store'
      }).then(function (response) {
        return response.text().then(function (text) {
          var value = text === '' ? null : parse(text);
          if (response.status === 200) resolve(value); else reject(value);
        });
      }).then(null, function (error) {
        reject(String(error && error.message ? error.message : error));
      });
    });
  }

  function transformCallback(fn, once) {
    var id = nextId++;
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
})();
)JS";
}

}  // namespace platform::linux_
