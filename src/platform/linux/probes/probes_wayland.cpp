#include "platform/linux/probes/probes_wayland.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/detached_thread.hpp"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/linux/probes/idle_notifications.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace platform::linux_ {
namespace {

// Short, so that "not idle" means "idle for less than a second", which the
// whole seconds reported round to 0; long enough that typing does not
// wake this program's thread at every key (one notification pair per pause).
constexpr std::chrono::milliseconds kIdleTimeout{1000};

struct Global {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

}  // namespace

struct WaylandSession::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  std::vector<Global> globals;  // written during connect() only
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* ext_notifier = nullptr;
  ext_idle_notification_v1* ext_notification = nullptr;
  org_kde_kwin_idle* kde_idle = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevel_manager = nullptr;
  bool started = false;

  // What the reading thread heard, for the probing threads.
  std::mutex mu;
  IdleNotifications idle{kIdleTimeout};
  bool idle_asked = false;
  ToplevelList toplevels;
  bool toplevels_asked = false;
  bool broken = false;  // the connection failed: nothing is known any more

  ~State() {
    // Only reached before start(): nothing but the registry and the
    // display exist then.
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }

  const Global* find(std::string_view interface) const {
    for (const Global& g : globals) {
      if (g.interface == interface) return &g;
    }
    return nullptr;
  }

  template <class T>
  T* bind(const Global& g, const wl_interface* interface, std::uint32_t highest) {
    return static_cast<T*>(wl_registry_bind(registry, g.name, interface, std::min(g.version, highest)));
  }

  void read_until_the_end() {
    while (wl_display_dispatch(display) != -1) {
    }
    std::lock_guard lock(mu);
    broken = true;
    toplevels.finished();
  }
};

namespace {

using State = WaylandSession::State;

State& state_of(void* data) { return *static_cast<State*>(data); }

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  state_of(data).globals.push_back(Global{name, interface, version});
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

void idled(void* data) {
  State& s = state_of(data);
  std::lock_guard lock(s.mu);
  s.idle.idled(IdleNotifications::Clock::now());
}
void resumed(void* data) {
  State& s = state_of(data);
  std::lock_guard lock(s.mu);
  s.idle.resumed(IdleNotifications::Clock::now());
}
const ext_idle_notification_v1_listener kExtIdleListener{
    [](void* data, ext_idle_notification_v1*) { idled(data); },
    [](void* data, ext_idle_notification_v1*) { resumed(data); }};
const org_kde_kwin_idle_timeout_listener kKdeIdleListener{
    [](void* data, org_kde_kwin_idle_timeout*) { idled(data); },
    [](void* data, org_kde_kwin_idle_timeout*) { resumed(data); }};

ToplevelList::Id id_of(zwlr_foreign_toplevel_handle_v1* handle) {
  return reinterpret_cast<ToplevelList::Id>(handle);
}

template <class F>
void with_toplevels(void* data, F&& fn) {
  State& s = state_of(data);
  std::lock_guard lock(s.mu);
  fn(s.toplevels);
}

const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener{
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
      with_toplevels(data, [&](ToplevelList& l) { l.title(id_of(h), title); });
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, const char* app_id) {
      with_toplevels(data, [&](ToplevelList& l) { l.app_id(id_of(h), app_id); });
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* array) {
      std::vector<std::uint32_t> values(array->size / sizeof(std::uint32_t));
      if (!values.empty()) std::memcpy(values.data(), array->data, values.size() * sizeof(std::uint32_t));
      with_toplevels(data, [&](ToplevelList& l) { l.state(id_of(h), values); });
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h) {
      with_toplevels(data, [&](ToplevelList& l) { l.done(id_of(h)); });
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* h) {
      with_toplevels(data, [&](ToplevelList& l) { l.closed(id_of(h)); });
      zwlr_foreign_toplevel_handle_v1_destroy(h);
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}};

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener{
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
      with_toplevels(data, [&](ToplevelList& l) { l.added(id_of(h)); });
      zwlr_foreign_toplevel_handle_v1_add_listener(h, &kToplevelListener, data);
    },
    [](void* data, zwlr_foreign_toplevel_manager_v1* manager) {
      with_toplevels(data, [](ToplevelList& l) { l.finished(); });
      zwlr_foreign_toplevel_manager_v1_destroy(manager);
    }};

}  // namespace

