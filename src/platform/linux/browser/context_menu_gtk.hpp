// The engine's context menu, trimmed to what works in a window that is the
// only one: a link opens where a new window of the page would go (the
// service's own addresses in this window, other addresses with the default
// handler), so no item takes the window away to another site; items that
// would open a new window, and the developer tools, are gone.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/backend.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

struct MenuOwners;

/// Trims every context menu of the view; a chosen link is opened through
/// the view's new windows, as the user's own new window (a download it
/// becomes is the user's), and the host labels it.
class ContextMenuGtk : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<ContextMenuGtk>> attach(ViewContextGtk& view);
  ~ContextMenuGtk() override;

 private:
  ContextMenuGtk() = default;
  std::unique_ptr<MenuOwners> owners_;
  SignalConnection menu_;  // on the view; last: it ends first
};

}  // namespace platform::linux_
