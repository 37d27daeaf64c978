#include "engine.hpp"

#include "browser_steps.hpp"

#include <shlobj.h>

namespace engine_double {
namespace {

// Event args given to FrameCreated handlers. The same type serves the view-level event and a
// parent frame's child-frame event, and get_Frame hands out the frame stored at construction.
class FrameCreatedArgs : public Com<Stub_ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Frame* frame) : Com("frame_created_args"), frame(frame) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
    ENGINE_METHOD("ICoreWebView2FrameCreatedEventArgs::get_Frame");
    return hand_out(frame, out);
  }
  // Points at an entry of the view's frames list; these args do not create it.
  Frame* frame;
};

// Maps a resource context to the short name used in log lines. ALL gives "all", and any value not
// listed, OTHER included, gives "other".
const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
  switch (c) {
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL: return "all";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT: return "document";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET: return "stylesheet";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE: return "image";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT: return "script";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH: return "fetch";
    case COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST: return "xhr";
    default: return "other";
  }
}

// Turns a context name from a scenario step back into the enum. There is no entry for "all", so
// "all" and any unknown name such as "font" both give OTHER.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_by_name(const std::string& n) {
  if (n == "document") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  if (n == "script") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
  if (n == "stylesheet") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
  if (n == "image") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
  if (n == "fetch") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  if (n == "xhr") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST;
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// Formats a RECT as a JSON array in left, top, right, bottom order, so {0,0,800,600} becomes
// "[0,0,800,600]".
std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

// What a body looks like in the log: the text when it is short UTF-8.
std::string body_json(const std::string& body) {
  // Bodies larger than 256 KiB are logged as null whatever their content.
  if (body.size() > 256 * 1024) return "null";
  // With MB_ERR_INVALID_CHARS, a zero result means the bytes are not valid UTF-8. An empty input
  // also returns zero, so the emptiness test keeps "" from being logged as null.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), static_cast<int>(body.size()), nullptr, 0) == 0 &&
      !body.empty())
    return "null";
  return json_quote(body);
}

// GetDpiForWindow is looked up at run time, only once because of the static, so this code still
// runs where user32 lacks it. In that case it reports 96.
UINT window_dpi(HWND w) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto fn = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return fn ? fn(w) : 96;
}

// The file: URL the engine would navigate to for a dropped file.
std::string file_url(const std::string& path) {
  std::string out = "file:///";
  for (char c : path) out += c == '\\' ? '/' : c;
  return out;
}

}  // namespace

// ---- environment -----------------------------------------------------------

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // Both creation entry points end in create_controller; the plain one always asks for a normal,
  // non-private profile.
  ENGINE_METHOD("ICoreWebView2Environment::CreateCoreWebView2Controller");
  return create_controller(parent, false, handler);
}

HRESULT Environment::CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) {
  ENGINE_METHOD("ICoreWebView2Environment10::CreateCoreWebView2ControllerOptions");
  // Each call returns a fresh options object with its own profile name and in-private flag.
  return hand_out(new ControllerOptions, out);
}

HRESULT Environment::CreateCoreWebView2ControllerWithOptions(
    HWND parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  ENGINE_METHOD("ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions");
  BOOL in_private = FALSE;
  // Null options means a normal profile. If the options cannot report their in-private flag, the
  // call fails with E_INVALIDARG and no controller is made.
  if (options != nullptr && FAILED(options->get_IsInPrivateModeEnabled(&in_private))) return E_INVALIDARG;
  return create_controller(parent, in_private != FALSE, handler);
}

HRESULT Environment::create_controller(HWND parent, bool in_private,
                                       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // A null handler is rejected before anything is logged, so no create_controller line appears for
  // it.
  if (handler == nullptr) return E_POINTER;
  // The log line is written before the IsWindow check, so a call with a bad parent is still
  // visible in the log with parent_is_window false.
  Line("create_controller")
      .flag("in_private", in_private)
      .flag("parent_is_window", IsWindow(parent) != FALSE)
      .num("parent", static_cast<long long>(reinterpret_cast<INT_PTR>(parent)))
      .flag("parent_visible", IsWindowVisible(GetAncestor(parent, GA_ROOT)) != FALSE);
  if (!IsWindow(parent)) return E_INVALIDARG;
  // The handler is wrapped so the posted callback can carry it after this call has already
  // returned S_OK.
  Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
  // The handler is never invoked inside this call. The outcome is chosen when the posted callback
  // runs, from the scenario as it is at that time.
  post([this, parent, held, in_private] {
    // A hanging scenario never calls the handler. Instead it plays the user closing the window
    // during start-up.
    if (scenario->controller_hangs) {
      Line("creation_hangs").str("what", "controller");
      user_closes_during_start(scenario);
      return;
    }
    // A failing scenario result is passed to the handler unchanged, with a null controller, and no
    // Controller object is made.
    if (FAILED(scenario->controller_result)) {
      Line("controller_created").hex("result", static_cast<unsigned long>(scenario->controller_result));
      held.get()->Invoke(scenario->controller_result, nullptr);
      return;
    }
    auto* controller = new Controller(this, parent, in_private);
    // The program's window is the first one; a later controller (a window
    // the program keeps for a new-window request) is not the user's.
    if (host_window() == nullptr) set_host_window(GetAncestor(parent, GA_ROOT));
    Line("controller_created").hex("result", 0);
    // The new controller already owns its View, so the handler can ask for CoreWebView2 at once.
    held.get()->Invoke(S_OK, controller);
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
  ENGINE_METHOD("ICoreWebView2Environment::CreateWebResourceResponse");
  // Both reason and headers are narrowed to byte strings, and the headers text is parsed into a
  // Headers object before the response is built.
  return hand_out(new Response(content, status, narrow(reason), Headers::parse(narrow(headers))), out);
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2Environment::get_BrowserVersionString");
  // The reported version is whatever the scenario holds, widened to UTF-16.
  return co_string(widen(scenario->version), out);
}

HRESULT Environment::get_UserDataFolder(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2Environment7::get_UserDataFolder");
  return co_string(user_data_folder, out);
}

HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                    EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Environment::add_NewBrowserVersionAvailable");
  // The label passed here names this event in the log lines written by add and remove.
  return new_version.add(h, t, "NewBrowserVersionAvailable");
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken t) {
  ENGINE_METHOD("ICoreWebView2Environment::remove_NewBrowserVersionAvailable");
  return new_version.remove(t, "NewBrowserVersionAvailable");
}

// ---- settings --------------------------------------------------------------

Settings::Settings() : Com("settings") {
  // The engine's defaults.
  for (const char* on : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
                         "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                         "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
                         "AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
                         "IsSwipeNavigationEnabled", "IsReputationCheckingRequired"})
    values[on] = true;
  // These two settings start off; every other name in the list above starts on.
  values["IsPasswordAutosaveEnabled"] = false;
  values["IsNonClientRegionSupportEnabled"] = false;
}

