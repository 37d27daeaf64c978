#include "platform/linux/view/webview_gtk.hpp"

#include <string>
#include <vector>

#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/browser/context_menu_gtk.hpp"
#include "platform/linux/browser/spelling_languages.hpp"

namespace platform::linux_ {

WebViewGtk::WebViewGtk(GtkWidget* window, WebKitWebView* view, shell::BackendHost* host)
    : overlay_(gtk_overlay_new()),
      view_(view),
      new_windows_(view, host, &budget_),
      find_(view, GTK_OVERLAY(overlay_)),
      link_status_(view, GTK_OVERLAY(overlay_)),
      keys_(window, view, &find_),
      closing_(window, view),
      print_(window, view, &budget_) {
  trim_context_menus(view, host, &new_windows_);
  // Heard before the engine's own handlers: the action is counted before
  // the page hears of it.
  connections_.emplace_back(view, "button-press-event", G_CALLBACK(&WebViewGtk::on_user_input), this);
  connections_.emplace_back(view, "key-press-event", G_CALLBACK(&WebViewGtk::on_user_input), this);
}

WebViewGtk::~WebViewGtk() = default;

gboolean WebViewGtk::on_user_input(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebViewGtk*>(self)->budget_.on_user_action();
  trace::user_action();
  return FALSE;
}

GtkWidget* WebViewGtk::wrap(GtkWidget* content) {
  gtk_container_add(GTK_CONTAINER(overlay_), content);
  return overlay_;
}

void WebViewGtk::enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n) names.emplace_back(*n);
  const std::vector<std::string> languages = spelling_languages(names);
  std::vector<const gchar*> list;
  for (const std::string& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace platform::linux_
