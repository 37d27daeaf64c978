#include "update/sodium_init.hpp"

#include <sodium.h>

namespace update {

bool sodium_ready() {
  // sodium_init is itself idempotent and thread-safe; the static only saves
  // the call. 1 means another part of the process started it first.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace update
