#include "platform/linux/recovery/load_failure_gtk.hpp"

#include "platform/linux/downloads/downloads_gtk.hpp"
#include <memory>
#include <utility>

#include "platform/linux/recovery/load_error_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {
namespace {

// How long a retry waits, at most, for the message page to commit.
constexpr guint kHoldMs = 250;
constexpr unsigned kMaxHolds = 40;

}  // namespace

shell::BackendResult<std::unique_ptr<LoadFailureGtk>> LoadFailureGtk::attach(ViewContextGtk& view) {
  if (!view.settings.service_window) return std::unique_ptr<LoadFailureGtk>();
  if (view.services.downloads == nullptr) return joins_after("the load recovery", "the downloads");
  Downloads* downloads = view.services.downloads;
  shell::BackendHost* host = view.services.host;
  DownloadHooks hooks;
  hooks.tell_failed = [downloads, v = view.view](const std::string& address, const std::string& reason) {
    downloads->tell_failed(v, address, reason);
  };
  hooks.retrying = [downloads, v = view.view](const std::string& address) { downloads->retrying(v, address); };
  return std::unique_ptr<LoadFailureGtk>(new LoadFailureGtk(
      view.view, view.label, [host](const std::string& url) { return host != nullptr && host->is_service_address(url); },
      std::move(hooks)));
}

LoadFailureGtk::LoadFailureGtk(WebKitWebView* view, std::string label, IsService is_service,
                               DownloadHooks downloads)
    : view_(GObjectHandle<WebKitWebView>::ref(view)),
      label_(std::move(label)),
      is_service_(std::move(is_service)),
      downloads_(std::move(downloads)),
      context_(webkit_web_view_get_context(view)) {
  connections_.emplace_back(context_, "download-started", G_CALLBACK(&LoadFailureGtk::on_download_started), this);
  connections_.emplace_back(view, "load-failed", G_CALLBACK(&LoadFailureGtk::on_load_failed), this);
  connections_.emplace_back(view, "load-failed-with-tls-errors", G_CALLBACK(&LoadFailureGtk::on_tls_failed), this);
  connections_.emplace_back(view, "load-changed", G_CALLBACK(&LoadFailureGtk::on_load_changed), this);
  connections_.emplace_back(view, "script-dialog", G_CALLBACK(&LoadFailureGtk::on_script_dialog), this);
  monitor_ = g_network_monitor_get_default();
  if (monitor_ != nullptr) {
    connections_.emplace_back(monitor_, "network-changed", G_CALLBACK(&LoadFailureGtk::on_network_changed), this);
  }
}

LoadFailureGtk::~LoadFailureGtk() {
  cancel_timer();
}

gboolean LoadFailureGtk::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                       gpointer self) {
  auto* me = static_cast<LoadFailureGtk*>(self);
  // No exception is ever granted for the certificate. Declining here makes
  // the engine report the load as failed, where the message page is shown
  // like for any other failure (with the back-forward list kept right).
  me->tls_address_ = uri != nullptr ? uri : "";
  me->tls_problems_ = tls_problems(errors);
  return FALSE;
}

gboolean LoadFailureGtk::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  return static_cast<LoadFailureGtk*>(self)->handle_failure(uri, error) ? TRUE : FALSE;
}

bool LoadFailureGtk::handle_failure(const char* uri, const GError* error) {
  const std::string address = uri != nullptr ? uri : "";
  std::optional<shell::LoadFailure> failure;
  if (!tls_address_.empty() && tls_address_ == address) {
    failure = shell::tls_failure(tls_problems_);
  } else {
    failure = classify_load_error(error);
  }
  tls_address_.clear();
  if (!failure || !shell::is_network_address(address)) return false;

  if (recovery_.keeps_page(*failure, on_a_page_)) {
    // The page stays (the engine's own error page too would replace it);
    // the user can follow the link again.
    trace::load_failure_kept(label_, shell::kind_name(failure->kind), address);
    if (downloads_.tell_failed) downloads_.tell_failed(address, shell::reason_line(*failure));
    return true;
  }
  if (!is_service_ || !is_service_(address)) {
    // Not the service: the program's name and its promise to reconnect are
    // not lent to any address a link names. The plain page takes it.
    trace::load_failure_plain(label_, shell::kind_name(failure->kind), address);
    return false;
  }

  // The page let this navigation go: if it asks again for the message
  // page, that is the same departure.
  leave_prompt_.on_departure_failed();
  leave_prompt_.on_program_navigation();
  const auto plan = recovery_.on_failure(address, *failure);
  trace::load_failure(label_, shell::kind_name(failure->kind), address, plan.retry_after.count());
  // The base is "about:blank", not the failed address: the engine gives the
  // document the base's origin, and an opaque one is admitted to nothing by
  // the access rule (the failed address's origin may well be admitted). The
  // back-forward entry still carries the failed address, so a reload goes
  // back there.
  webkit_web_view_load_alternate_html(view_.get(), plan.page_html.c_str(), plan.address.c_str(), "about:blank");
  cancel_timer();
  timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(plan.retry_after.count()),
                              &LoadFailureGtk::on_retry_timer, this, nullptr);
  return true;
}

