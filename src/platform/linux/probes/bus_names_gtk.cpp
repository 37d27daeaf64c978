/*
 * Makes blocking calls to the message bus daemon to ask whether a name has an owner, which unique
 * name owns it, and to claim a name that an OwnedBusName releases on destruction. A null reply
 * from call_daemon means the call failed, timed out or returned an unexpected type.
 */
#include "platform/linux/probes/bus_names_gtk.hpp"

namespace platform::linux_ {
namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";

// Passing reply_type makes GDBus check the reply's signature, so callers unpack it with the
// matching format and no further checks.
GVariantHandle call_daemon(GDBusConnection* connection, const char* method, GVariant* args,
                           const GVariantType* reply_type) {
  return GVariantHandle(g_dbus_connection_call_sync(connection, kDaemon, kDaemonPath, kDaemon, method, args,
                                                    reply_type, G_DBUS_CALL_FLAGS_NONE, kBusDaemonTimeoutMs,
                                                    nullptr, nullptr));
}

}  // namespace

bool name_has_owner(GDBusConnection* connection, const char* name) {
  GVariantHandle reply = call_daemon(connection, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

std::optional<std::string> name_owner(GDBusConnection* connection, const char* name) {
  GVariantHandle reply = call_daemon(connection, "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"));
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  // The &s form borrows the string from reply, so it is copied before reply is freed on return.
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

std::optional<OwnedBusName> OwnedBusName::request(GObjectHandle<GDBusConnection> connection, std::string name) {
  constexpr guint32 kDoNotQueue = 4;    // DBUS_NAME_FLAG_DO_NOT_QUEUE
  constexpr guint32 kPrimaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  GVariantHandle reply = call_daemon(connection.get(), "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                     G_VARIANT_TYPE("(u)"));
  if (!reply) return std::nullopt;
  guint32 result = 0;
  g_variant_get(reply.get(), "(u)", &result);
  // With do-not-queue set, any reply other than primary owner, such as when another connection
  // holds the name, yields nullopt.
  if (result != kPrimaryOwner) return std::nullopt;
  return OwnedBusName(std::move(connection), std::move(name));
}

OwnedBusName::~OwnedBusName() {
  if (!connection_) return;  // moved from
  // The reply is dropped; a failed release goes unreported.
  call_daemon(connection_.get(), "ReleaseName", g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"));
}

}  // namespace platform::linux_
