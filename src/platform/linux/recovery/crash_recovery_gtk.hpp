// One web view's recovery from the end of the web process behind its page
// (decisions in shell/policy/crash_recovery.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/crash_recovery.hpp"

namespace platform::linux_ {

/// The engine's reason in the shell's terms.
shell::EngineEnd engine_end(WebKitWebProcessTerminationReason reason);

class CrashRecoveryGtk {
 public:
  /// Connects to `view` (holding a reference). `document_gone` runs when the
  /// page's process has ended, before anything is loaded again: the dead
  /// document's registrations go with it. `label` names the window to the
  /// observer.
  CrashRecoveryGtk(WebKitWebView* view, std::string label, std::function<void()> document_gone);
  ~CrashRecoveryGtk();
  CrashRecoveryGtk(const CrashRecoveryGtk&) = delete;
  CrashRecoveryGtk& operator=(const CrashRecoveryGtk&) = delete;

  bool showing_message() const { return recovery_.showing_message(); }

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  GObjectHandle<WebKitWebView> view_;
  std::string label_;
  std::function<void()> document_gone_;
  shell::CrashRecovery recovery_;
};

}  // namespace platform::linux_
