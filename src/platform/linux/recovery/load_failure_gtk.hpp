// The message page and the recovery of one web view whose top-level load
// failed at the network level (decisions in shell/policy/load_recovery.hpp).
#pragma once

#include <vector>

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/leave_prompt.hpp"
#include "shell/policy/load_recovery.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

/// Watches one web view's main-frame loads and the system's network
/// monitor. Sub-frame and sub-resource failures never reach it: the engine
/// reports load failures of the main frame only.
class LoadFailureGtk : public shell::ViewPart {
 public:
  /// Nothing unless the window's settings make it the service's window.
  /// Connects to the view (holding a reference), to downloads of its
  /// context and to the default network monitor.
  static shell::BackendResult<std::unique_ptr<LoadFailureGtk>> attach(ViewContextGtk& view);
  /// What the window's downloads hear of the recovery.
  struct DownloadHooks {
    /// Tells the user, in the download notice, that a navigation to
    /// `address` that may have been a download failed for `reason`.
    std::function<void(const std::string& address, const std::string& reason)> tell_failed;
    /// The recovery is about to load `address` again.
    std::function<void(const std::string& address)> retrying;
  };

  /// Whether a failed address gets the message page and retries; any other
  /// is left to the plain page (BackendHost::is_service_address).
  using IsService = std::function<bool(const std::string& url)>;

  ~LoadFailureGtk();
  LoadFailureGtk(const LoadFailureGtk&) = delete;
  LoadFailureGtk& operator=(const LoadFailureGtk&) = delete;

  /// True while the message page is the committed document.
  bool showing_message() const { return recovery_.showing_message(); }

 private:
  /// `label` names the window to the observer.
  LoadFailureGtk(WebKitWebView* view, std::string label, IsService is_service, DownloadHooks downloads = {});
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_retry_timer(gpointer self);

  bool handle_failure(const char* uri, const GError* error);
  void retry(std::string address, const char* why);
  void cancel_timer();

  GObjectHandle<WebKitWebView> view_;
  std::string label_;
  IsService is_service_;
  DownloadHooks downloads_;
  WebKitWebContext* context_ = nullptr;  // the view's, which outlives it
  bool on_a_page_ = false;  // a document other than the message page is committed
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor, not owned
  guint timer_ = 0;
  unsigned held_ = 0;  // times the due retry waited for the message page
  shell::LoadRecovery recovery_;
  shell::LeavePrompt leave_prompt_;
  // The failure reported through the certificate signal, for the
  // load-failed report that follows it for the same address.
  std::string tls_address_;
  std::uint32_t tls_problems_ = 0;
  std::vector<SignalConnection> connections_;  // last: they end first
};

}  // namespace platform::linux_
