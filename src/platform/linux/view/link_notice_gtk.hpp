// Telling the user that nothing opened an address they asked to open
// outside the window: a bar at the top of the window with the address,
// selectable, and a button that copies it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class LinkNoticeGtk {
 public:
  /// A window's share, joining its view: the stack so far under the
  /// window's bar (wrap). What it keeps lives with the window's widgets.
  class ForView : public shell::ViewPart {
   public:
    static shell::BackendResult<std::unique_ptr<ForView>> attach(ViewContextGtk& view);
  };

  LinkNoticeGtk();
  ~LinkNoticeGtk();
  LinkNoticeGtk(const LinkNoticeGtk&) = delete;
  LinkNoticeGtk& operator=(const LinkNoticeGtk&) = delete;

  /// `content` inside an overlay that can carry the window's bar; the
  /// window holds the returned widget instead.
  GtkWidget* wrap(GtkWidget* content, const std::string& label);

  /// Shows the bar of the window labelled `label` for `address` (the last
  /// address replaces the one before).
  void show(std::string_view label, std::string_view address);

 private:
  struct Bar;
  std::vector<std::unique_ptr<Bar>> bars_;
};

}  // namespace platform::linux_
