// What a page does that needs the program to act as its browser: ask for a
// permission, go full screen, open a new window, keep the user on the page
// when they leave it (beforeunload). The steps are played from
// View::run_steps; the outcome of each is logged after the program's
// handlers (and any deferral they took) are done.
#pragma once

#include <string>

#include "engine.hpp"

namespace engine_double {

class PermissionArgs : public Com<Stub_ICoreWebView2PermissionRequestedEventArgs>, public Deferrable {
 public:
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
      : Com("permission_requested_args"), uri(std::move(uri)), kind(kind), user(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override;
  std::string uri;
  COREWEBVIEW2_PERMISSION_KIND kind;
  bool user;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled = false;
  bool saves_in_profile = true;
};

// Plays `fullscreen`, `maximize`, `permission`, `settle`, `newwindow` and `beforeunload`; false
// for any other verb.
bool play_browser_step(View& view, const Step& step);

// False while `step` has to wait: `settle` waits until the program has
// answered every permission request it deferred (its prompt was answered).
bool browser_step_ready(const View& view, const Step& step);

// Before a top-level navigation away from the current document: true when
// it may start. A document whose beforeunload handler asks shows the
// engine's dialog, and the scenario's answer decides.
bool beforeunload_lets_go(View& view, const std::string& uri, const std::string& how);

}  // namespace engine_double
