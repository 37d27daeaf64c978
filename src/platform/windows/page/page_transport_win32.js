// The page's half of the page channel on Windows: the transport handed to
// the shared page object (src/shell/page_object.js), over the engine's web
// messages. One expression. The engine's object is taken once, before the
// page's scripts could replace window.chrome; only strings travel in either
// direction.
(function () {
  var webview = window.chrome && window.chrome.webview;
  var post = webview ? webview.postMessage.bind(webview) : null;
  var listen = webview ? webview.addEventListener.bind(webview) : null;
  return {
    send: function (text) {
      if (!post) throw new Error('the page channel is not available in this frame');
      post(text);
    },
    listen: function (onText) {
      if (!listen) return;
      listen('message', function (event) {
        if (typeof event.data === 'string') onText(event.data);
      });
    }
  };
})()
