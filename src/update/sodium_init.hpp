// libsodium's one-time start, shared by everything in the updater that
// calls it.
#pragma once

namespace update {

/// Starts libsodium once per process (thread-safe); false if it could not.
bool sodium_ready();

}  // namespace update
