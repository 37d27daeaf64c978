// The page a window shows for a failed top-level load that nothing else
// took (the message page of load_failure_gtk.hpp takes the network
// failures of the main window): fixed text of the program's own. The
// engine's own error page puts the failed address and its error text into
// markup unescaped, and both can be the page's.
#pragma once

#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

#include <webkit2/webkit2.h>

namespace platform::linux_ {

/// Takes the view's load failures; joins after every other part that takes
/// them, so that it sees only what they left.
class EngineErrorPageGtk : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<EngineErrorPageGtk>> attach(ViewContextGtk& view);

 private:
  EngineErrorPageGtk() = default;
  SignalConnection load_failed_;  // on the view
};

}  // namespace platform::linux_
