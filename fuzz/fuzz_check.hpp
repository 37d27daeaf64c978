// What every fuzz target shares: the one way an invariant fails.
#pragma once

namespace fuzz_support {

/// Crashes the fuzzer (a finding) when an invariant does not hold.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace fuzz_support
