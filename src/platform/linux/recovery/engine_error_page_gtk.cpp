#include "platform/linux/recovery/engine_error_page_gtk.hpp"

#include <string>

#include "platform/linux/backend/observer_gtk.hpp"
#include "shell/policy/failure_page.hpp"

namespace platform::linux_ {

namespace {

// Failures the engine shows no page for either: a load that was stopped,
// replaced, or turned into a download.
bool shows_nothing(const GError* error) {
  return error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (shows_nothing(error)) return FALSE;
  trace::own_error_page();
  // The failed address stays the entry's (so a reload tries it again); the
  // document's base, and so its origin, is about:blank, which is admitted
  // to nothing.
  webkit_web_view_load_alternate_html(view, std::string(shell::plain_failure_page_html()).c_str(), uri != nullptr ? uri : "about:blank", "about:blank");
  return TRUE;
}

}  // namespace

shell::BackendResult<std::unique_ptr<EngineErrorPageGtk>> EngineErrorPageGtk::attach(ViewContextGtk& view) {
  std::unique_ptr<EngineErrorPageGtk> made(new EngineErrorPageGtk());
  made->load_failed_ = SignalConnection(view.view, "load-failed", G_CALLBACK(&on_load_failed), nullptr);
  return made;
}

}  // namespace platform::linux_
