// The embedded files under the program's private scheme, answered from
// memory.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/backend.hpp"

namespace platform::linux_ {

/// Registers the private scheme in `context` (secure, so local pages are
/// secure contexts) and serves its files through `host`, which must outlive
/// the context.
void serve_local_files(WebKitWebContext* context, shell::BackendHost* host);

}  // namespace platform::linux_
