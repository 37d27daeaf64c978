// Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the view, where the window's
// settings ask for it. WebKitGTK binds no zoom keys of its own (Ctrl+plus and
// Ctrl+minus reach the page unhandled, checked by the window tests).
#pragma once

#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class ZoomKeysGtk : public shell::ViewPart {
 public:
  /// Nothing where the window's settings leave zoom keys off.
  static shell::BackendResult<std::unique_ptr<ZoomKeysGtk>> attach(ViewContextGtk& view);

 private:
  explicit ZoomKeysGtk(ViewContextGtk& view);
  SignalConnection key_press_;  // on the window
};

}  // namespace platform::linux_
