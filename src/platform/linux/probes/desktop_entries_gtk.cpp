#include "platform/linux/probes/desktop_entries_gtk.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"

namespace platform::linux_ {
namespace {

std::string text_or_empty(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

std::vector<DesktopEntry> load_desktop_entries() {
  std::vector<DesktopEntry> entries;
  GList* all = g_app_info_get_all();  // includes NoDisplay entries, which still describe windows
  for (GList* it = all; it != nullptr; it = it->next) {
    auto* info = static_cast<GAppInfo*>(it->data);
    if (!G_IS_DESKTOP_APP_INFO(info)) continue;
    auto* desktop = G_DESKTOP_APP_INFO(info);
    DesktopEntry e;
    e.id = text_or_empty(g_app_info_get_id(info));
    constexpr std::string_view kSuffix = ".desktop";
    if (e.id.size() > kSuffix.size() && e.id.compare(e.id.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
      e.id.resize(e.id.size() - kSuffix.size());
    }
    e.name = base::repair_utf8(text_or_empty(g_app_info_get_name(info)));
    e.startup_wm_class = text_or_empty(g_desktop_app_info_get_startup_wm_class(desktop));
    e.programs.push_back(text_or_empty(g_app_info_get_executable(info)));
    char* try_exec = g_desktop_app_info_get_string(desktop, "TryExec");
    if (try_exec != nullptr) {
      e.programs.emplace_back(try_exec);
      g_free(try_exec);
    }
    entries.push_back(std::move(e));
  }
  g_list_free_full(all, g_object_unref);
  return entries;
}

namespace {

void on_app_info_changed(GAppInfoMonitor*, gpointer cache) { static_cast<DesktopEntryCache*>(cache)->invalidate(); }

DesktopEntryCache& installed_entries() {
  static DesktopEntryCache cache(load_desktop_entries);
  // The monitor lives as long as the process. It reports in the main
  // context of the thread that first asks for it, which is the default
  // one (the event loop's) on every thread of ours.
  static GAppInfoMonitor* const monitor = [] {
    GAppInfoMonitor* m = g_app_info_monitor_get();
    g_signal_connect(m, "changed", G_CALLBACK(on_app_info_changed), &cache);
    return m;
  }();
  (void)monitor;
  return cache;
}

}  // namespace

std::string resolve_program(const std::string& program) {
  std::string path = program;
  if (program.find('/') == std::string::npos) {
    char* found = g_find_program_in_path(program.c_str());
    if (found == nullptr) return {};
    path = found;
    g_free(found);
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string desktop_display_name(const WindowOwner& owner) {
  const auto entries = installed_entries().entries();
  const auto index = match_desktop_entry(*entries, owner, resolve_program);
  return index ? (*entries)[*index].name : std::string();
}

}  // namespace platform::linux_
