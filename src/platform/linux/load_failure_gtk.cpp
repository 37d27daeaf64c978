#include "platform/linux/load_failure_gtk.hpp"

#include <memory>
#include <utility>

#include "platform/linux/load_error_glib.hpp"
#include "platform/linux/test_trace.hpp"

namespace platform::linux_ {

LoadFailureGtk::LoadFailureGtk(WebKitWebView* view, std::string label)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), label_(std::move(label)) {
  g_signal_connect(view, "load-failed", G_CALLBACK(&LoadFailureGtk::on_load_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&LoadFailureGtk::on_tls_failed), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&LoadFailureGtk::on_load_changed), this);
  monitor_ = g_network_monitor_get_default();
  if (monitor_ != nullptr) {
    monitor_handler_ =
        g_signal_connect(monitor_, "network-changed", G_CALLBACK(&LoadFailureGtk::on_network_changed), this);
  }
}

LoadFailureGtk::~LoadFailureGtk() {
  cancel_timer();
  if (monitor_handler_ != 0) g_signal_handler_disconnect(monitor_, monitor_handler_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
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

  const auto plan = recovery_.on_failure(address, *failure);
  test_trace("load-failure " + label_ + " " + std::string(shell::kind_name(failure->kind)) + " " + address +
             " retry=" + std::to_string(plan.retry_after.count()));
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
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (me->recovery_.on_committed(uri != nullptr ? uri : "")) {
      test_trace("recovered " + me->label_ + " " + (uri != nullptr ? uri : ""));
      me->cancel_timer();
    }
  } else if (event == WEBKIT_LOAD_FINISHED && me->recovery_.showing_message() && test_trace_compiled()) {
    me->probe_message_page();
  }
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
  me->timer_ = 0;
  if (auto address = me->recovery_.retry_due()) me->retry(std::move(*address), "timer");
  return G_SOURCE_REMOVE;
}

void LoadFailureGtk::retry(std::string address, const char* why) {
  test_trace("retry " + label_ + " " + address + " " + why);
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
}

// The test build reads back what the message page holds and what a page
// command from it gets, so the window tests can check both.
void LoadFailureGtk::probe_message_page() {
  static constexpr const char* kProbe = R"(
    await new Promise((done) => requestAnimationFrame(() => done()));  // laid out
    let call;
    try {
      await window.__HARUMONA_INTERNALS__.invoke('get_idle_time');
      call = 'resolved';
    } catch (e) {
      call = 'rejected: ' + (e instanceof Error ? e.message : String(e));
    }
    const r = document.querySelector('a.retry')?.getBoundingClientRect();
    const button = r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
    return JSON.stringify({origin: location.origin, text: document.body.innerText, call,
                           links: Array.from(document.links, a => a.href),
                           scripts: document.scripts.length, button});
  )";
  struct Probe {
    std::string label;
  };
  webkit_web_view_call_async_javascript_function(
      view_.get(), kProbe, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GErrorOut error;
        GObjectHandle<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error));
        // No value: the page was replaced before it answered.
        if (!value || !jsc_value_is_string(value.get())) return;
        GCharHandle text(jsc_value_to_string(value.get()));
        test_trace("failure-page " + probe->label + " " + text.get());
      },
      new Probe{label_});
}

}  // namespace platform::linux_
