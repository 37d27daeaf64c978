// The engine's sandbox for its web content processes: each runs under
// bubblewrap in namespaces of its own (mounts, processes, network, IPC),
// seeing only the system's files and the folders the engine allows it.
#pragma once

#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace platform::linux_ {

/// Turns the sandbox on for `context` before its first web process starts,
/// where the system can run it. Else says in one line on stderr that this
/// run goes without it, and returns why (the window says it too, before
/// it loads anything); empty when the sandbox is on.
std::string use_content_sandbox(WebKitWebContext* context);

/// The lasting bar a window shows above its page when web content runs
/// without the sandbox: what and why, in Japanese and English, naming the
/// README's section on it. The window holds it; it has no close button.
GtkWidget* no_sandbox_bar(const std::string& reason);

/// Whether the bubblewrap at `bwrap` can make the namespaces the engine
/// asks for here (it fails where user namespaces are off).
bool sandbox_runs(const char* bwrap);

/// A window's share of it where web content runs unconfined: the bar above
/// the whole widget stack, and the view's first load held until the bar is
/// up. Nothing where the sandbox is on.
class ContentSandboxGtk : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<ContentSandboxGtk>> attach(ViewContextGtk& view);

 private:
  ContentSandboxGtk() = default;
  static void on_bar_mapped(GtkWidget* bar, gpointer view);
  SignalConnection mapped_;  // on the bar
};

}  // namespace platform::linux_
