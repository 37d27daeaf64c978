// What the probes need of the session bus beyond plain calls: who owns a
// name, and owning a name and an object of their own, each released by its
// owner's destructor.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {

/// A call to the bus daemon does not take longer than this unless the bus
/// is stuck; the probes then carry on without the source.
inline constexpr int kBusDaemonTimeoutMs = 1000;

/// True when `name` has an owner on `connection`'s bus now.
bool name_has_owner(GDBusConnection* connection, const char* name);

/// The unique name (":1.42") that owns `name` now, if anyone does.
std::optional<std::string> name_owner(GDBusConnection* connection, const char* name);

/// A well-known name owned on a connection, released when this goes.
class OwnedBusName {
 public:
  /// Asks for `name` without queueing behind another owner: nothing when
  /// someone else holds it or the bus refuses.
  static std::optional<OwnedBusName> request(GObjectHandle<GDBusConnection> connection, std::string name);
  OwnedBusName(OwnedBusName&& other) noexcept = default;
  OwnedBusName& operator=(OwnedBusName&&) = delete;
  OwnedBusName(const OwnedBusName&) = delete;
  ~OwnedBusName();

 private:
  OwnedBusName(GObjectHandle<GDBusConnection> connection, std::string name)
      : connection_(std::move(connection)), name_(std::move(name)) {}
  GObjectHandle<GDBusConnection> connection_;
  std::string name_;
};

/// An object registered on a connection, unregistered when this goes. Its
/// calls arrive on the main context that was the thread's default when it
/// was registered.
class RegisteredBusObject {
 public:
  RegisteredBusObject() = default;
  RegisteredBusObject(GObjectHandle<GDBusConnection> connection, guint id)
      : connection_(std::move(connection)), id_(id) {}
  RegisteredBusObject(RegisteredBusObject&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
  RegisteredBusObject& operator=(RegisteredBusObject&&) = delete;
  RegisteredBusObject(const RegisteredBusObject&) = delete;
  ~RegisteredBusObject() {
    if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), id_);
  }
  explicit operator bool() const { return id_ != 0; }

 private:
  GObjectHandle<GDBusConnection> connection_;
  guint id_ = 0;
};

}  // namespace platform::linux_
