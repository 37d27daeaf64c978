#include "platform/linux/profile/profile_gtk.hpp"

#include <cstdio>
#include <string>

#include "config/app_config.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/profile/profile_folders_posix.hpp"
#include "shell/diagnostics.hpp"

namespace platform::linux_ {
namespace {

Profile in_memory() {
  Profile p;
  p.context.reset(webkit_web_context_new_ephemeral());
  return p;
}

}  // namespace

Profile open_profile(bool private_profile) {
  if (private_profile) return in_memory();

  auto folders = profile_folders(g_getenv("XDG_DATA_HOME"), g_getenv("XDG_CACHE_HOME"), g_get_home_dir(),
                                 config::kIdentifier);
  std::string failed_path;
  base::Expected<void, std::string> ready = base::Unexpected(std::string());
  if (!folders) {
    ready = base::Unexpected(folders.error());
  } else {
    const std::string cookies = cookie_file(*folders);
    for (const std::string* path : {&folders->data, &folders->cache}) {
      ready = prepare_private_folder(*path);
      failed_path = *path;
      if (!ready) break;
    }
    if (ready) {
      failed_path = cookies;
      ready = prepare_private_file(cookies);
    }
  }
  if (!ready) {
    shell::warn("the profile folder " + (failed_path.empty() ? std::string("(none)") : failed_path) +
                " cannot be used (" + ready.error() + "); this run keeps its sign-in in memory only");
    return in_memory();
  }

  GObjectHandle<WebKitWebsiteDataManager> manager(
      webkit_website_data_manager_new("base-data-directory", folders->data.c_str(), "base-cache-directory",
                                      folders->cache.c_str(), nullptr));
  Profile p;
  // The engine's own memory limits unless the observer sets one.
  ObserverGtk* watcher = observer();
  WebKitMemoryPressureSettings* memory = watcher != nullptr ? watcher->memory_pressure_settings() : nullptr;
  p.context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                  memory != nullptr ? "memory-pressure-settings" : nullptr, memory,
                                                  nullptr)));
  if (memory != nullptr) webkit_memory_pressure_settings_free(memory);
  p.persistent = true;
  p.data_folder = folders->data;
  // The engine keeps cookies in memory unless given a store. The SQLite
  // store writes each persistent cookie as it changes, so one set a moment
  // before a crash is there at the next start; session cookies are never
  // written.
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(p.context.get()),
                                               cookie_file(*folders).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return p;
}

}  // namespace platform::linux_