void LoadFailureGtk::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<LoadFailureGtk*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // Whatever navigation this is, it is past the page's prompt: the next
    // one asks unless the program starts it for the failure.
    me->leave_prompt_.on_other_navigation();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    me->leave_prompt_.on_committed();
    const char* uri = webkit_web_view_get_uri(view);
    if (me->recovery_.on_committed(uri != nullptr ? uri : "")) {
      trace::recovered(me->label_, uri != nullptr ? uri : "");
      me->cancel_timer();
    }
    me->on_a_page_ = !me->recovery_.showing_message();
  } else if (event == WEBKIT_LOAD_FINISHED && me->recovery_.showing_message()) {
    if (ObserverGtk* o = observer()) o->message_page_shown(view, me->label_);
  }
}

void LoadFailureGtk::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* me = static_cast<LoadFailureGtk*>(self);
  if (webkit_download_get_web_view(download) != me->view_.get()) return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const bool on_message = me->recovery_.showing_message();
  // A retry of the failed address became a download: no document will
  // commit for it, and that is its success.
  if (uri == nullptr || !me->recovery_.on_download(uri)) return;
  trace::recovered_by_download(me->label_, uri);
  me->cancel_timer();
  // The message page stood in for a file: back to the page the user was on.
  if (on_message && webkit_web_view_can_go_back(me->view_.get())) webkit_web_view_go_back(me->view_.get());
}

gboolean LoadFailureGtk::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  auto* me = static_cast<LoadFailureGtk*>(self);
  if (!me->leave_prompt_.may_skip()) {
    trace::leave_prompt(me->label_, "asked");
    return FALSE;  // the engine asks the user
  }
  trace::leave_prompt(me->label_, "skipped");
  webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

void LoadFailureGtk::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* me = static_cast<LoadFailureGtk*>(self);
  if (!available) return;
  if (auto address = me->recovery_.network_available()) {
    me->cancel_timer();
    me->retry(std::move(*address), "network");
  }
}

gboolean LoadFailureGtk::on_retry_timer(gpointer self) {
  auto* me = static_cast<LoadFailureGtk*>(self);
  // On a busy machine the message page can take longer to commit than the
  // first retry step; retried now, the load would add a history entry. The
  // wait is bounded, in case the page's load was dropped without a word.
  if (me->recovery_.message_on_its_way() && me->held_ < kMaxHolds) {
    ++me->held_;
    me->timer_ = g_timeout_add(kHoldMs, &LoadFailureGtk::on_retry_timer, me);
    return G_SOURCE_REMOVE;
  }
  me->held_ = 0;
  me->timer_ = 0;
  if (auto address = me->recovery_.retry_due()) me->retry(std::move(*address), "timer");
  return G_SOURCE_REMOVE;
}

void LoadFailureGtk::retry(std::string address, const char* why) {
  trace::retry(label_, address, why);
  leave_prompt_.on_program_navigation();
  if (downloads_.retrying) downloads_.retrying(address);
  if (recovery_.showing_message()) {
    // The message page's entry carries the failed address: a reload loads
    // it again in place, with no new history entry.
    webkit_web_view_reload(view_.get());
  } else {
    webkit_web_view_load_uri(view_.get(), address.c_str());
  }
}

void LoadFailureGtk::cancel_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  held_ = 0;
}

}  // namespace platform::linux_
