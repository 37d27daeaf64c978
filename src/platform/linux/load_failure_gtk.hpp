// The message page and the recovery of one web view whose top-level load
// failed at the network level (decisions in shell/load_recovery.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/linux/glib_handles.hpp"
#include "shell/load_recovery.hpp"

namespace platform::linux_ {

/// Watches one web view's main-frame loads and the system's network
/// monitor. Sub-frame and sub-resource failures never reach it: the engine
/// reports load failures of the main frame only.
class LoadFailureGtk {
 public:
  /// Connects to `view` (holding a reference) and to the default network
  /// monitor. `label` names the window in the test trace.
  LoadFailureGtk(WebKitWebView* view, std::string label);
  ~LoadFailureGtk();
  LoadFailureGtk(const LoadFailureGtk&) = delete;
  LoadFailureGtk& operator=(const LoadFailureGtk&) = delete;

  /// True while the message page is the committed document.
  bool showing_message() const { return recovery_.showing_message(); }

 private:
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_retry_timer(gpointer self);

  bool handle_failure(const char* uri, const GError* error);
  void retry(std::string address, const char* why);
  void cancel_timer();
  void probe_message_page();  // test build only

  GObjectHandle<WebKitWebView> view_;
  std::string label_;
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor, not owned
  gulong monitor_handler_ = 0;
  guint timer_ = 0;
  shell::LoadRecovery recovery_;
  // The failure reported through the certificate signal, for the
  // load-failed report that follows it for the same address.
  std::string tls_address_;
  std::uint32_t tls_problems_ = 0;
};

}  // namespace platform::linux_
