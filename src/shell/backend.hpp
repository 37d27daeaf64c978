// The seam between the shell core and a platform backend.
//
// The core (application, access decision, event bus, embedded files,
// facilities) is platform-neutral. A backend owns the toolkit: windows, the
// web view, the page-command transport and the main-thread event loop. It
// implements Backend; the core implements BackendHost and hands it to run().
//
// Public surface is plain and non-virtual; per-platform code overrides the
// private do_* functions.
//
// Page object. Every frame's document gets, before its own scripts, an
// internal object `window.__HARUMONA_INTERNALS__` (not enumerable, not
// writable) provided by the backend:
//   invoke(cmd, args = {})       -> Promise; resolves with the JSON result,
//                                   rejects with the error value (the shell's
//                                   own messages are strings)
//   transformCallback(fn, once)  -> number; registers fn under a fresh id
//   unregisterCallback(id)
//   runCallback(id, data)        the native side calls this (eval_script) to
//                                deliver events to a registered callback
// The core's event facility speaks this protocol:
//   "plugin:event|listen"  {event, target:{kind, label?}, handler:<callback id>} -> listener id
//   "plugin:event|unlisten" {event, eventId}
//   "plugin:event|emit"    {event, payload?}
//   "plugin:event|emit_to" {target:{kind, label?}, event, payload?}
// and delivers an event with
//   window.__HARUMONA_INTERNALS__.runCallback(handler, {event, id, payload})
// where kind is "Any", "AnyLabel", "App", "Window", "Webview" or "WebviewWindow".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/app_config.hpp"
#include "base/expected.hpp"
#include "shell/policy/new_window_routing.hpp"

namespace shell {

/// One call on the page-command channel, as the backend received it.
struct PageCall {
  std::string command;        ///< e.g. "get_idle_time" or "plugin:event|listen"
  std::string payload;        ///< JSON text of the arguments; "" means none
  /// Serialized origin of the frame that made the call, as the *engine*
  /// reports it (never a value the page's script supplied); "null" for an
  /// opaque origin.
  std::string origin;
  std::string window_label;   ///< label of the window hosting the calling web view
  std::string webview_label;  ///< label of the calling web view
};

/// The answer to one call: a JSON value to resolve with, or a JSON value to
/// reject with (the shell's own messages are JSON strings).
struct CallResult {
  bool ok = true;
  std::string json;

  static CallResult resolve(std::string json_text) { return {true, std::move(json_text)}; }
  static CallResult reject_json(std::string json_text) { return {false, std::move(json_text)}; }
  /// Rejects with `message` as a JSON string.
  static CallResult reject(std::string_view message);

  bool operator==(const CallResult&) const = default;
};

/// Hands a call's result back to the page. Call exactly once, from any thread.
using Responder = std::function<void(CallResult)>;

/// An embedded file as served to the engine.
struct ServedAsset {
  std::string bytes;      ///< decompressed content
  std::string mime_type;  ///< e.g. "text/html"
};

/// What the backend calls back into. All calls arrive on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;

  /// A page made a call. The host decides access and dispatches; `respond`
  /// may be invoked before or after this returns.
  virtual void on_page_call(PageCall call, Responder respond) = 0;

  /// The engine asks for a path under the local origin (e.g. "/", "/index.html").
  virtual std::optional<ServedAsset> serve_local_path(std::string_view path) = 0;

  /// A web view started loading a new document: page-side registrations
  /// (event listeners) of the old document are dropped.
  virtual void on_document_reset(std::string_view webview_label) = 0;

  /// A page asked for a new window. The host routes the request
  /// (new_window_routing.hpp) and carries the route out soon after, on the
  /// main thread: the address loads in the window `main` or opens with the
  /// default handler. The backend opens no window either way; for kFollow
  /// it keeps the empty window hidden and asks again with the first real
  /// address that window is sent to, the same opener and the same gesture.
  virtual NewWindowDecision on_new_window(const NewWindowRequest& request) = 0;

  /// The route on_new_window() would take for `request`, without taking it
  /// (a menu item whose link would open nothing is not offered).
  virtual NewWindowDecision new_window_route(const NewWindowRequest& request) const = 0;

  /// Whether a page of this engine-reported origin is one the program's own
  /// commands admit (the local origin aside). Decides who may ask the user
  /// for a permission.
  virtual bool admits_origin(std::string_view /*reported_origin*/) const { return false; }
};

