// Input made through Mutter, for the window tests: one pointer move and one
// Shift press and release, or chords of keys, through a remote-desktop session of
// the compositor's own, on the session bus. The session lives as long as
// the connection that created it, so every call goes over one connection
// here (a `gdbus call` per step would lose it after the first).
//
//   hm-mutter-input                    pointer move and Shift; exit status 0 once sent
//   hm-mutter-input keys CHORD...      each chord, e.g. Alt_L+Tab, Control_L+f, q
//                                      (key names as GDK's, joined by "+")
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr guint32 kShiftL = 0xffe1;  // XK_Shift_L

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
  const bool keys = argc > 1 && std::strcmp(argv[1], "keys") == 0;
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
  if (keys) {
    // Each chord's keys pressed in order and released in reverse.
    for (int i = 2; sent && i < argc; ++i) {
      gchar** names = g_strsplit(argv[i], "+", -1);
      guint count = g_strv_length(names);
      for (guint k = 0; sent && k < count; ++k) {
        const guint keysym = gdk_keyval_from_name(names[k]);
        if (keysym == GDK_KEY_VoidSymbol) {
          std::fprintf(stderr, "no key named %s\n", names[k]);
          sent = false;
        } else {
          sent = key(bus, path, keysym, true);
        }
      }
      for (guint k = count; sent && k > 0; --k) sent = key(bus, path, gdk_keyval_from_name(names[k - 1]), false);
      g_strfreev(names);
    }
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
