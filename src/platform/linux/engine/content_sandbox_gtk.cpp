#include "platform/linux/engine/content_sandbox_gtk.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/linux/backend/observer_gtk.hpp"
#include "shell/diagnostics.hpp"

namespace platform::linux_ {
namespace {

// Where the engine runs its helpers from: fixed paths, not a PATH lookup.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

}  // namespace

bool sandbox_runs(const char* bwrap) {
  if (!g_file_test(bwrap, G_FILE_TEST_IS_EXECUTABLE)) return false;
  // The namespaces the engine's web processes get, around a program that
  // only exits. A few milliseconds once at start.
  const char* argv[] = {bwrap,           "--unshare-uts", "--unshare-pid", "--unshare-ipc", "--unshare-net",
                        "--die-with-parent", "--ro-bind", "/",  "/", "/bin/true", nullptr};
  gint status = -1;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

std::string use_content_sandbox(WebKitWebContext* context) {
  const char* missing = !g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE) ? kDbusProxy : nullptr;
  if (missing == nullptr && sandbox_runs(kBubblewrap)) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return {};
  }
  const std::string reason = missing != nullptr                                   ? "xdg-dbus-proxy is missing"
                             : !g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE) ? "bubblewrap is missing"
                                                                                   : "bubblewrap cannot make its namespaces";
  shell::warn("web content runs without the sandbox here (" + reason + ")");
  return reason;
}

GtkWidget* no_sandbox_bar(const std::string& reason) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), FALSE);  // lasting: the page runs so for the whole run
  const std::string text =
      "ウェブの内容はサンドボックスなしで動いています（" + reason +
      "）。ページはあなたのファイルを読めるかもしれません。直し方は README の「The content sandbox (Linux)」にあります。\n"
      "Web content runs without its sandbox (" + reason +
      "): pages may be able to read your files. README, section \"The content sandbox (Linux)\", says how to fix it.";
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Not selectable: a selectable label would take the keyboard from the page.
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_widget_show_all(bar);
  return bar;
}

shell::BackendResult<std::unique_ptr<ContentSandboxGtk>> ContentSandboxGtk::attach(ViewContextGtk& view) {
  if (view.services.no_sandbox_reason.empty()) return std::unique_ptr<ContentSandboxGtk>();
  std::unique_ptr<ContentSandboxGtk> made(new ContentSandboxGtk());
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = no_sandbox_bar(view.services.no_sandbox_reason);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), view.stack, TRUE, TRUE, 0);
  gtk_widget_show(column);
  view.stack = column;
  // Nothing loads before the user can see that the page runs unconfined.
  view.holds_load = true;
  // "map", not "map-event": the bar has no window of its own.
  made->mapped_ = SignalConnection(bar, "map", G_CALLBACK(&ContentSandboxGtk::on_bar_mapped), &view, G_CONNECT_AFTER);
  return made;
}

void ContentSandboxGtk::on_bar_mapped(GtkWidget*, gpointer view) {
  auto* w = static_cast<ViewContextGtk*>(view);
  if (w->pending_url.empty()) return;
  trace::no_sandbox_bar(w->label);
  webkit_web_view_load_uri(w->view, std::exchange(w->pending_url, {}).c_str());
}

}  // namespace platform::linux_