WaylandSession::WaylandSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
WaylandSession::~WaylandSession() = default;

std::unique_ptr<WaylandSession> WaylandSession::connect() {
  // Only the named display: libwayland would otherwise fall back to
  // "wayland-0", which in an X11 session may be some other compositor.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  auto s = std::make_unique<State>();
  s->display = wl_display_connect(name);
  if (s->display == nullptr) return nullptr;
  s->registry = wl_display_get_registry(s->display);
  wl_registry_add_listener(s->registry, &kRegistryListener, s.get());
  if (wl_display_roundtrip(s->display) == -1) return nullptr;
  return std::unique_ptr<WaylandSession>(new WaylandSession(std::move(s)));
}

std::vector<std::string> WaylandSession::globals() const {
  std::vector<std::string> names;
  for (const Global& g : state_->globals) names.push_back(g.interface);
  return names;
}

bool WaylandSession::start(IdleSource idle, bool toplevels) {
  State& s = *state_;
  if (s.started) return !s.broken;
  s.started = true;
  if (idle == IdleSource::ext_idle_notify || idle == IdleSource::kde_idle) {
    const Global* seat = s.find("wl_seat");
    const Global* notifier =
        s.find(idle == IdleSource::ext_idle_notify ? "ext_idle_notifier_v1" : "org_kde_kwin_idle");
    if (seat != nullptr && notifier != nullptr) {
      s.seat = s.bind<wl_seat>(*seat, &wl_seat_interface, 1);
      const auto timeout = static_cast<std::uint32_t>(kIdleTimeout.count());
      if (idle == IdleSource::ext_idle_notify) {
        s.ext_notifier = s.bind<ext_idle_notifier_v1>(*notifier, &ext_idle_notifier_v1_interface, 1);
        s.ext_notification = ext_idle_notifier_v1_get_idle_notification(s.ext_notifier, timeout, s.seat);
        ext_idle_notification_v1_add_listener(s.ext_notification, &kExtIdleListener, &s);
      } else {
        s.kde_idle = s.bind<org_kde_kwin_idle>(*notifier, &org_kde_kwin_idle_interface, 1);
        s.kde_timeout = org_kde_kwin_idle_get_idle_timeout(s.kde_idle, s.seat, timeout);
        org_kde_kwin_idle_timeout_add_listener(s.kde_timeout, &kKdeIdleListener, &s);
      }
      s.idle_asked = true;
    }
  }
  if (toplevels) {
    if (const Global* manager = s.find("zwlr_foreign_toplevel_manager_v1")) {
      s.toplevel_manager =
          s.bind<zwlr_foreign_toplevel_manager_v1>(*manager, &zwlr_foreign_toplevel_manager_v1_interface, 3);
      zwlr_foreign_toplevel_manager_v1_add_listener(s.toplevel_manager, &kManagerListener, &s);
      s.toplevels_asked = true;
    }
  }
  // The compositor lists the toplevels in answer to the bind: one round trip
  // and the first probe already sees the window in front.
  if (wl_display_roundtrip(s.display) == -1) {
    s.broken = true;
    return false;
  }
  // From here on only the reading thread touches the connection.
  const auto spawned = base::spawn_detached([&s] { s.read_until_the_end(); });
  if (!spawned) {
    std::lock_guard lock(s.mu);
    s.broken = true;
    return false;
  }
  return true;
}

base::Expected<activity::IdleDuration, std::string> WaylandSession::idle_time() {
  State& s = *state_;
  const auto now = IdleNotifications::Clock::now();
  std::lock_guard lock(s.mu);
  if (s.broken) return base::Unexpected(std::string("the Wayland connection failed"));
  if (!s.idle_asked) return base::Unexpected(std::string("the compositor offers no idle notifications"));
  return s.idle.idle_at(now);
}

base::Expected<Toplevel, std::string> WaylandSession::active_toplevel() {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  if (s.broken) return base::Unexpected(std::string("the Wayland connection failed"));
  if (!s.toplevels_asked) return base::Unexpected(std::string("the compositor offers no toplevel list"));
  auto active = s.toplevels.activated();
  if (!active) return base::Unexpected(std::string("no activated toplevel"));
  return *std::move(active);
}

}  // namespace platform::linux_
