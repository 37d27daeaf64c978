#include "platform/linux/recovery/crash_recovery_gtk.hpp"

#include <utility>

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

shell::EngineEnd engine_end(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return shell::EngineEnd::out_of_memory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return shell::EngineEnd::requested;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
  }
  return shell::EngineEnd::crashed;
}

shell::BackendResult<std::unique_ptr<CrashRecoveryGtk>> CrashRecoveryGtk::attach(ViewContextGtk& view) {
  std::unique_ptr<CrashRecoveryGtk> made(
      new CrashRecoveryGtk(view.view, view.label, [host = view.services.host, label = view.label] {
        if (host != nullptr) host->on_document_reset(label);
      }));
  view.crash_recovery = made.get();
  return made;
}

CrashRecoveryGtk::CrashRecoveryGtk(WebKitWebView* view, std::string label, std::function<void()> document_gone)
    : view_(GObjectHandle<WebKitWebView>::ref(view)), label_(std::move(label)), document_gone_(std::move(document_gone)) {
  connections_.emplace_back(view, "web-process-terminated", G_CALLBACK(&CrashRecoveryGtk::on_terminated), this);
  connections_.emplace_back(view, "load-changed", G_CALLBACK(&CrashRecoveryGtk::on_load_changed), this);
}

CrashRecoveryGtk::~CrashRecoveryGtk() = default;

void CrashRecoveryGtk::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* me = static_cast<CrashRecoveryGtk*>(self);
  shell::EngineEnd why = engine_end(reason);
  if (why == shell::EngineEnd::requested && me->ending_hung_) why = shell::EngineEnd::unresponsive;
  me->ending_hung_ = false;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri != nullptr ? uri : "";
  // Whatever follows, the document is gone: its pending calls were answered
  // into nothing with it, and its event listeners must not get the next
  // document's events.
  if (why != shell::EngineEnd::requested && me->document_gone_) me->document_gone_();

  auto decision = me->recovery_.on_ended(why, address, shell::CrashRecovery::Clock::now());
  using Action = shell::CrashRecovery::Decision::Action;
  if (trace::listening()) {
    const char* what = decision.action == Action::reload ? "reload"
                       : decision.action == Action::show_message ? "message" : "ignore";
    trace::engine_end(me->label_, shell::engine_end_name(why), address, what);
  }
  switch (decision.action) {
    case Action::ignore:
      return;
    case Action::reload:
      // In place: the dead page's history entry is loaded again, in the
      // same context (the sign-in stays) and a new web process.
      if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view)) != nullptr) {
        webkit_web_view_reload(view);
      } else {
        webkit_web_view_load_uri(view, decision.address.c_str());
      }
      return;
    case Action::show_message:
      // Shown like the message page of an unreachable service: an opaque
      // base, so the access rule admits it to no command; its entry carries
      // the address, so Retry and a reload go back there.
      webkit_web_view_load_alternate_html(view, decision.page_html.c_str(), decision.address.c_str(), "about:blank");
      return;
  }
}

void CrashRecoveryGtk::end_hung_page() {
  ending_hung_ = true;
  webkit_web_view_terminate_web_process(view_.get());
}

void CrashRecoveryGtk::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<CrashRecoveryGtk*>(self);
  if (event == WEBKIT_LOAD_FINISHED && me->recovery_.showing_message()) {
    if (ObserverGtk* o = observer()) o->message_page_shown(view, me->label_);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  me->recovery_.on_committed(uri != nullptr ? uri : "");
}

}  // namespace platform::linux_
