// The page's half of the page channel: the transport handed to the shared
// page object (src/shell/page_object.js), in the page's own script world.
//
// One function expression, applied as (<this file>)(names). Requests and
// replies cross to the program's isolated world (page_bridge_gtk.js) as strings
// in CustomEvents on this frame's window; nothing else crosses. What it
// needs is captured before any page script runs, so a page that later
// replaces dispatchEvent or CustomEvent breaks nothing; a page can still
// disturb its own calls, never another frame's.
(function (names) {
  'use strict';
  var apply = Reflect.apply;
  var target = window;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  return {
    send: function (text) {
      apply(dispatch, target, [new Custom(names.request, { detail: text })]);
    },
    listen: function (onText) {
      apply(addListener, target, [names.reply, function (event) {
        var text = apply(detailOf, event, []);
        if (typeof text === 'string') onText(text);
      }]);
    }
  };
})
