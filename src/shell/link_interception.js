// Link interception of the link-opening facility, placed in every frame.
// A primary-button click the page left alone, without Meta or Alt, on a link
// with an address that opens a new window (target "_blank") or is clicked
// with Ctrl or Shift, whose protocol is http:, https:, mailto: or tel:, is
// cancelled and handed to the system's default handler. Every other click
// stays with the page.
//
// Only local pages may use the facility's open_url, so only there does the
// script take clicks over. Elsewhere it leaves them to the engine, whose
// new-window request the shell routes itself (new_window_routing.hpp): a
// click cancelled here and then refused would open nowhere.
//
// This file is one function expression; the facility runs it as
//     (<this file>)("<the local origin>")
(function (localOrigin) {
  'use strict';
  var internals = window.__HARUMONA_INTERNALS__;
  if (!internals || window.__HARUMONA_LINKS_INTERCEPTED__) return;
  // The document's origin, before any of the page's scripts has run.
  if (location.origin !== localOrigin) return;
  // One listener per window, even if the script gets placed twice.
  Object.defineProperty(window, '__HARUMONA_LINKS_INTERCEPTED__', { value: true });
  var protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  // Registered on window in the bubbling phase so that the page's own
  // handlers have run, and their preventDefault() is visible, before ours.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.target;
    if (!start || typeof start.closest !== 'function') return;
    var link = start.closest('a');
    if (!link || !link.hasAttribute('href')) return;
    // Browsers match the "_blank" keyword without regard to case.
    var opensNewWindow = (link.getAttribute('target') || '').toLowerCase() === '_blank';
    if (!(opensNewWindow || event.ctrlKey || event.shiftKey)) return;
    var address;
    try {
      address = new URL(link.getAttribute('href'), document.baseURI);
    } catch (e) {
      return;
    }
    if (protocols.indexOf(address.protocol) < 0) return;
    event.preventDefault();
    // A failure to open it is the handler's to report; the click stays
    // cancelled either way.
    internals.invoke('plugin:opener|open_url', { url: address.href }).catch(function () {});
  });
})
