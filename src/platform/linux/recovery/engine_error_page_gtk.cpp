#include "platform/linux/recovery/engine_error_page_gtk.hpp"

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

const char* const kOwnErrorPageHtml =
    "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "form-action 'none'; base-uri 'none'\">"
    "<title>このページは表示できません</title>"
    "<style>body{font:15px/1.6 sans-serif;margin:48px;color:#1d2733}</style></head><body>"
    "<h1>このページは表示できません</h1><p lang=\"en\">This page cannot be shown.</p>"
    "</body></html>\n";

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
  tell_observer("own-error-page");
  // The failed address stays the entry's (so a reload tries it again); the
  // document's base, and so its origin, is about:blank, which is admitted
  // to nothing.
  webkit_web_view_load_alternate_html(view, kOwnErrorPageHtml, uri != nullptr ? uri : "about:blank", "about:blank");
  return TRUE;
}

}  // namespace

void use_own_error_pages(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), nullptr);
}

}  // namespace platform::linux_
