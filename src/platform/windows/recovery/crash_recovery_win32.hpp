// What one WebView2 view does when an engine process behind it exits
// (ProcessFailed; the decisions are shell/policy/crash_recovery.hpp's): the main
// frame's renderer exiting reloads the page or shows the message page; the
// browser process exiting takes the whole view with it, so the backend makes
// a new one in the same window and the decision is carried out there; any
// other process (the GPU's, a utility's, a frame's renderer) is the engine's
// own business.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/policy/crash_recovery.hpp"
#include "shell/policy/hang_watch.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

/// What a ProcessFailed report means for the window.
struct ProcessLoss {
  enum class What {
    page,    ///< the top document's renderer exited
    engine,  ///< the browser process exited: the view is closed
    hung,    ///< the top document's renderer has not responded for a while
  };
  What what = What::page;
  shell::EngineEnd reason = shell::EngineEnd::crashed;
};

/// From COREWEBVIEW2_PROCESS_FAILED_KIND and COREWEBVIEW2_PROCESS_FAILED_REASON
/// (UNEXPECTED when the runtime has no reason to give); nothing for the kinds
/// the engine recovers from by itself.
std::optional<ProcessLoss> classify_process_failure(int kind, int reason);

class CrashRecoveryWin32 : public shell::ViewPart {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;
  using Decision = shell::CrashRecovery::Decision;
  /// Makes a new engine for the window and carries `decision` out in its view.
  using RestartEngine = ViewContextWin32::RestartEngine;
  /// Told when the top document ended with its renderer.
  using DocumentEnded = std::function<void()>;
  /// Shows (true) or hides the window's "not responding" bar.
  using ShowHangBar = std::function<void(bool)>;

  /// Subscribes to the view's ProcessFailed and top-level navigations; the
  /// window's crash policy (ViewContextWin32::crashes) decides, the page
  /// channel joined before hears of a document's end, and the hang bar
  /// joined after shows while the page does not respond. Nothing to do in a
  /// view without a crash policy.
  static shell::BackendResult<std::unique_ptr<CrashRecoveryWin32>> attach(ViewContextWin32& context);
  ~CrashRecoveryWin32() override;
  CrashRecoveryWin32(const CrashRecoveryWin32&) = delete;
  CrashRecoveryWin32& operator=(const CrashRecoveryWin32&) = delete;

  /// Loads what `decision` says: the address again, or the message page.
  void carry_out(const Decision& decision);

  /// About once a second: a hang no longer reported is over.
  void tick();
  /// The user's choice on the bar. Reload ends the hung page through the
  /// crash policy (counted, and its message page when it keeps happening).
  void choose(shell::HangWatch::Choice choice);

  /// The address of the last top-level document ("" before the first): the
  /// one a new view loads after the engine was restarted.
  const std::string& address() const { return address_; }

 private:
  CrashRecoveryWin32(ComPtr<ICoreWebView2> view, shell::CrashRecovery* policy, PostToMain post,
                     RestartEngine restart, DocumentEnded document_ended, ShowHangBar show_bar);
  void apply(shell::HangWatch::Bar bar);
  void on_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void on_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void on_completed(ICoreWebView2NavigationCompletedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  shell::CrashRecovery* policy_;
  PostToMain post_;
  RestartEngine restart_;
  DocumentEnded document_ended_;
  ShowHangBar show_bar_;
  shell::HangWatch hang_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::uint64_t, std::string> addresses_;  // navigation id -> address, until it completes
  std::string address_;
  std::string message_address_;  // the message page was asked for, for this address
  bool expect_message_ = false;  // ... and its navigation has not started
  std::uint64_t message_navigation_ = 0;
  // Last, so they end first.
  EventSubscription failed_, starting_, completed_;
};

}  // namespace platform::windows
