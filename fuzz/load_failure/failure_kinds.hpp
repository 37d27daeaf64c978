// Every kind of failed load, for the targets to pick one from the input.
#pragma once

#include "shell/policy/load_failure.hpp"

namespace fuzz_support {

inline constexpr shell::FailureKind kFailureKinds[] = {
    shell::FailureKind::name_not_resolved, shell::FailureKind::connection_refused,
    shell::FailureKind::connection_reset,  shell::FailureKind::timed_out,
    shell::FailureKind::unreachable,       shell::FailureKind::tls,
    shell::FailureKind::connection_failed,
};

}  // namespace fuzz_support
