#include "browser_steps.hpp"

namespace engine_double {
namespace {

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
};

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

RECT window_rect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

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
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  Line(event)
      .raw("rect", rect_json(window_rect(w)))
      .raw("monitor", rect_json(monitor.rcMonitor))
      .flag("caption", (style & WS_CAPTION) == WS_CAPTION)
      .flag("thick_frame", (style & WS_THICKFRAME) != 0)
      .flag("maximized", IsZoomed(w) != FALSE)
      .flag("visible", IsWindowVisible(w) != FALSE);
}

void play_fullscreen(View& view, bool on) {
  if (view.full_screen == on) return;
  log_window(on ? "window_before_fullscreen" : "window_in_fullscreen");
  view.full_screen = on;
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
  std::string frame_name = step.rest;
  bool user = false;
  if (frame_name == "user" || (frame_name.size() > 5 && frame_name.compare(frame_name.size() - 5, 5, " user") == 0)) {
    user = true;
    frame_name = frame_name == "user" ? "" : frame_name.substr(0, frame_name.size() - 5);
  }
  Frame* frame = frame_name.empty() ? nullptr : view.frame(frame_name);
  if (!frame_name.empty() && frame == nullptr) return;
  auto* args = new PermissionArgs(frame ? frame->source : view.source, kind, user);
  const std::string who = frame ? frame->name : "top";
  Line("permission_requested").str("kind", step.first).str("frame", who).str("uri", args->uri);
  // The frame's handlers first; unless one of them marks it handled, the
  // view's too.
  if (frame != nullptr) frame->permission_requested.fire(frame, args);
  if (!args->handled) view.ev_PermissionRequested.fire(&view, args);
  const std::string kind_name = step.first;
  ++view.pending_permissions;
  View* owner = &view;
  args->after([args, who, kind_name, owner] {
    --owner->pending_permissions;
    Line("permission")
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
  const bool user = rest.find("user") != std::string::npos;
  auto* args = new NewWindowArgs(step.first);
  args->user = user;
  Line("new_window_requested").str("uri", step.first).flag("user", user).flag("heard", !view.ev_NewWindowRequested.empty());
  view.ev_NewWindowRequested.fire(&view, args);
  args->after([args, then] {
    // Unhandled and without a window of the program's, the engine opens a
    // window of its own.
    // The double's hold on the window it was given ends here (its
    // references count as the program's).
    Held<ICoreWebView2> keep = args->opened;
    args->opened.reset();
    const bool given = static_cast<bool>(keep);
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
    if (opened != nullptr) post([opened, then, keep] { opened->navigate(then, "opener"); });
  });
}

}  // namespace

HRESULT PermissionArgs::get_Uri(LPWSTR* out) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs::get_Uri");
  return co_string(widen(uri), out);
}
HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) { return put(out, kind); }
HRESULT PermissionArgs::get_IsUserInitiated(BOOL* out) { return put<BOOL>(out, user); }
HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* out) { return put(out, state); }
HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs::put_State");
  state = value;
  return S_OK;
}
HRESULT PermissionArgs::get_Handled(BOOL* out) { return put<BOOL>(out, handled); }
HRESULT PermissionArgs::put_Handled(BOOL value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs2::put_Handled");
  handled = value != FALSE;
  return S_OK;
}
HRESULT PermissionArgs::get_SavesInProfile(BOOL* out) { return put<BOOL>(out, saves_in_profile); }
HRESULT PermissionArgs::put_SavesInProfile(BOOL value) {
  ENGINE_METHOD("ICoreWebView2PermissionRequestedEventArgs3::put_SavesInProfile");
  saves_in_profile = value != FALSE;
  return S_OK;
}

bool play_browser_step(View& view, const Step& step) {
  const std::string& v = step.verb;
  if (v == "fullscreen") {
    play_fullscreen(view, step.first != "off");
  } else if (v == "permission") {
    play_permission(view, step);
  } else if (v == "newwindow") {
    play_new_window(view, step);
  } else if (v == "settle") {
    Line("settled");
  } else if (v == "maximize") {
    Line("user_maximizes_window");
    ShowWindow(host_window(), SW_MAXIMIZE);
  } else if (v == "beforeunload") {
    view.beforeunload = step.first;
    Line("beforeunload_handler").str("answer", step.first).str("uri", view.source);
  } else {
    return false;
  }
  return true;
}

bool browser_step_ready(const View& view, const Step& step) {
  return step.verb != "settle" || view.pending_permissions == 0;
}

bool beforeunload_lets_go(View& view, const std::string& uri, const std::string& how) {
  if (view.beforeunload.empty()) return true;
  // Without the engine's dialogs the question is not asked and the
  // navigation goes on.
  const bool dialog = view.settings->value("AreDefaultScriptDialogsEnabled");
  const bool stays = dialog && view.beforeunload == "stay";
  Line("beforeunload_dialog").str("to", uri).str("by", how).flag("shown", dialog).str("answer",
                                                                                     stays ? "stay" : "leave");
  return !stays;
}

HRESULT Frame::add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* h, EventRegistrationToken* t) {
  ENGINE_METHOD("ICoreWebView2Frame3::add_PermissionRequested");
  return permission_requested.add(h, t, "frame.PermissionRequested");
}
HRESULT Frame::remove_PermissionRequested(EventRegistrationToken t) {
  ENGINE_METHOD("ICoreWebView2Frame3::remove_PermissionRequested");
  return permission_requested.remove(t, "frame.PermissionRequested");
}

HRESULT View::get_ContainsFullScreenElement(BOOL* out) { return put<BOOL>(out, full_screen); }

}  // namespace engine_double
