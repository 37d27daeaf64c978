#include "platform/linux/engine/content_sandbox_gtk.hpp"

#include <cstdio>
#include <string>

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

void use_content_sandbox(WebKitWebContext* context) {
  const char* missing = !g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE) ? kDbusProxy : nullptr;
  if (missing == nullptr && sandbox_runs(kBubblewrap)) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    return;
  }
  shell::warn(std::string("web content runs without the sandbox here (") +
              (missing != nullptr ? "xdg-dbus-proxy is missing" : "bubblewrap cannot make its namespaces") + ")");
}

}  // namespace platform::linux_
