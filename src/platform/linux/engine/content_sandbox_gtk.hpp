// The engine's sandbox for its web content processes: each runs under
// bubblewrap in namespaces of its own (mounts, processes, network, IPC),
// seeing only the system's files and the folders the engine allows it.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::linux_ {

/// Turns the sandbox on for `context` before its first web process starts,
/// where the system can run it; else says in one line on stderr that this
/// run goes without it.
void use_content_sandbox(WebKitWebContext* context);

/// Whether the bubblewrap at `bwrap` can make the namespaces the engine
/// asks for here (it fails where user namespaces are off).
bool sandbox_runs(const char* bwrap);

}  // namespace platform::linux_
