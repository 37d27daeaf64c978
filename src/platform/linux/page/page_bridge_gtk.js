// The isolated half of the page channel, in the program's own script world.
//
// One function expression, run in every frame's document before the page's
// scripts as (<this file>)(names). The engine keeps a separate set of script
// globals for each world: the page cannot see, replace or wrap anything
// here (its JSON, Promise, EventTarget.prototype and window are its own),
// and the message handler exists only in this world. So the origin added to
// each request is this frame's own, read here for every call, and each
// reply goes back to the frame whose request it answers.
//
// The page's half (page_transport_gtk.js) dispatches each request as a string
// in a CustomEvent on its window; only code of this frame (or of a frame
// the engine lets script this one, which is same-origin) can dispatch there.
(function (names) {
  'use strict';
  var handler = window.webkit.messageHandlers[names.handler];
  var leadingId = /^\{"id":(\d+),/;

  function reply(text) {
    window.dispatchEvent(new CustomEvent(names.reply, { detail: text }));
  }

  window.addEventListener(names.request, function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    // self.origin, not location.origin: a sandboxed frame's origin is
    // opaque ("null") whatever its address says.
    handler.postMessage(self.origin + '\n' + text).then(reply, function (error) {
      // The host refused the request before reading an id (too large, not
      // a request); answer the page object's own request by its id.
      var id = leadingId.exec(text);
      if (id) reply('{"id":' + id[1] + ',"ok":false,"value":' + JSON.stringify(String(error && error.message)) + '}');
    });
  }, true);
})
