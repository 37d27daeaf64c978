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

namespace platform::windows {

/// What a ProcessFailed report means for the window.
struct ProcessLoss {
  enum class What {
    page,    ///< the top document's renderer exited
    engine,  ///< the browser process exited: the view is closed
  };
  What what = What::page;
  shell::EngineEnd reason = shell::EngineEnd::crashed;
};

/// From COREWEBVIEW2_PROCESS_FAILED_KIND and COREWEBVIEW2_PROCESS_FAILED_REASON
/// (UNEXPECTED when the runtime has no reason to give); nothing for the kinds
/// the engine recovers from by itself.
std::optional<ProcessLoss> classify_process_failure(int kind, int reason);

class CrashRecoveryWin32 {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;
  using Decision = shell::CrashRecovery::Decision;
  /// Makes a new engine for the window and carries `decision` out in its view.
  using RestartEngine = std::function<void(Decision decision)>;
  /// Told when the top document ended with its renderer.
  using DocumentEnded = std::function<void()>;

  /// Subscribes to `view`'s ProcessFailed and top-level navigations;
  /// `policy` (kept by the backend across views of the window) decides.
  /// nullptr if the view refuses the subscriptions.
  static std::unique_ptr<CrashRecoveryWin32> attach(ComPtr<ICoreWebView2> view, shell::CrashRecovery* policy,
                                                     PostToMain post, RestartEngine restart,
                                                     DocumentEnded document_ended);
  ~CrashRecoveryWin32();
  CrashRecoveryWin32(const CrashRecoveryWin32&) = delete;
  CrashRecoveryWin32& operator=(const CrashRecoveryWin32&) = delete;

  /// Loads what `decision` says: the address again, or the message page.
  void carry_out(const Decision& decision);

  /// The address of the last top-level document ("" before the first): the
  /// one a new view loads after the engine was restarted.
  const std::string& address() const { return address_; }

 private:
  CrashRecoveryWin32(ComPtr<ICoreWebView2> view, shell::CrashRecovery* policy, PostToMain post,
                      RestartEngine restart, DocumentEnded document_ended);
  void on_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void on_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void on_completed(ICoreWebView2NavigationCompletedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  shell::CrashRecovery* policy_;
  PostToMain post_;
  RestartEngine restart_;
  DocumentEnded document_ended_;
  EventRegistrationToken failed_{}, starting_{}, completed_{};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::uint64_t, std::string> addresses_;  // navigation id -> address, until it completes
  std::string address_;
  std::string message_address_;  // the message page was asked for, for this address
  bool expect_message_ = false;  // ... and its navigation has not started
  std::uint64_t message_navigation_ = 0;
};

}  // namespace platform::windows
