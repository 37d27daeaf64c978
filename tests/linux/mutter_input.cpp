// Input made through Mutter, for the window tests: one pointer move and one
// Shift press and release, Alt+Tab or Escape, through a remote-desktop session of
// the compositor's own, on the session bus. The session lives as long as
// the connection that created it, so every call goes over one connection
// here (a `gdbus call` per step would lose it after the first).
//
//   hm-mutter-input           pointer move and Shift; exit status 0 once sent
//   hm-mutter-input alt-tab   Alt+Tab: GNOME Shell's switch to the previous window
//   hm-mutter-input escape    Escape: leaves the overview GNOME Shell starts in
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr guint32 kShiftL = 0xffe1;  // XK_Shift_L
constexpr guint32 kAltL = 0xffe9;    // XK_Alt_L
constexpr guint32 kTab = 0xff09;     // XK_Tab
constexpr guint32 kEscape = 0xff1b;  // XK_Escape

bool call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
          GVariant** reply = nullptr) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, kService, path, interface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (r == nullptr) {
    std::fprintf(stderr, "%s: %s\n", method, error->message);
    g_error_free(error);
    return false;
  }
  if (reply != nullptr) {
    *reply = r;
  } else {
    g_variant_unref(r);
  }
  return true;
}

bool key(GDBusConnection* bus, const char* path, guint32 keysym, bool pressed) {
  // The shell's switcher takes its keyboard grab between events; sent back
  // to back, the release could arrive before it.
  g_usleep(100 * 1000);
  return call(bus, path, kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed));
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const bool alt_tab = std::strcmp(mode, "alt-tab") == 0;
  const bool escape = std::strcmp(mode, "escape") == 0;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "session bus: %s\n", error->message);
    return 1;
  }
  GVariant* created = nullptr;
  if (!call(bus, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", nullptr, &created)) return 1;
  const char* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  bool sent = call(bus, path, kSession, "Start", nullptr);
  if (alt_tab) {
    sent = sent && key(bus, path, kAltL, true) && key(bus, path, kTab, true) && key(bus, path, kTab, false) &&
           key(bus, path, kAltL, false);
    g_usleep(100 * 1000);
  } else if (escape) {
    sent = sent && key(bus, path, kEscape, true) && key(bus, path, kEscape, false);
    g_usleep(100 * 1000);
  } else {
    sent = sent && call(bus, path, kSession, "NotifyPointerMotionRelative", g_variant_new("(dd)", 5.0, 5.0)) &&
           call(bus, path, kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", kShiftL, TRUE)) &&
           call(bus, path, kSession, "NotifyKeyboardKeysym", g_variant_new("(ub)", kShiftL, FALSE));
  }
  call(bus, path, kSession, "Stop", nullptr);
  g_variant_unref(created);
  g_object_unref(bus);
  return sent ? 0 : 1;
}