/// Why a backend request failed. The kind is for callers that act on the
/// cause; the message says it for people (and for the fatal start-up line).
struct BackendError {
  enum class Kind {
    kNoDisplay,      ///< the toolkit found no display to open windows on
    kNoRuntime,      ///< the web engine is not installed
    kEngineFailed,   ///< the web engine is there but did not start or make a view
    kNotFound,       ///< no window with that label
    kAlreadyExists,  ///< a window with that label exists already
    kNotAllowed,     ///< the backend's own rules refuse it (a blocked address, a link kind it never opens)
    kNotReady,       ///< not now: the backend is not initialised, the window is hidden or minimised
    kSystemFailed,   ///< the system call behind it failed (no handler for a link, no window made)
    kClosed,         ///< the user closed the window (or the program was asked to quit) before it was ready
  };
  Kind kind = Kind::kSystemFailed;
  std::string message;

  bool operator==(const BackendError&) const = default;
};

template <class T = void>
using BackendResult = base::Expected<T, BackendError>;

/// The failure `kind` with `message`, as a backend returns it.
inline base::Unexpected<BackendError> backend_error(BackendError::Kind kind, std::string message) {
  return base::Unexpected(BackendError{kind, std::move(message)});
}

/// `result` with its error given `kind`: for a backend's own helpers, which
/// report a message only.
template <class T>
BackendResult<T> with_kind(BackendError::Kind kind, base::Expected<T, std::string> result) {
  if (!result) return backend_error(kind, std::move(result).error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

/// Raw RGBA pixels, rows top to bottom.
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Which window a request is for.
using WindowLabel = std::string_view;

class Backend {
 public:
  virtual ~Backend() = default;

  /// Initialises the toolkit. Fails (e.g. no display, no engine) with the
  /// kind and a description; the caller turns the description into the
  /// fatal "running the application failed: " line.
  BackendResult<> init(BackendHost& host) { return do_init(host); }

  /// The origin the embedded files are served under, serialized, e.g.
  /// "http://harumona.localhost". A page is local when the engine reports
  /// exactly this origin for it.
  std::string local_origin() const { return do_local_origin(); }

  /// Scripts the backend places in every frame's document before the page's
  /// own scripts, after its internal page object exists. The object is
  /// `window.__HARUMONA_INTERNALS__` with `invoke(cmd, args) -> Promise`.
  void add_init_script(std::string js) { do_add_init_script(std::move(js)); }

  /// Creates a window from its settings, with `icon` as its icon (the
  /// default window icon), and loads `url`. Main thread only.
  BackendResult<> create_window(const config::WindowConfig& cfg, std::string_view url, const RgbaImage& icon) {
    return do_create_window(cfg, url, icon);
  }

  /// Navigates the window's web view. Main thread only.
  BackendResult<> navigate(WindowLabel label, std::string_view url) {
    return do_navigate(label, url);
  }

  /// Gives the window keyboard focus and raises it, if it is visible and not
  /// minimised. Main thread only.
  BackendResult<> set_focus(WindowLabel label) { return do_set_focus(label); }

  /// The window's title (for "plugin:window|title"). Main thread only.
  BackendResult<std::string> window_title(WindowLabel label) { return do_window_title(label); }

  /// Runs `js` in the top document of the web view (event delivery to pages).
  void eval_script(std::string_view webview_label, std::string js) {
    do_eval_script(webview_label, std::move(js));
  }

  /// Opens a URL with the desktop's default handler, without a shell.
  BackendResult<> open_with_default_handler(std::string_view url) {
    return do_open_with_default_handler(url);
  }

  /// Queues `task` to run on the main thread. Safe from any thread.
  void post_to_main(std::function<void()> task) { do_post_to_main(std::move(task)); }
  bool on_main_thread() const { return do_on_main_thread(); }

  /// Runs the event loop until the last window closes or exit() is asked
  /// for; returns the loop's exit status.
  int run_event_loop() { return do_run_event_loop(); }
  void request_exit(int status) { do_request_exit(status); }

 private:
  virtual BackendResult<> do_init(BackendHost& host) = 0;
  virtual std::string do_local_origin() const = 0;
  virtual void do_add_init_script(std::string js) = 0;
  virtual BackendResult<> do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                           const RgbaImage& icon) = 0;
  virtual BackendResult<> do_navigate(WindowLabel label, std::string_view url) = 0;
  virtual BackendResult<> do_set_focus(WindowLabel label) = 0;
  virtual BackendResult<std::string> do_window_title(WindowLabel label) = 0;
  virtual void do_eval_script(std::string_view webview_label, std::string js) = 0;
  virtual BackendResult<> do_open_with_default_handler(std::string_view url) = 0;
  virtual void do_post_to_main(std::function<void()> task) = 0;
  virtual bool do_on_main_thread() const = 0;
  virtual int do_run_event_loop() = 0;
  virtual void do_request_exit(int status) = 0;
};

/// The backend of the platform this program was built for (defined by the
/// backend CMake selects). The default icon is the raw 32x32 RGBA image.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace shell
