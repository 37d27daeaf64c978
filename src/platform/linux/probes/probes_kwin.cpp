#include "platform/linux/probes/probes_kwin.hpp"

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <mutex>
#include <optional>

#include "config/app_config.hpp"
#include "platform/linux/probes/bus_names_gtk.hpp"

namespace platform::linux_ {
namespace {

constexpr const char* kKwin = "org.kde.KWin";
constexpr const char* kScripting = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
// What the script calls (kwin/active-window.js says the same).
constexpr const char* kPath = "/jp/corvexa/desktop/ActiveWindow";
constexpr const char* kIntrospection =
    "<node><interface name='jp.corvexa.desktop.ActiveWindow'>"
    "<method name='Activated'><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='title' direction='in'/></method>"
    "</interface></node>";
// KWin answers its scripting calls at once unless it is stuck; the program
// then starts without the source rather than wait.
constexpr int kKwinTimeoutMs = 2000;

const std::string& plugin_name() {
  static const std::string name(config::kIdentifier);
  return name;
}

GVariantHandle call_scripting(GDBusConnection* connection, const char* method, GVariant* args,
                              const GVariantType* reply_type) {
  return GVariantHandle(g_dbus_connection_call_sync(connection, kKwin, kScripting, kScriptingInterface, method,
                                                    args, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                    kKwinTimeoutMs, nullptr, nullptr));
}

bool script_loaded(GDBusConnection* connection) {
  GVariantHandle reply = call_scripting(connection, "isScriptLoaded", g_variant_new("(s)", plugin_name().c_str()),
                                        G_VARIANT_TYPE("(b)"));
  gboolean loaded = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &loaded);
  return loaded != FALSE;
}

void unload_script(GDBusConnection* connection) {
  call_scripting(connection, "unloadScript", g_variant_new("(s)", plugin_name().c_str()), G_VARIANT_TYPE("(b)"));
}

/// The script, loaded into KWin by this process: unloaded when this goes.
class LoadedScript {
 public:
  static std::optional<LoadedScript> load(GObjectHandle<GDBusConnection> connection, const std::string& file) {
    // One left by an earlier run that was killed: ours to replace.
    if (script_loaded(connection.get())) unload_script(connection.get());
    GVariantHandle id = call_scripting(connection.get(), "loadScript",
                                       g_variant_new("(ss)", file.c_str(), plugin_name().c_str()),
                                       G_VARIANT_TYPE("(i)"));
    gint32 number = -1;
    if (id) g_variant_get(id.get(), "(i)", &number);
    if (number < 0) return std::nullopt;
    LoadedScript script(std::move(connection));
    // start() runs every script loaded but not yet running, ours among them.
    if (!call_scripting(script.connection_.get(), "start", nullptr, G_VARIANT_TYPE("()"))) return std::nullopt;
    return script;
  }
  LoadedScript(LoadedScript&&) noexcept = default;
  LoadedScript& operator=(LoadedScript&&) = delete;
  LoadedScript(const LoadedScript&) = delete;
  ~LoadedScript() {
    if (connection_) unload_script(connection_.get());
  }

 private:
  explicit LoadedScript(GObjectHandle<GDBusConnection> connection) : connection_(std::move(connection)) {}
  GObjectHandle<GDBusConnection> connection_;
};

// The loaded script outlives the probes' other parts, which are never
// freed: it is destroyed with the process's other statics at exit, or by
// the signal hook below.
std::optional<LoadedScript>& loaded_script() {
  static std::optional<LoadedScript> script;
  return script;
}

// A desktop ends its programs with SIGTERM (and a terminal with SIGINT or
// SIGHUP), whose default action skips exit's clean-up: the script would stay
// in KWin, calling a name nobody owns. So the program unloads it first and
// then dies of the same signal, as it would have without the hook.
gboolean unload_and_die(gpointer signal_number) {
  loaded_script().reset();
  const int number = GPOINTER_TO_INT(signal_number);
  std::signal(number, SIG_DFL);
  std::raise(number);
  return G_SOURCE_REMOVE;
}

void unload_on_ending_signals() {
  // The sources live as long as the process; each removes itself when it fires.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(number, unload_and_die, GINT_TO_POINTER(number));
}

}  // namespace

