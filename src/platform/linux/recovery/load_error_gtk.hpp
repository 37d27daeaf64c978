// The engine's load errors (GError) and certificate flags in the shell's
// terms (shell/policy/load_failure.hpp).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>

#include "shell/policy/load_failure.hpp"

namespace platform::linux_ {

/// A network-level failure, or nullopt for what stays with the engine
/// (cancelled, stopped by policy, unknown scheme, missing file...).
std::optional<shell::LoadFailure> classify_load_error(const GError* error);

/// GLib's certificate flags as shell::TlsProblem bits.
std::uint32_t tls_problems(GTlsCertificateFlags flags);

}  // namespace platform::linux_