// Generates a getter and putter for each boolean setting, both keyed by the setting's name in
// values. The putter logs every write, including one that leaves the value unchanged.
#define ENGINE_DOUBLE_BOOL(name)                                         \
  HRESULT Settings::get_##name(BOOL* out) {                              \
    ENGINE_METHOD("ICoreWebView2Settings::get_" #name);                  \
    return put<BOOL>(out, values[#name]);                                \
  }                                                                      \
  HRESULT Settings::put_##name(BOOL value) {                             \
    ENGINE_METHOD("ICoreWebView2Settings::put_" #name);                  \
    values[#name] = value != FALSE;                                      \
    Line("setting").str("name", #name).flag("value", value != FALSE);    \
    return S_OK;                                                         \
  }
ENGINE_DOUBLE_BOOL(IsScriptEnabled)
ENGINE_DOUBLE_BOOL(IsWebMessageEnabled)
ENGINE_DOUBLE_BOOL(AreDefaultScriptDialogsEnabled)
ENGINE_DOUBLE_BOOL(IsStatusBarEnabled)
ENGINE_DOUBLE_BOOL(AreDevToolsEnabled)
ENGINE_DOUBLE_BOOL(AreDefaultContextMenusEnabled)
ENGINE_DOUBLE_BOOL(AreHostObjectsAllowed)
ENGINE_DOUBLE_BOOL(IsZoomControlEnabled)
ENGINE_DOUBLE_BOOL(IsBuiltInErrorPageEnabled)
ENGINE_DOUBLE_BOOL(AreBrowserAcceleratorKeysEnabled)
ENGINE_DOUBLE_BOOL(IsPasswordAutosaveEnabled)
ENGINE_DOUBLE_BOOL(IsGeneralAutofillEnabled)
ENGINE_DOUBLE_BOOL(IsPinchZoomEnabled)
ENGINE_DOUBLE_BOOL(IsSwipeNavigationEnabled)
ENGINE_DOUBLE_BOOL(IsReputationCheckingRequired)
ENGINE_DOUBLE_BOOL(IsNonClientRegionSupportEnabled)
#undef ENGINE_DOUBLE_BOOL

HRESULT Settings::get_UserAgent(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2Settings2::get_UserAgent");
  // An empty stored agent means the default string is reported, so putting an empty agent brings
  // the default back.
  return co_string(widen(user_agent.empty() ? "Mozilla/5.0 (Windows NT 10.0; Win64; x64) EngineDouble" : user_agent),
                   out);
}
HRESULT Settings::put_UserAgent(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2Settings2::put_UserAgent");
  user_agent = narrow(value);
  Line("setting").str("name", "UserAgent").str("value", user_agent);
  return S_OK;
}

// Builds a flat JSON object from values, such as {"A":true,"B":false}. A comma is added only once
// out holds more than the opening brace.
std::string Settings::json() const {
  std::string out = "{";
  for (auto& [name, on] : values) {
    if (out.size() > 1) out += ",";
    out += json_quote(name) + (on ? ":true" : ":false");
  }
  return out + "}";
}

// ---- frames ----------------------------------------------------------------

#define ENGINE_DOUBLE_FRAME_EVENT(Name, member, handler)                              \
  HRESULT Frame::add_##Name(handler* h, EventRegistrationToken* t) {                  \
    ENGINE_METHOD("ICoreWebView2Frame::add_" #Name);                                  \
    return member.add(h, t, "frame." #Name);                                          \
  }                                                                                   \
  HRESULT Frame::remove_##Name(EventRegistrationToken t) {                            \
    ENGINE_METHOD("ICoreWebView2Frame::remove_" #Name);                               \
    return member.remove(t, "frame." #Name);                                          \
  }
// Each frame event gets an add and remove pair that forwards to its own handler list, labelled
// with a "frame." prefix in the log.
ENGINE_DOUBLE_FRAME_EVENT(NameChanged, name_changed, ICoreWebView2FrameNameChangedEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(Destroyed, destroyed_event, ICoreWebView2FrameDestroyedEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(NavigationStarting, navigation_starting, ICoreWebView2FrameNavigationStartingEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(ContentLoading, content_loading, ICoreWebView2FrameContentLoadingEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(NavigationCompleted, navigation_completed, ICoreWebView2FrameNavigationCompletedEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(DOMContentLoaded, dom_content_loaded, ICoreWebView2FrameDOMContentLoadedEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(WebMessageReceived, web_message_received, ICoreWebView2FrameWebMessageReceivedEventHandler)
ENGINE_DOUBLE_FRAME_EVENT(FrameCreated, child_frame_created, ICoreWebView2FrameChildFrameCreatedEventHandler)
#undef ENGINE_DOUBLE_FRAME_EVENT

HRESULT Frame::get_Name(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2Frame::get_Name");
  // A destroyed frame refuses these calls with ERROR_INVALID_STATE. IsDestroyed and get_FrameId
  // below keep answering after destruction.
  if (destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return co_string(widen(name), out);
}
HRESULT Frame::IsDestroyed(BOOL* out) { return put<BOOL>(out, destroyed); }
HRESULT Frame::get_FrameId(UINT32* out) { return put(out, id); }

// Nothing is run. The call is logged with the frame's name and current source, and the handler
// later receives S_OK with the JSON result null.
HRESULT Frame::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) {
  ENGINE_METHOD("ICoreWebView2Frame2::ExecuteScript");
  if (destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("execute_script").str("frame", name).str("source", source).str("script", script);
  if (h != nullptr) {
    Held<ICoreWebView2ExecuteScriptCompletedHandler> held(h);
    post([held] { held.get()->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

// Posting to a frame is only logged; no frame-side listener is reached.
HRESULT Frame::PostWebMessageAsJson(LPCWSTR json) {
  ENGINE_METHOD("ICoreWebView2Frame2::PostWebMessageAsJson");
  if (destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("posted_to_frame").str("frame", name).str("source", source).str("kind", "json").str("message", json);
  return S_OK;
}

HRESULT Frame::PostWebMessageAsString(LPCWSTR text) {
  ENGINE_METHOD("ICoreWebView2Frame2::PostWebMessageAsString");
  if (destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("posted_to_frame").str("frame", name).str("source", source).str("kind", "string").str("message", text);
  return S_OK;
}

void Frame::navigate(const std::string& uri) {
  // The id comes from the view's counter, so frame and top-level navigations never share an id.
  const UINT64 id_nav = ++view->next_navigation;
  auto* starting = new NavigationStartingArgs(uri, false, id_nav);
  Line("frame_navigation_starting").str("frame", name).str("uri", uri);
  // The same args object goes to the frame's handlers and then to the view's
  // FrameNavigationStarting handlers. A cancel set by either is seen by the check below.
  navigation_starting.fire(this, starting);
  view->ev_FrameNavigationStarting.fire(view, starting);
  if (starting->cancel) {
    Line("frame_navigation_cancelled").str("frame", name).str("uri", uri);
    // A cancelled frame navigation completes at once with OPERATION_CANCELED and HTTP status 0. No
    // fetch is made and the frame's source stays as it was.
    auto* done = new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id_nav, 0);
    navigation_completed.fire(this, done);
    view->ev_FrameNavigationCompleted.fire(view, done);
    return;
  }
  // Frame documents go through the view's filters and WebResourceRequested handlers, like
  // top-level documents.
  view->fetch(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT,
              [this, uri, id_nav](bool, int status) {
                // The frame may have been destroyed while the fetch was outstanding, for example
                // by a new top-level document. In that case nothing is committed or fired.
                if (destroyed) return;
                source = uri;
                Line("frame_document").str("frame", name).str("uri", uri).num("scripts", view->ready_scripts());
                // ContentLoading and DOMContentLoaded fire only on the frame's own handlers; only
                // NavigationCompleted is also raised on the view.
                content_loading.fire(this, new ContentLoadingArgs(false, id_nav));
                dom_content_loaded.fire(this, new DomContentLoadedArgs(id_nav));
                // Any status below 400 counts as success. For example, 404 gives IsSuccess false,
                // web status UNKNOWN and HTTP status 404.
                auto* done = new NavigationCompletedArgs(status < 400, status < 400 ? 0 : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                                                         id_nav, status);
                navigation_completed.fire(this, done);
                view->ev_FrameNavigationCompleted.fire(view, done);
              });
}

void Frame::destroy() {
  // Destroy runs once. Destroyed is fired before the handler lists are cleared, so handlers hear
  // it once and nothing after it.
  if (destroyed) return;
  destroyed = true;
  Line("frame_destroyed").str("frame", name);
  destroyed_event.fire(this, static_cast<IUnknown*>(nullptr));
  clear_handlers();
}

// Also used by View::close, which drops a frame's handlers without marking the frame destroyed.
void Frame::clear_handlers() {
  name_changed.clear();
  destroyed_event.clear();
  navigation_starting.clear();
  content_loading.clear();
  navigation_completed.clear();
  dom_content_loaded.clear();
  web_message_received.clear();
  child_frame_created.clear();
}

// ---- view ------------------------------------------------------------------

View::View(Environment* environment, Controller* controller)
    : Com("view"), environment(environment), controller(controller), settings(new Settings) {}

// The event list in view_events.inc expands here into add and remove methods for each ev_ member.
// View::close includes the same list again to clear each of them.
#define ENGINE_DOUBLE_EVENT(name, handler)                              \
  HRESULT View::add_##name(handler* h, EventRegistrationToken* t) {     \
    ENGINE_METHOD("ICoreWebView2::add_" #name);                         \
    return ev_##name.add(h, t, #name);                                  \
  }                                                                     \
  HRESULT View::remove_##name(EventRegistrationToken t) {               \
    ENGINE_METHOD("ICoreWebView2::remove_" #name);                      \
    return ev_##name.remove(t, #name);                                  \
  }
#include "view_events.inc"
#undef ENGINE_DOUBLE_EVENT

HRESULT View::get_Settings(ICoreWebView2Settings** out) {
  ENGINE_METHOD("ICoreWebView2::get_Settings");
  // Every call hands out the settings object created with this view.
  return hand_out(settings, out);
}

HRESULT View::get_Source(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2::get_Source");
  return co_string(widen(source), out);
}

HRESULT View::Navigate(LPCWSTR uri) {
  ENGINE_METHOD("ICoreWebView2::Navigate");
  // A closed view refuses before logging, so no navigate line appears.
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // scripts_pending is logged so a test can see a navigation issued before every AddScript
  // completion has been delivered.
  Line("navigate").str("uri", uri).num("scripts_pending", scripts_pending);
  if (uri == nullptr) return E_INVALIDARG;
  const std::string target = narrow(uri);
  // The engine refuses what is not an absolute URL.
  if (target.find(':') == std::string::npos) return E_INVALIDARG;
  // The navigation itself runs later through post, tagged "host". Only the colon check above is
  // done here.
  post([this, target] { navigate(target, "host"); });
  return S_OK;
}

HRESULT View::NavigateToString(LPCWSTR html) {
  ENGINE_METHOD("ICoreWebView2::NavigateToString");
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (html == nullptr) return E_INVALIDARG;
  std::string text = narrow(html);
  // The log line is written before the size check, so an oversized string is still recorded;
  // body_json logs it as null above 256 KiB.
  Line("navigate_to_string").num("bytes", static_cast<long long>(text.size())).raw("html", body_json(text));
  // The limit applies to the narrowed byte length: 2 MiB of text is accepted, one byte more is
  // refused.
  if (text.size() > 2 * 1024 * 1024) return E_INVALIDARG;
  // String content is committed as about:blank, with the HTML passed on so commit_history can keep
  // it.
  post([this, text] { navigate("about:blank", "string", text); });
  return S_OK;
}

HRESULT View::AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
  ENGINE_METHOD("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
  if (script == nullptr) return E_INVALIDARG;
  // Ids are successive decimal counters, so adding the same script twice gives two entries with
  // different ids.
  std::string id = std::to_string(next_script++);
  scripts.push_back({id, narrow(script)});
  Line("add_script").str("id", id).str("script", script);
  if (h != nullptr) {
    Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(h);
    // scripts_pending counts completions not yet delivered. It drops back when the delayed
    // callback runs, and the delay comes from the scenario.
    ++scripts_pending;
    post(
        [this, held, id] {
          --scripts_pending;
          Line("script_ready").str("id", id);
          // The handler receives the same id string stored in scripts, which is what Remove
          // matches against.
          held.get()->Invoke(S_OK, widen(id).c_str());
        },
        environment->scenario->script_completion_delay_ms);
  }
  return S_OK;
}

HRESULT View::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  ENGINE_METHOD("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated");
  std::string key = narrow(id);
  Line("remove_script").str("id", key);
  // Only the first entry with this id is removed; an unknown id still returns S_OK.
  for (auto it = scripts.begin(); it != scripts.end(); ++it)
    if (it->first == key) {
      scripts.erase(it);
      break;
    }
  return S_OK;
}

HRESULT View::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) {
  ENGINE_METHOD("ICoreWebView2::ExecuteScript");
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("execute_script").str("frame", "top").str("source", source).str("script", script);
  // A host script that calls into the page object runs the page's listener
  // inside it.
  if (narrow(script).find("runCallback(") != std::string::npos) event_delivered("execute_script");
  if (h != nullptr) {
    Held<ICoreWebView2ExecuteScriptCompletedHandler> held(h);
    post([held] { held.get()->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

HRESULT View::PostWebMessageAsJson(LPCWSTR json) {
  ENGINE_METHOD("ICoreWebView2::PostWebMessageAsJson");
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("posted_to_frame").str("frame", "top").str("source", source).str("kind", "json").str("message", json);
  return S_OK;
}

HRESULT View::PostWebMessageAsString(LPCWSTR text) {
  ENGINE_METHOD("ICoreWebView2::PostWebMessageAsString");
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Line("posted_to_frame").str("frame", "top").str("source", source).str("kind", "string").str("message", text);
  // This is a prefix test, so {"event":"x"} counts as a delivered event but { "event":"x"} with a
  // space does not.
  if (narrow(text).rfind("{\"event\":", 0) == 0) event_delivered("web_message");
  return S_OK;
}

HRESULT View::get_DocumentTitle(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2::get_DocumentTitle");
  // The reported title is the current source URL.
  return co_string(widen(source), out);
}

HRESULT View::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  ENGINE_METHOD("ICoreWebView2::AddWebResourceRequestedFilter");
  if (uri == nullptr) return E_INVALIDARG;
  // The plain form always records the DOCUMENT source kind. Duplicate filters are kept as separate
  // entries.
  filters.push_back({narrow(uri), context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
  Line("add_filter").str("uri", uri).str("context", context_name(context)).str("source_kinds", "document");
  return S_OK;
}

HRESULT View::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  ENGINE_METHOD("ICoreWebView2::RemoveWebResourceRequestedFilter");
  Line("remove_filter").str("uri", uri).str("context", context_name(context));
  std::string key = narrow(uri);
  // Removal ignores source kinds and takes out only the first entry with the same URI and context.
  for (auto it = filters.begin(); it != filters.end(); ++it)
    if (it->uri == key && it->context == context) {
      filters.erase(it);
      return S_OK;
    }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT View::AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                                  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  ENGINE_METHOD("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds");
  if (uri == nullptr) return E_INVALIDARG;
  // Unlike the plain form, the caller's source kinds are stored as given.
  filters.push_back({narrow(uri), context, kinds});
  Line("add_filter").str("uri", uri).str("context", context_name(context)).num("source_kinds", kinds);
  return S_OK;
}

HRESULT View::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  ENGINE_METHOD("ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds");
  std::string key = narrow(uri);
  // Here removal needs the exact same kinds value as well, so a filter added by the plain form is
  // matched only with kinds DOCUMENT.
  for (auto it = filters.begin(); it != filters.end(); ++it)
    if (it->uri == key && it->context == context && it->kinds == kinds) {
      filters.erase(it);
      return S_OK;
    }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT View::get_Environment(ICoreWebView2Environment** out) {
  ENGINE_METHOD("ICoreWebView2_2::get_Environment");
  return hand_out(environment, out);
}

// Stop is only logged; queued navigation and step callbacks still run.
HRESULT View::Stop() {
  ENGINE_METHOD("ICoreWebView2::Stop");
  Line("stop");
  return S_OK;
}

HRESULT View::Reload() {
  ENGINE_METHOD("ICoreWebView2::Reload");
  Line("reload").str("uri", source);
  // source is read when the posted callback runs, not at the time of this call.
  post([this] { navigate(source, "reload"); });
  return S_OK;
}

HRESULT View::OpenDevToolsWindow() {
  ENGINE_METHOD("ICoreWebView2::OpenDevToolsWindow");
  Line("devtools_opened").str("by", "host");
  return S_OK;
}

// Returns the first live frame with this name and skips destroyed ones that share it. A miss is
// logged as a scenario error and yields null.
Frame* View::frame(const std::string& name) {
  for (Frame* f : frames)
    if (f->name == name && !f->destroyed) return f;
  Line("scenario_error").str("text", "no frame " + name);
  return nullptr;
}

void View::fetch(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind, std::function<void(bool, int)> then) {
  bool filtered = false;
  // A filter matches when its context is ALL or equal to the request's context, it shares a
  // source-kind bit, and its URI pattern matches. For example, an IMAGE filter never catches a
  // document request.
  for (const Filter& f : filters) {
    const bool context_ok = f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context;
    if (context_ok && (f.kinds & kind) != 0 && wildcard_match(f.uri, uri)) filtered = true;
  }
  // With no matching filter or no handler registered, the request goes straight on as not served
  // with status 200.
  if (!filtered || ev_WebResourceRequested.empty()) {
    Line("request").str("uri", uri).str("context", context_name(context)).flag("intercepted", false);
    then(false, 200);
    return;
  }
  // Requests made here are always GETs.
  auto* request = new Request(uri, "GET");
  auto* args = new ResourceRequestedArgs(request, context, kind);
  ev_WebResourceRequested.fire(this, args);
  // The outcome is read in the callback given to args->after, not straight after fire, so the
  // handlers' response is in place when it runs.
  args->after([args, uri, context, then] {
    // Intercepting without setting a response lets the request continue as a normal, unserved 200.
    if (args->response == nullptr) {
      Line("request").str("uri", uri).str("context", context_name(context)).flag("intercepted", true).flag("served",
                                                                                                           false);
      then(false, 200);
      return;
    }
    Response* r = args->response;
    // The body is taken from the response for logging and logged through body_json.
    std::string body = r->take_body();
    Line("served")
        .str("uri", uri)
        .str("context", context_name(context))
        .num("status", r->status)
        .str("reason", r->reason)
        .raw("headers", r->headers->headers.json())
        .num("bytes", static_cast<long long>(body.size()))
        .raw("body", body_json(body));
    // A served response passes its own status, so a handler returning 500 makes the navigation
    // fail with HTTP status 500.
    then(true, r->status);
  });
}

void View::navigate(const std::string& uri, const std::string& how, const std::string& html) {
  if (closed) return;
  // A beforeunload listener can stop the navigation before any event fires or any id is used.
  if (!beforeunload_lets_go(*this, uri, how)) return;
  const UINT64 id = ++next_navigation;
  // Only "user" and "drop" navigations are reported as user initiated.
  const bool user = how == "user" || how == "drop";
  // A target of zero or more marks a back or forward move through history.
  const int target = history_target_for(how);
  auto* starting = new NavigationStartingArgs(uri, user, id);
  if (how == "reload") {
    starting->kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
  } else if (target >= 0) {
    starting->kind = COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
  }
  Line("navigation_starting").str("uri", uri).str("by", how).num("id", static_cast<long long>(id));
  ev_NavigationStarting.fire(this, starting);
  // A cancelled navigation completes with OPERATION_CANCELED and leaves the source, frames and
  // history as they were.
  if (starting->cancel) {
    Line("navigation_cancelled").str("uri", uri).str("by", how);
    ev_NavigationCompleted.fire(this, new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                                                  id, 0));
    return;
  }
  // String navigations look up their rule under the key "string" rather than about:blank.
  Rule* rule = match_rule(*environment->scenario, how == "string" ? "string" : uri);
  // A download rule turns the navigation into a download, so only NavigationStarting has fired for
  // it.
  if (rule != nullptr && rule->becomes_download) {
    become_download(uri, id);
    return;
  }
  // Runs either right away or as the fetch continuation. Everything it needs is captured by value.
  auto commit = [this, uri, how, id, rule, target, html](bool served, int status) {
    // The old document's frames fire Destroyed before the source changes. Raising generation makes
    // queued steps of the old document drop themselves.
    for (Frame* f : frames) f->destroy();
    frames.clear();
    ++generation;
    // beforeunload and the page listener belong to the document being left, so they do not carry
    // over.
    beforeunload.clear();
    listener.clear();
    if (full_screen) {
      // Leaving the document leaves full screen.
      full_screen = false;
      ev_ContainsFullScreenElementChanged.fire(this, static_cast<IUnknown*>(nullptr));
    }
    source = uri;
    commit_history(target, uri, how, html);
    // A rule's failure applies only when no handler served the request; a served response
    // overrides it.
    const bool failed = !served && rule != nullptr && !rule->fail.empty();
    // A failure gives HTTP status 0. A served request or a URI with no rule uses the fetched
    // status; otherwise the rule's http_status is used. For example, a rule status of 404 gives ok
    // false and web status UNKNOWN, while the document line is still logged.
    const int http = failed ? 0 : served || rule == nullptr ? status : rule->http_status;
    const bool ok = !failed && http < 400;
    // An HTTP error status still shows the server's page; only a network
    // failure shows the engine's error page, when that is enabled.
    const bool error_page = failed && settings->value("IsBuiltInErrorPageEnabled");
    const int web_status = failed ? web_error_status(rule->fail) : ok ? 0 : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // The order is SourceChanged, ContentLoading, HistoryChanged, then DOMContentLoaded only on
    // success, then NavigationCompleted.
    ev_SourceChanged.fire(this, new SourceChangedArgs);
    ev_ContentLoading.fire(this, new ContentLoadingArgs(error_page, id));
    ev_HistoryChanged.fire(this, static_cast<IUnknown*>(nullptr));
    if (failed) {
      Line("navigation_failed").str("uri", uri).str("status", rule->fail).flag("error_page", error_page);
    } else {
      Line("document")
          .str("uri", uri)
          .str("by", how)
          .flag("served", served)
          .num("http_status", http)
          .num("scripts", ready_scripts())
          .raw("settings", settings->json());
      // file: URLs get an extra line so drops and direct file loads can be checked.
      if (uri.rfind("file:", 0) == 0) Line("file_loaded").str("uri", uri).str("by", how);
      ev_DOMContentLoaded.fire(this, new DomContentLoadedArgs(id));
    }
    ev_NavigationCompleted.fire(this, new NavigationCompletedArgs(ok, web_status, id, http));
    // The rule's steps start only after NavigationCompleted has fired, tied to this document's
    // generation.
    if (rule != nullptr && !rule->steps.empty() && !(failed && false)) {
      // Steps still run with scripts disabled; run_steps skips the scripted ones one at a time.
      if (!settings->value("IsScriptEnabled")) Line("scripts_disabled").str("uri", uri);
      run_steps(std::make_shared<std::vector<Step>>(rule->steps), 0, generation);
    }
  };
  // String content and about:blank commit without a fetch, so filters and WebResourceRequested
  // never see them.
  if (how == "string" || uri == "about:blank") {
    commit(false, 200);
    return;
  }
  if (rule != nullptr && rule->fail == "OPERATION_CANCELED") {
    // Stopped or replaced before it committed: nothing of it stays (the
    // status's own description, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_web_error_status).
    Line("navigation_cancelled").str("uri", uri).str("by", "engine");
    ev_NavigationCompleted.fire(this, new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                                                  id, 0));
    return;
  }
  // Any other rule failure commits without a fetch; served is false, so the failure path is taken.
  if (rule != nullptr && !rule->fail.empty()) {
    commit(false, 0);
    return;
  }
  fetch(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, commit);
}

// Plays one step for each posted callback and schedules the next from inside it. A "wait" step
// delays its own callback by the number of milliseconds in first.
void View::run_steps(std::shared_ptr<std::vector<Step>> steps, size_t at, unsigned gen) {
  if (at >= steps->size()) return;
  const Step step = (*steps)[at];
  unsigned delay = 0;
  if (step.verb == "wait") {
    delay = static_cast<unsigned>(std::stoul(step.first));
  }
  post(
      [this, steps, at, gen, step] {
        // A closed view or a newer document makes the rest of the chain stop, logging how many
        // steps were left.
        if (closed || gen != generation) {
          Line("steps_dropped").str("at", step.verb).num("left", static_cast<long long>(steps->size() - at));
          return;
        }
        if (!browser_step_ready(*this, step)) {
          // A step that is not ready yet is tried again at the same index after 50 ms.
          post([this, steps, at, gen] { run_steps(steps, at, gen); }, 50);
          return;
        }
        const std::string& v = step.verb;
        // Scripted steps are skipped while scripts are disabled, but the chain still moves on to
        // the next step.
        const bool scripted = v == "post" || v == "postjson" || v == "navigate" || v == "newwindow";
        if (scripted && !settings->value("IsScriptEnabled")) {
          Line("step_skipped").str("step", v).str("why", "scripts disabled");
        } else if (v == "frame") {
          // "frame NAME URI [in PARENT]": PARENT's child, announced by that frame.
          std::string uri = step.rest, parent_name;
          const size_t in = uri.find(" in ");
          if (in != std::string::npos) {
            parent_name = uri.substr(in + 4);
            uri = uri.substr(0, in);
          }
          Frame* parent = parent_name.empty() ? nullptr : frame(parent_name);
          // A named parent that cannot be found means no frame is made; frame() has already logged
          // the miss.
          if (parent_name.empty() || parent != nullptr) {
            auto* f = new Frame(this, step.first, next_frame++);
            frames.push_back(f);
            Line("frame_created").str("frame", f->name).str("uri", uri).str("parent", parent ? parent->name : "top");
            if (parent != nullptr) {
              // A child frame is announced only on its parent's child event; a top-level frame
              // only on the view's FrameCreated.
              parent->child_frame_created.fire(parent, new FrameCreatedArgs(f));
            } else {
              ev_FrameCreated.fire(this, new FrameCreatedArgs(f));
            }
            // The frame starts navigating after it is announced, so FrameCreated handlers can
            // subscribe to its events first.
            f->navigate(uri);
          }
        } else if (v == "framenav") {
          if (Frame* f = frame(step.first)) f->navigate(step.rest);
        } else if (v == "unframe") {
          if (Frame* f = frame(step.first)) {
            f->destroy();
          }
        } else if (v == "post" || v == "postjson") {
          const bool is_string = v == "post";
          // "post" sends rest as a JSON string, so hi becomes "hi"; "postjson" passes rest through
          // as JSON text unchanged.
          const std::string json = is_string ? json_quote(step.rest) : step.rest;
          if (!settings->value("IsWebMessageEnabled")) {
            Line("message_dropped").str("frame", step.first).str("why", "web messages disabled");
          } else if (step.first == "top") {
            // heard records whether any handler was registered when the message arrived.
            Line("message").str("frame", "top").str("source", source).str("message", step.rest).flag(
                "heard", !ev_WebMessageReceived.empty());
            ev_WebMessageReceived.fire(this, new WebMessageArgs(source, json, is_string, step.rest));
          } else if (Frame* f = frame(step.first)) {
            Line("message").str("frame", f->name).str("source", f->source).str("message", step.rest).flag(
                "heard", !f->web_message_received.empty());
            f->web_message_received.fire(f, new WebMessageArgs(f->source, json, is_string, step.rest));
          }
        } else if (v == "request") {
          // A standalone resource request; its result is ignored.
          fetch(step.first, context_by_name(step.rest), COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT,
                [](bool, int) {});
        } else if (v == "navigate") {
          // Page navigations count as user initiated only when rest is "user".
          navigate(step.first, step.rest == "user" ? "user" : "page");
        } else if (v == "drop") {
          // First and rest are joined back with one space, so C:\My Files\a.txt split into "C:\My"
          // and "Files\a.txt" comes out whole.
          std::string path = step.first + (step.rest.empty() ? "" : " " + step.rest);
          if (!controller->allow_drop) {
            Line("drop").str("path", path).flag("accepted_by_view", false);
          } else {
            Line("drop").str("path", path).flag("accepted_by_view", true);
            // An accepted drop navigates to the file's URL as a user-initiated "drop".
            navigate(file_url(path), "drop");
          }
        } else if (v == "listener") {
          // "listener newwindow URI": from now on the document's event
          // listener calls window.open(URI) whenever an event reaches it.
          auto [verb, rest] = std::pair{step.first, step.rest};
          const size_t sp = rest.find(' ');
          listener.push_back({verb, sp == std::string::npos ? rest : rest.substr(0, sp),
                              sp == std::string::npos ? std::string() : rest.substr(sp + 1)});
          Line("listener_added").str("does", verb).str("uri", listener.back().first);
        } else if (v == "dropzone") {
          // A file dropped on the page's own drop zone: its drop handler
          // takes it (preventDefault), so the engine navigates nowhere. Only
          // with AllowExternalDrop TRUE does the view take external drops at
          // all (ICoreWebView2Controller4::put_AllowExternalDrop).
          std::string path = step.first + (step.rest.empty() ? "" : " " + step.rest);
          Line("drop").str("path", path).flag("accepted_by_view", controller->allow_drop).str("on", "zone");
          if (controller->allow_drop) Line("page_drop_event").str("path", path).str("source", source);
        } else if (v == "download") {
          // With no name given, the file is called download.bin and is placed in Downloads under
          // the profile path.
          std::string name = step.rest.empty() ? "download.bin" : step.rest;
          wchar_t profile[MAX_PATH] = L"C:\\users\\Public";
          GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
          auto* op = new DownloadOperation(step.first, narrow(profile) + "\\Downloads\\" + name);
          auto* args = new DownloadStartingArgs(op);
          ev_DownloadStarting.fire(this, args);
          // The outcome is logged after the handlers. A cancel on the args or on the operation
          // both count as cancelled, and unhandled downloads are marked as using the engine UI.
          args->after([args, op] {
            const bool cancelled = args->cancel || op->cancelled;
            Line("download")
                .str("uri", op->uri)
                .flag("cancelled", cancelled)
                .flag("handled", args->handled)
                .flag("engine_ui", !args->handled)
                .str("path", args->path);
          });
        } else if (v == "zoom") {
          if (settings->value("IsZoomControlEnabled")) {
            // Each zoom step multiplies the factor by 1.1, so 1.0 becomes 1.1 and is logged as
            // 110. Unlike put_ZoomFactor, this path fires ZoomFactorChanged.
            controller->zoom *= 1.1;
            Line("zoom").flag("changed", true).num("percent", static_cast<long long>(controller->zoom * 100 + 0.5));
            controller->zoom_changed.fire(controller, static_cast<IUnknown*>(nullptr));
          } else {
            Line("zoom").flag("changed", false);
          }
        } else if (v == "devtools") {
          const bool on = settings->value("AreDevToolsEnabled");
          Line(on ? "devtools_opened" : "devtools_refused").str("by", "user");
        } else if (v == "minimize") {
          Line("user_minimizes_window");
          // This acts on the real host window recorded when the first controller was created.
          ShowWindow(host_window(), SW_MINIMIZE);
        } else if (v == "close") {
          Line("user_closes_window");
          PostMessageW(host_window(), WM_CLOSE, 0, 0);
        } else if (play_browser_step(*this, step)) {
          // full screen, permissions, new windows, beforeunload
        } else if (play_failure_step(step)) {
        } else if (v != "wait") {
          Line("scenario_error").str("text", "unknown step " + v);
        }
        // The next step is always scheduled, even after a skip. If this step committed a new
        // document synchronously, generation has changed and the next callback drops the rest.
        run_steps(steps, at + 1, gen);
      },
      delay);
}

void View::event_delivered(const std::string& how) {
  // Runs the page's stored listener entries once per delivered event; only newwindow entries act.
  if (listener.empty()) return;
  // WebView2Feedback #3255: a window.open made while the host's
  // ExecuteScript runs is reported with IsUserInitiated TRUE, as if the
  // user had clicked; a web message's listener runs with no gesture.
  const bool gesture = how == "execute_script";
  Line("listener_runs").str("delivery", how).flag("gesture", gesture).str("source", source);
  for (const Step& step : listener) {
    if (step.verb == "newwindow") {
      // A copy is changed so the stored listener entry keeps its original rest for later
      // deliveries.
      Step s = step;
      s.rest = gesture ? "user" : "";
      play_browser_step(*this, s);
    }
  }
}

void View::close() {
  // Closing clears every frame's handlers and every view event without destroying frames, so no
  // Destroyed event fires. Calls that check closed then refuse.
  closed = true;
  for (Frame* f : frames) f->clear_handlers();
#define ENGINE_DOUBLE_EVENT(name, handler) ev_##name.clear();
#include "view_events.inc"
#undef ENGINE_DOUBLE_EVENT
}

// ---- controller ------------------------------------------------------------

Controller::Controller(Environment* environment, HWND parent, bool in_private)
    : Com("controller"), environment(environment), parent(parent), view(new View(environment, this)),
      in_private(in_private) {}

// The profile name is only stored; nothing in this file reads it back.
HRESULT ControllerOptions::get_ProfileName(LPWSTR* out) { return co_string(widen(profile_name), out); }
HRESULT ControllerOptions::put_ProfileName(LPCWSTR value) {
  ENGINE_METHOD("ICoreWebView2ControllerOptions::put_ProfileName");
  profile_name = narrow(value);
  return S_OK;
}
HRESULT ControllerOptions::get_IsInPrivateModeEnabled(BOOL* out) { return put<BOOL>(out, in_private); }
HRESULT ControllerOptions::put_IsInPrivateModeEnabled(BOOL value) {
  ENGINE_METHOD("ICoreWebView2ControllerOptions::put_IsInPrivateModeEnabled");
  in_private = value != FALSE;
  return S_OK;
}

HRESULT Profile::get_ProfileName(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2Profile::get_ProfileName");
  return co_string(widen(name), out);
}
HRESULT Profile::get_IsInPrivateModeEnabled(BOOL* out) {
  ENGINE_METHOD("ICoreWebView2Profile::get_IsInPrivateModeEnabled");
  return put<BOOL>(out, in_private);
}

HRESULT View::get_Profile(ICoreWebView2Profile** out) {
  ENGINE_METHOD("ICoreWebView2_13::get_Profile");
  // Each call makes a new Profile with an empty name and the controller's in-private flag.
  return hand_out(new Profile("", controller->in_private), out);
}

HRESULT Controller::get_IsVisible(BOOL* out) { return put<BOOL>(out, visible); }
HRESULT Controller::put_IsVisible(BOOL value) {
  ENGINE_METHOD("ICoreWebView2Controller::put_IsVisible");
  visible = value != FALSE;
  Line("visible").flag("value", visible);
  return S_OK;
}
HRESULT Controller::get_Bounds(RECT* out) { return put(out, bounds); }
HRESULT Controller::put_Bounds(RECT value) {
  ENGINE_METHOD("ICoreWebView2Controller::put_Bounds");
  bounds = value;
  RECT client{};
  // The parent's client rect, DPI and minimized state are logged next to the bounds so tests can
  // compare them.
  GetClientRect(parent, &client);
  Line("bounds")
      .raw("rect", rect_json(value))
      .raw("parent_client", rect_json(client))
      .num("dpi", window_dpi(parent))
      .flag("parent_minimized", IsIconic(GetAncestor(parent, GA_ROOT)) != FALSE);
  return S_OK;
}
HRESULT Controller::get_ZoomFactor(double* out) { return put(out, zoom); }
HRESULT Controller::put_ZoomFactor(double value) {
  ENGINE_METHOD("ICoreWebView2Controller::put_ZoomFactor");
  // Putting the factor does not fire ZoomFactorChanged; only the zoom step does.
  zoom = value;
  Line("zoom_factor").num("percent", static_cast<long long>(value * 100 + 0.5));
  return S_OK;
}
HRESULT Controller::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller::add_ZoomFactorChanged");
  return zoom_changed.add(h, t, "ZoomFactorChanged");
}
HRESULT Controller::remove_ZoomFactorChanged(EventRegistrationToken t) { return zoom_changed.remove(t, "ZoomFactorChanged"); }
HRESULT Controller::SetBoundsAndZoomFactor(RECT b, double z) {
  ENGINE_METHOD("ICoreWebView2Controller::SetBoundsAndZoomFactor");
  // Zoom is set before bounds, and the call returns put_Bounds's result.
  put_ZoomFactor(z);
  return put_Bounds(b);
}
HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  ENGINE_METHOD("ICoreWebView2Controller::MoveFocus");
  if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  HWND root = GetAncestor(parent, GA_ROOT);
  Line("focus")
      .num("reason", reason)
      .flag("window_minimized", IsIconic(root) != FALSE)
      .flag("window_foreground", GetForegroundWindow() == root)
      .str("source", view->source);
  // GotFocus fires later through post, not inside MoveFocus.
  post([this] { got_focus.fire(this, static_cast<IUnknown*>(nullptr)); });
  return S_OK;
}
HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller::add_GotFocus");
  return got_focus.add(h, t, "GotFocus");
}
HRESULT Controller::remove_GotFocus(EventRegistrationToken t) { return got_focus.remove(t, "GotFocus"); }
HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller::add_LostFocus");
  return lost_focus.add(h, t, "LostFocus");
}
HRESULT Controller::remove_LostFocus(EventRegistrationToken t) { return lost_focus.remove(t, "LostFocus"); }
HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                              EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller::add_AcceleratorKeyPressed");
  return accelerator.add(h, t, "AcceleratorKeyPressed");
}
HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken t) {
  return accelerator.remove(t, "AcceleratorKeyPressed");
}
HRESULT Controller::add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller::add_MoveFocusRequested");
  return move_focus_requested.add(h, t, "MoveFocusRequested");
}
HRESULT Controller::remove_MoveFocusRequested(EventRegistrationToken t) {
  return move_focus_requested.remove(t, "MoveFocusRequested");
}
HRESULT Controller::get_ParentWindow(HWND* out) { return put(out, parent); }
HRESULT Controller::put_ParentWindow(HWND value) {
  ENGINE_METHOD("ICoreWebView2Controller::put_ParentWindow");
  parent = value;
  Line("parent_window").flag("is_window", IsWindow(value) != FALSE);
  return S_OK;
}
HRESULT Controller::NotifyParentWindowPositionChanged() {
  ENGINE_METHOD("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
  Line("parent_moved");
  return S_OK;
}
HRESULT Controller::Close() {
  ENGINE_METHOD("ICoreWebView2Controller::Close");
  // Close runs once. It closes the view first, then clears the controller's own event lists.
  if (closed) return S_OK;
  closed = true;
  Line("controller_closed");
  view->close();
  zoom_changed.clear();
  got_focus.clear();
  lost_focus.clear();
  accelerator.clear();
  move_focus_requested.clear();
  scale_changed.clear();
  return S_OK;
}
HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
  ENGINE_METHOD("ICoreWebView2Controller::get_CoreWebView2");
  return hand_out(view, out);
}
HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) {
  // The colour is always opaque white; put_DefaultBackgroundColor only logs.
  return put(out, COREWEBVIEW2_COLOR{255, 255, 255, 255});
}
HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) {
  ENGINE_METHOD("ICoreWebView2Controller2::put_DefaultBackgroundColor");
  Line("background").num("a", c.A).num("r", c.R).num("g", c.G).num("b", c.B);
  return S_OK;
}
HRESULT Controller::get_RasterizationScale(double* out) { return put(out, scale); }
HRESULT Controller::put_RasterizationScale(double value) {
  ENGINE_METHOD("ICoreWebView2Controller3::put_RasterizationScale");
  scale = value;
  Line("rasterization_scale").num("percent", static_cast<long long>(value * 100 + 0.5));
  return S_OK;
}
HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* out) { return put<BOOL>(out, detect_scale); }
HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value) {
  ENGINE_METHOD("ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges");
  detect_scale = value != FALSE;
  Line("detect_scale_changes").flag("value", detect_scale);
  return S_OK;
}
HRESULT Controller::add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* h,
                                                  EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Controller3::add_RasterizationScaleChanged");
  return scale_changed.add(h, t, "RasterizationScaleChanged");
}
HRESULT Controller::remove_RasterizationScaleChanged(EventRegistrationToken t) {
  return scale_changed.remove(t, "RasterizationScaleChanged");
}
// Always reports raw pixels; put_BoundsMode only logs the value asked for.
HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) { return put(out, COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS); }
HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) {
  ENGINE_METHOD("ICoreWebView2Controller3::put_BoundsMode");
  Line("bounds_mode").num("value", value);
  return S_OK;
}
HRESULT Controller::get_AllowExternalDrop(BOOL* out) { return put<BOOL>(out, allow_drop); }
HRESULT Controller::put_AllowExternalDrop(BOOL value) {
  ENGINE_METHOD("ICoreWebView2Controller4::put_AllowExternalDrop");
  // This flag gates the scenario's drop and dropzone steps in run_steps.
  allow_drop = value != FALSE;
  Line("allow_external_drop").flag("value", allow_drop);
  return S_OK;
}

}  // namespace engine_double