struct KwinActiveWindow::State {
  std::string kwin;  ///< KWin's unique name: the only caller listened to
  std::mutex mu;
  std::optional<Toplevel> active;
  bool heard = false;
  // Declared last, so it goes first: no call arrives once the rest is gone.
  std::optional<OwnedBusName> name;
  std::optional<RegisteredBusObject> object;
};

namespace {

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& state = *static_cast<KwinActiveWindow::State*>(data);
  // Anyone on the bus may call the name; only KWin's script is believed.
  if (sender == nullptr || state.kwin != sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only KWin reports the active window");
    return;
  }
  if (g_strcmp0(method, "Activated") == 0) {
    // GDBus has checked the arguments against the interface: two strings.
    const char* app_id = nullptr;
    const char* title = nullptr;
    g_variant_get(parameters, "(&s&s)", &app_id, &title);
    std::lock_guard lock(state.mu);
    state.active = reported_window(app_id, title);
    state.heard = true;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVtable{on_call, nullptr, nullptr, {}};

}  // namespace

KwinActiveWindow::KwinActiveWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
KwinActiveWindow::~KwinActiveWindow() = default;

std::unique_ptr<KwinActiveWindow> KwinActiveWindow::start(const std::string& script) {
  if (script.empty() || !g_file_test(script.c_str(), G_FILE_TEST_IS_REGULAR)) return nullptr;
  GObjectHandle<GDBusConnection> shared(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!shared) return nullptr;
  std::optional<std::string> kwin = name_owner(shared.get(), kKwin);
  if (!kwin) return nullptr;

  // A connection of its own for the name, so that nothing else the process
  // registers on the shared connection is reachable through it.
  GCharHandle address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;
  GObjectHandle<GDBusConnection> own(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!own) return nullptr;

  auto state = std::make_unique<State>();
  state->kwin = std::move(*kwin);
  RefHandle<GDBusNodeInfo, &g_dbus_node_info_ref, &g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  if (!node) return nullptr;
  const guint id = g_dbus_connection_register_object(own.get(), kPath, node->interfaces[0], &kVtable, state.get(),
                                                     nullptr, nullptr);
  if (id == 0) return nullptr;
  state->object.emplace(own, id);
  // The name before the script: its first report comes as soon as it runs.
  auto name = OwnedBusName::request(own, std::string(config::kIdentifier));
  if (!name) return nullptr;
  state->name.emplace(std::move(*name));
  auto loaded = LoadedScript::load(shared, script);
  if (!loaded) return nullptr;
  loaded_script().emplace(std::move(*loaded));
  unload_on_ending_signals();
  return std::unique_ptr<KwinActiveWindow>(new KwinActiveWindow(std::move(state)));
}

base::Expected<Toplevel, std::string> KwinActiveWindow::active_window() {
  std::lock_guard lock(state_->mu);
  if (!state_->heard) return base::Unexpected(std::string("the KWin script has not reported yet"));
  if (!state_->active) return base::Unexpected(std::string("no active window"));
  return *state_->active;
}

bool kwin_present() {
  GObjectHandle<GDBusConnection> shared(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return shared && name_has_owner(shared.get(), kKwin);
}

std::string installed_kwin_script() {
  GCharHandle program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return {};
  GCharHandle folder(g_path_get_dirname(program.get()));
  GCharHandle path(g_build_filename(folder.get(), HARUMONA_KWIN_SCRIPT_FROM_BINDIR, nullptr));
  GCharHandle canonical(g_canonicalize_filename(path.get(), nullptr));
  return canonical.get();
}

}  // namespace platform::linux_
