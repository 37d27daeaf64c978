// One web view's recovery from the end of the web process behind its page
// (decisions in shell/policy/crash_recovery.hpp).
#pragma once

#include <vector>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/crash_recovery.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

/// The engine's reason in the shell's terms.
shell::EngineEnd engine_end(WebKitWebProcessTerminationReason reason);

class CrashRecoveryGtk : public shell::ViewPart {
 public:
  /// Connects to the view (holding a reference). When the page's process
  /// has ended, before anything is loaded again, the host forgets the dead
  /// document's registrations.
  static shell::BackendResult<std::unique_ptr<CrashRecoveryGtk>> attach(ViewContextGtk& view);
  ~CrashRecoveryGtk();
  CrashRecoveryGtk(const CrashRecoveryGtk&) = delete;
  CrashRecoveryGtk& operator=(const CrashRecoveryGtk&) = delete;

  bool showing_message() const { return recovery_.showing_message(); }

  /// Ends the web process of a page that stopped responding, on the user's
  /// word; the end is counted and recovered like a crash.
  void end_hung_page();

 private:
  /// Connects to `view` (holding a reference). `document_gone` runs when the
  /// page's process has ended, before anything is loaded again: the dead
  /// document's registrations go with it. `label` names the window to the
  /// observer.
  CrashRecoveryGtk(WebKitWebView* view, std::string label, std::function<void()> document_gone);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  GObjectHandle<WebKitWebView> view_;
  std::string label_;
  std::function<void()> document_gone_;
  shell::CrashRecovery recovery_;
  bool ending_hung_ = false;  // the next end the program asked for is a hung page's
  std::vector<SignalConnection> connections_;  // last: they end first
};

}  // namespace platform::linux_
