/*
 * Plays the scenario steps in which a page asks the program to act as its browser, and logs what
 * the program did with each. play_browser_step picks the step by its verb; the permission and
 * new-window steps build event args, fire the frame's and then the view's handlers, and log the
 * outcome from the args' `after` callback. That callback can run after the step returns, when a
 * deferral completes. Permission states the program sets are kept under an "origin kind" key: in a
 * file under the user data folder, or in the environment's map for an in-private controller. A
 * saved state answers a later request of that key without raising the event.
 */
#include "browser_steps.hpp"

#include <cctype>
#include <cstdio>
#include <map>

namespace engine_double {
namespace {

// Maps the word a scenario uses to the engine's kind; play_permission reports a word missing from
// kKinds as a scenario error and plays nothing.
struct KindName {
  const char* name;
  COREWEBVIEW2_PERMISSION_KIND kind;
};
constexpr KindName kKinds[] = {
    {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
    {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
    {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
    {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
    {"other_sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
    {"clipboard_read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
    {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
    {"multiple_automatic_downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
    {"file_read_write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
    {"local_fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
    {"midi_sysex", COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
    {"window_management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT},
};

// Any state other than ALLOW or DENY, DEFAULT included, is written "default"; these are also the
// words save_state writes, and a saved "allow" is what play_permission reads as granted.
const char* state_name(COREWEBVIEW2_PERMISSION_STATE s) {
  switch (s) {
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW: return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY: return "deny";
    default: return "default";
  }
}

// What the engine does with a request the host left at DEFAULT: it asks
// the user itself, except for notifications, which it refuses without a
// prompt (the host is expected to handle those).
const char* outcome(const PermissionArgs& a) {
  if (a.state == COREWEBVIEW2_PERMISSION_STATE_ALLOW) return "granted";
  if (a.state == COREWEBVIEW2_PERMISSION_STATE_DENY) return "denied";
  return a.kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ? "denied" : "engine_prompt";
}

// ---- states saved in the profile ----------------------------------------
// ICoreWebView2PermissionRequestedEventArgs3::SavesInProfile: a state the
// host sets is saved in the profile unless it says otherwise, lasts across
// sessions and answers later requests of that origin and kind without the
// event. Keyed "origin kind"; the persistent profile's lines "origin kind
// state" live in a file of the user data folder.

std::string origin_of(const std::string& uri) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return "null";
  const size_t end = uri.find_first_of("/?#", scheme + 3);
  std::string origin = uri.substr(0, end);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

// One file per user data folder, so every view on the same environment reads and writes the same
// saved states.
std::wstring saved_file(const View& view) { return view.environment->user_data_folder + L"\\engine-double-permissions"; }

std::map<std::string, std::string> read_saved(const View& view) {
  std::map<std::string, std::string> saved;
  if (view.controller->in_private) return view.environment->private_permissions;
  if (FILE* f = _wfopen(saved_file(view).c_str(), L"rb")) {
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const size_t last = text.rfind(' ');
      if (last != std::string::npos) saved[text.substr(0, last)] = text.substr(last + 1);
    }
    std::fclose(f);
  }
  return saved;
}

// Appends and never rewrites, so a key saved twice has two lines and read_saved keeps the later.
// If the file cannot be opened the state is not saved and nothing is logged.
void save_state(View& view, const std::string& key, const std::string& state) {
  if (view.controller->in_private) {
    view.environment->private_permissions[key] = state;
    return;
  }
  if (FILE* f = _wfopen(saved_file(view).c_str(), L"ab")) {
    std::fprintf(f, "%s %s\n", key.c_str(), state.c_str());
    std::fclose(f);
  }
}

// The return value of GetWindowRect is not checked; if it fails, the rectangle stays all zeros.
RECT window_rect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

// Written as "[left,top,right,bottom]", for example "[0,0,1280,800]".
std::string rect_json(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

// The host window as the user sees it, after the program handled a change.
void log_window(const char* event) {
  HWND w = host_window();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
  // WS_CAPTION is two bits (border and dialog frame), so "caption" needs both of them;
  // "thick_frame" needs only its own bit.
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  Line(event)
      .raw("rect", rect_json(window_rect(w)))
      .raw("monitor", rect_json(monitor.rcMonitor))
      .flag("caption", (style & WS_CAPTION) == WS_CAPTION)
      .flag("thick_frame", (style & WS_THICKFRAME) != 0)
      .flag("maximized", IsZoomed(w) != FALSE)
      .flag("visible", IsWindowVisible(w) != FALSE);
}

// Does nothing when the state already matches, so a second "fullscreen on" logs nothing. The
// window is logged on both sides of the change: entering logs "window_before_fullscreen" then
// "window_in_fullscreen", and leaving logs "window_in_fullscreen" then "window_after_fullscreen".
// full_screen is set before the event fires, so a handler that reads get_ContainsFullScreenElement
// sees the new value.
void play_fullscreen(View& view, bool on) {
  if (view.full_screen == on) return;
  log_window(on ? "window_before_fullscreen" : "window_in_fullscreen");
  view.full_screen = on;
  // "heard" tells whether any handler was registered when the event fired.
  Line("fullscreen").flag("on", on).flag("heard", !view.ev_ContainsFullScreenElementChanged.empty());
  view.ev_ContainsFullScreenElementChanged.fire(&view, static_cast<IUnknown*>(nullptr));
  log_window(on ? "window_in_fullscreen" : "window_after_fullscreen");
}

// "permission KIND [FRAME] [user]"
void play_permission(View& view, const Step& step) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  bool known = false;
  for (const KindName& k : kKinds) {
    if (step.first == k.name) {
      kind = k.kind;
      known = true;
    }
  }
  if (!known) {
    Line("scenario_error").str("text", "unknown permission kind " + step.first);
    return;
  }
  // step.rest holds "[FRAME] [user]". "iframe1 user" gives frame "iframe1" with user set, and a
  // bare "user" gives the top document with user set. The suffix must follow a space, so a frame
  // named "superuser" is not taken as "super" plus "user".
  std::string frame_name = step.rest;
  bool user = false;
  if (frame_name == "user" || (frame_name.size() > 5 && frame_name.compare(frame_name.size() - 5, 5, " user") == 0)) {
    user = true;
    frame_name = frame_name == "user" ? "" : frame_name.substr(0, frame_name.size() - 5);
  }
  Frame* frame = frame_name.empty() ? nullptr : view.frame(frame_name);
  // A named frame the view does not have drops the step without any log line.
  if (!frame_name.empty() && frame == nullptr) return;
  const std::string uri = frame ? frame->source : view.source;
  const std::string who = frame ? frame->name : "top";
  const std::string key = origin_of(uri) + " " + step.first;
  // A state saved earlier answers without the event.
  const auto saved = read_saved(view);
  // Answered from the profile: both lines carry raised false, no handler runs, and the outcome is
  // "granted" only for a saved "allow"; any other saved word gives "denied".
  if (const auto it = saved.find(key); it != saved.end()) {
    Line("permission_requested").str("kind", step.first).str("frame", who).str("uri", uri).flag("raised", false);
    Line("permission")
        .str("kind", step.first)
        .str("frame", who)
        .str("state", it->second)
        .flag("raised", false)
        .flag("saved", false)
        .flag("handled", false)
        .flag("deferred", false)
        .flag("saves_in_profile", true)
        .str("outcome", it->second == "allow" ? "granted" : "denied");
    return;
  }
  auto* args = new PermissionArgs(uri, kind, user);
  Line("permission_requested").str("kind", step.first).str("frame", who).str("uri", args->uri).flag("raised", true);
  // The frame's handlers first; unless one of them marks it handled, the
  // view's too.
  if (frame != nullptr) frame->permission_requested.fire(frame, args);
  // The view's handlers run only if no frame handler set Handled; with no frame they always run.
  if (!args->handled) view.ev_PermissionRequested.fire(&view, args);
  const std::string kind_name = step.first;
  // Counted until the after callback runs, so a `settle` step waits for deferred requests. That
  // callback captures the view by pointer, so the view must outlive the request.
  ++view.pending_permissions;
  View* owner = &view;
  args->after([args, who, kind_name, owner, key] {
    --owner->pending_permissions;
    // A state is saved only when the program moved it off DEFAULT and left saves_in_profile on
    // (its default). Leaving the state at DEFAULT saves nothing, and the engine then prompts, or
    // refuses a notification.
    const bool saved_now = args->state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && args->saves_in_profile;
    if (saved_now) save_state(*owner, key, state_name(args->state));
    Line("permission")
        .flag("raised", true)
        .flag("saved", saved_now)
        .str("kind", kind_name)
        .str("frame", who)
        .str("state", state_name(args->state))
        .flag("handled", args->handled)
        .flag("deferred", args->deferred())
        .flag("saves_in_profile", args->saves_in_profile)
        .str("outcome", outcome(*args));
  });
}

// "newwindow URI [user] [then URI2]"
void play_new_window(View& view, const Step& step) {
  std::string rest = step.rest;
  std::string then;
  if (const size_t at = rest.find("then "); at != std::string::npos) {
    then = rest.substr(at + 5);
    rest = rest.substr(0, at);
  }
  std::string from;
  if (const size_t at = rest.find("from "); at != std::string::npos) {
    from = rest.substr(at + 5);
    from = from.substr(0, from.find(' '));
  }
  const bool user = rest.find("user") != std::string::npos;
  auto* args = new NewWindowArgs(step.first);
  args->user = user;
  // OriginalSourceFrameInfo: the frame that asked, else the top document.
  if (Frame* f = from.empty() ? nullptr : view.frame(from)) {
    args->frame_name = f->name;
    args->frame_source = f->source;
  } else {
    args->frame_source = view.source;
  }
  // put_NewWindow: "The new WebView must have the same profile as the
  // opener WebView."
  const bool opener_private = view.controller->in_private;
  // Checks the window the program hands over. Only a double's View with the other in-private
  // setting is refused; anything that is not a View passes here and is reported later as
  // foreign_new_window.
  args->check_window = [opener_private](ICoreWebView2* window) -> HRESULT {
    View* given = dynamic_cast<View*>(static_cast<Stub_ICoreWebView2*>(window));
    if (given != nullptr && given->controller->in_private != opener_private) {
      Line("new_window_refused").str("why", "not the opener's profile").flag("opener_private", opener_private);
      return E_INVALIDARG;
    }
    return S_OK;
  };
  Line("new_window_requested").str("uri", step.first).flag("user", user).flag("heard", !view.ev_NewWindowRequested.empty());
  view.ev_NewWindowRequested.fire(&view, args);
  args->after([args, then] {
    // Unhandled and without a window of the program's, the engine opens a
    // window of its own.
    // The double's hold on the window it was given ends here (its
    // references count as the program's).
    Held<ICoreWebView2> keep = args->opened;
    // The reference moves into `keep`, so the args no longer hold the window once this callback
    // has run.
    args->opened.reset();
    const bool given = static_cast<bool>(keep);
    // popup_opened is true only when the request was neither handled nor given a window.
    Line("new_window")
        .str("uri", args->uri)
        .flag("handled", args->handled)
        .flag("new_window", given)
        .flag("popup_opened", !args->handled && !given);
    View* opened = given ? dynamic_cast<View*>(static_cast<Stub_ICoreWebView2*>(keep.get())) : nullptr;
    if (given && opened == nullptr) {
      Line("foreign_new_window");
      return;
    }
    // The engine takes only a view that has not loaded anything yet.
    if (opened != nullptr && opened->next_navigation > 0) Line("new_window_already_navigated");
    if (then.empty()) return;
    // The opener's script sends the window it got to `then`.
    Line("opener_sends_window").str("uri", then).flag("window", opened != nullptr);
    // The navigation is posted as a later task, not run inside the callback. The captured `keep`
    // holds the window until that task has run.
    if (opened != nullptr) post([opened, then, keep] { opened->navigate(then, "opener"); });
  });
}

}  // namespace

// The stored narrow URI is widened and returned through co_string.
HRESULT PermissionArgs::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) { return put(out, kind); }
HRESULT PermissionArgs::get_IsUserInitiated(BOOL* out) { return put<BOOL>(out, user); }
HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* out) { return put(out, state); }
// Any value is stored without a check; the after callback reads it for the outcome and for saving.
HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs::put_State");
  state = value;
  return S_OK;
}
HRESULT PermissionArgs::get_Handled(BOOL* out) { return put<BOOL>(out, handled); }
// Any nonzero BOOL counts as handled. Set from a frame handler, it stops the view's handlers in
// play_permission.
HRESULT PermissionArgs::put_Handled(BOOL value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs2::put_Handled");
  handled = value != FALSE;
  return S_OK;
}
HRESULT PermissionArgs::get_SavesInProfile(BOOL* out) { return put<BOOL>(out, saves_in_profile); }
// Turning this off is what keeps a state for this request only, as contract_host does for the
// microphone.
HRESULT PermissionArgs::put_SavesInProfile(BOOL value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs3::put_SavesInProfile");
  saves_in_profile = value != FALSE;
  return S_OK;
}

// Returns false for a verb it does not know, so the caller can try its other step players.
bool play_browser_step(View& view, const Step& step) {
  const std::string& v = step.verb;
  if (v == "fullscreen") {
    play_fullscreen(view, step.first != "off");
  } else if (v == "permission") {
    play_permission(view, step);
  } else if (v == "newwindow") {
    play_new_window(view, step);
  } else if (v == "theme") {
    // The user switches the apps' colour setting: the system writes it and
    // tells every top-level window (WM_SETTINGCHANGE, "ImmersiveColorSet").
    const DWORD light = step.first == "dark" ? 0 : 1;
    // "dark" writes 0 and any other word writes 1, in the current user's registry. The message
    // then goes only to the host window, not as a broadcast. It waits at most 5000 ms and does not
    // wait on a hung window; the result is ignored.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
    Line("theme_changed").str("to", step.first);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(host_window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
  } else if (v == "settle") {
    // Logged only once browser_step_ready lets the step through, that is, after every pending
    // permission is done.
    Line("settled");
  } else if (v == "maximize") {
    Line("user_maximizes_window");
    // Only the user's act is played; what the program does in response shows in any window logging
    // that follows.
    ShowWindow(host_window(), SW_MAXIMIZE);
  } else if (v == "beforeunload") {
    // An empty answer means the page has no beforeunload handler; "stay" is the only answer that
    // can keep the user on the page.
    view.beforeunload = step.first;
    Line("beforeunload_handler").str("answer", step.first).str("uri", view.source);
  } else {
    return false;
  }
  return true;
}

// Only `settle` ever waits; every other verb is ready at once.
bool browser_step_ready(const View& view, const Step& step) {
  return step.verb != "settle" || view.pending_permissions == 0;
}

bool beforeunload_lets_go(View& view, const std::string& uri, const std::string& how) {
  // No handler: the navigation goes on and nothing is logged.
  if (view.beforeunload.empty()) return true;
  // Without the engine's dialogs the question is not asked and the
  // navigation goes on.
  const bool dialog = view.settings->value("AreDefaultScriptDialogsEnabled");
  // The page keeps the user only when the dialog is enabled and the answer is "stay". With dialogs
  // off, the line is logged with shown false and answer "leave".
  const bool stays = dialog && view.beforeunload == "stay";
  Line("beforeunload_dialog").str("to", uri).str("by", how).flag("shown", dialog).str("answer",
                                                                                     stays ? "stay" : "leave");
  return !stays;
}

// The registration goes to the frame's own event, which play_permission fires before the view's.
HRESULT Frame::add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Frame3::add_PermissionRequested");
  return permission_requested.add(h, t, "frame.PermissionRequested");
}
HRESULT Frame::remove_PermissionRequested(EventRegistrationToken t) {
  ENGINE_METHOD("ICoreWebView2Frame3::remove_PermissionRequested");
  return permission_requested.remove(t, "frame.PermissionRequested");
}

// Reports what play_fullscreen last set.
HRESULT View::get_ContainsFullScreenElement(BOOL* out) { return put<BOOL>(out, full_screen); }

}  // namespace engine_double
