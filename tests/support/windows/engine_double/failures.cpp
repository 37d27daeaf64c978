// The engine failing: creations that never complete, add-script completions
// that come late, and the processes behind a view exiting (ProcessFailed).
#include <string>
#include <utility>

#include "engine.hpp"

namespace engine_double {
namespace {

class ProcessFailedArgs : public Com<Stub_ICoreWebView2ProcessFailedEventArgs> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : Com("process_failed_args"), kind(kind), reason(reason) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    ENGINE_METHOD("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
    return put(out, kind);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    ENGINE_METHOD("ICoreWebView2ProcessFailedEventArgs2::get_Reason");
    return put(out, reason);
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    ENGINE_METHOD("ICoreWebView2ProcessFailedEventArgs2::get_ExitCode");
    // An access violation's status, as a crashed process ends with.
    return put(out, reason == COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED ? static_cast<int>(0xC0000005) : 1);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* out) override {
    ENGINE_METHOD("ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription");
    return co_string(L"", out);
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
};

struct Named {
  const char* name;
  int value;
};

constexpr Named kKinds[] = {
    {"browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {"frame_renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {"gpu", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
    {"utility", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
};

constexpr Named kReasons[] = {
    {"unexpected", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
    {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
    {"out_of_memory", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
    {"terminated", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
};

template <size_t N>
int lookup(const Named (&table)[N], const std::string& name) {
  for (const Named& n : table)
    if (name == n.name) return n.value;
  return -1;
}

}  // namespace

HRESULT gone_call(const char* method) {
  Line("call_after_browser_exit").str("method", method);
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

namespace {

BOOL CALLBACK close_own_window(HWND window, LPARAM closed) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  PostMessageW(window, WM_CLOSE, 0, 0);
  ++*reinterpret_cast<int*>(closed);
  return TRUE;
}

}  // namespace

void user_closes_during_start(const Scenario* scenario) {
  if (scenario->close_during_start_ms == 0) return;
  post(
      [] {
        // The program's windows are the visible top-level ones of this
        // process (the double has none of its own).
        int closed = 0;
        EnumWindows(&close_own_window, reinterpret_cast<LPARAM>(&closed));
        Line("user_closes_window").str("during", "start").num("windows", closed);
      },
      scenario->close_during_start_ms);
}

bool parse_failure_statement(Scenario& scenario, const std::string& verb, const std::string& rest, int line) {
  if (verb == "hang") {
    if (rest == "environment") {
      scenario.environment_hangs = true;
    } else if (rest == "controller") {
      scenario.controller_hangs = true;
    } else {
      Line("scenario_error").num("line", line).str("text", "hang what? " + rest);
    }
    return true;
  }
  if (verb == "close_during_start") {
    scenario.close_during_start_ms = static_cast<unsigned>(std::stoul(rest));
    return true;
  }
  if (verb == "script_completion_delay") {
    scenario.script_completion_delay_ms = static_cast<unsigned>(std::stoul(rest));
    return true;
  }
  return false;
}

namespace {

// The program's own child windows in its top-level window: what the user
// sees of them, and a click on a button by its text.
struct Child {
  HWND window;
  std::string cls;
  std::string text;
};

std::vector<Child> visible_children(HWND top) {
  std::vector<Child> out;
  EnumChildWindows(
      top,
      [](HWND w, LPARAM list) -> BOOL {
        if (!IsWindowVisible(w)) return TRUE;
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        wchar_t text[256] = {};
        GetWindowTextW(w, text, 256);
        reinterpret_cast<std::vector<Child>*>(list)->push_back({w, narrow(cls), narrow(text)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace

void View::raise_unresponsive(unsigned until_ms, unsigned every_ms, unsigned gen) {
  // Only the hung document is reported: a reload or a navigation that
  // committed another one ends it.
  if (closed || gen != generation || until_ms == 0) {
    Line("unresponsive_over").flag("document_replaced", !closed && gen != generation);
    return;
  }
  Line("process_failed").str("kind", "renderer_unresponsive").str("source", source).flag("heard",
                                                                                       !ev_ProcessFailed.empty());
  ev_ProcessFailed.fire(this, new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                                    COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED));
  const unsigned left = until_ms > every_ms ? until_ms - every_ms : 0;
  post([this, left, every_ms, gen] { raise_unresponsive(left, every_ms, gen); }, left == 0 ? until_ms : every_ms);
}

bool View::play_failure_step(const Step& step) {
  if (step.verb == "unresponsive") {
    // "unresponsive MS [every MS]": the main frame's renderer does not
    // respond for MS milliseconds; the engine raises the kind every few
    // seconds while it lasts (ProcessFailed, CoreWebView2ProcessFailedKind).
    const unsigned until = static_cast<unsigned>(std::stoul(step.first));
    unsigned every = 2000;
    if (step.rest.rfind("every ", 0) == 0) every = static_cast<unsigned>(std::stoul(step.rest.substr(6)));
    raise_unresponsive(until, every, generation);
    return true;
  }
  if (step.verb == "update") {
    install_update(environment, step.first);
    return true;
  }
  if (step.verb == "look") {
    // What the program's window shows besides the page.
    std::string texts = "[";
    for (const Child& c : visible_children(host_window())) {
      if (c.text.empty()) continue;
      if (texts.size() > 1) texts += ',';
      texts += json_quote(c.text);
    }
    Line("user_sees").raw("texts", texts + "]");
    return true;
  }
  if (step.verb == "press") {
    // "press TEXT": the user clicks the program's button whose text holds TEXT.
    const std::string want = step.first + (step.rest.empty() ? "" : " " + step.rest);
    for (const Child& c : visible_children(host_window())) {
      if (c.cls != "Button" || c.text.find(want) == std::string::npos) continue;
      Line("user_presses").str("button", c.text).flag("found", true);
      SendMessageW(c.window, BM_CLICK, 0, 0);
      return true;
    }
    Line("user_presses").str("button", want).flag("found", false);
    return true;
  }
  if (step.verb == "back") {
    Line("user_goes_back");
    GoBack();
    return true;
  }
  if (step.verb != "process_failed") return false;
  // "process_failed renderer REASON error_page_before|error_page_after":
  // the reference leaves open whether the error page the engine shows in
  // the entry raises a NavigationCompleted, and when; by default none.
  std::string reason_name = step.rest;
  std::string error_page;
  if (const size_t sp = reason_name.find(' '); sp != std::string::npos) {
    error_page = reason_name.substr(sp + 1);
    reason_name = reason_name.substr(0, sp);
  }
  if (reason_name.rfind("error_page_", 0) == 0) {
    error_page = reason_name;
    reason_name.clear();
  }
  const int kind = lookup(kKinds, step.first);
  const int reason = lookup(kReasons, reason_name.empty() ? "crashed" : reason_name);
  if (kind < 0 || reason < 0 || (!error_page.empty() && error_page != "error_page_before" &&
                                  error_page != "error_page_after")) {
    Line("scenario_error").str("text", "process_failed " + step.first + " " + step.rest);
    return true;
  }
  Line("process_failed")
      .str("kind", step.first)
      .str("reason", reason_name.empty() ? "crashed" : reason_name)
      .str("source", source)
      .flag("heard", !ev_ProcessFailed.empty());
  auto* args = new ProcessFailedArgs(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind),
                                     static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(reason));
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    // Every frame went with the renderer; the rest of this document's steps
    // are dropped, and the engine shows its own error page in the entry.
    for (Frame* f : frames) f->destroy();
    frames.clear();
    ++generation;
    auto error_page_completed = [this] {
      // The error page's own completion: a navigation the program never
      // saw start, which did not succeed.
      Line("renderer_error_page_completed").str("uri", source);
      ev_NavigationCompleted.fire(this, new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                                                                    ++next_navigation, 0));
    };
    if (error_page == "error_page_before") error_page_completed();
    ev_ProcessFailed.fire(this, args);
    Line("renderer_error_page").str("uri", source);
    if (error_page == "error_page_after") error_page_completed();
    return true;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The view is closed before the program hears of it: everything of this
    // browser process answers calls with an error from now on, and holds
    // none of the program's handlers past the event.
    environment->gone = true;
    environment->new_version.clear();
    browser_exited();
    controller->gone = true;
    gone = true;
    settings->gone = true;
    for (Frame* f : frames) f->gone = true;
    ev_ProcessFailed.fire(this, args);
    for (Frame* f : frames) f->clear_handlers();
    close();
    controller->closed = true;
    controller->zoom_changed.clear();
    controller->got_focus.clear();
    controller->lost_focus.clear();
    controller->accelerator.clear();
    controller->move_focus_requested.clear();
    controller->scale_changed.clear();
    return true;
  }
  ev_ProcessFailed.fire(this, args);
  return true;
}

void View::become_download(const std::string& uri, UINT64 id) {
  Line("navigation_became_download").str("uri", uri);
  ev_NavigationCompleted.fire(this, new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                                                id, 0));
  wchar_t profile[MAX_PATH] = L"C:\\users\\Public";
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  const std::string name = uri.substr(uri.find_last_of('/') + 1);
  auto* op = new DownloadOperation(uri, narrow(profile) + "\\Downloads\\" + (name.empty() ? "download.bin" : name));
  auto* args = new DownloadStartingArgs(op);
  ev_DownloadStarting.fire(this, args);
  args->after([args, op] {
    Line("download")
        .str("uri", op->uri)
        .flag("cancelled", args->cancel || op->cancelled)
        .flag("handled", args->handled)
        .flag("engine_ui", !args->handled)
        .str("path", args->path);
  });
}

}  // namespace engine_double
