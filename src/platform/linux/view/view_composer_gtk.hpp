// One window's view, built from its parts: the composer makes the window and
// the web view, joins each part in turn (the order of the joins is the order
// of the widget stack, inside out, and of the parts' handlers on the view)
// and ends them last-first when the window goes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "platform/linux/support/handles_webkit.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/backend.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class ViewComposerGtk {
 public:
  /// The window `cfg` describes with `icon`, its view sharing `context`
  /// and running `scripts`, every part joined; not shown, nothing loaded.
  /// On failure nothing of the window is left.
  static shell::BackendResult<std::unique_ptr<ViewComposerGtk>> compose(const config::WindowConfig& cfg,
                                                                        const shell::RgbaImage& icon,
                                                                        WebKitWebContext* context,
                                                                        const std::vector<UserScriptHandle>& scripts,
                                                                        ViewServicesGtk& services);
  ~ViewComposerGtk();
  ViewComposerGtk(const ViewComposerGtk&) = delete;
  ViewComposerGtk& operator=(const ViewComposerGtk&) = delete;

  ViewContextGtk& context() { return context_; }
  PageChannelGtk& channel() { return *context_.channel; }

  /// Loads `url` now, or once the no-sandbox bar is up where it shows:
  /// nothing loads before the user can see that the page runs unconfined.
  void load(const std::string& url);

 private:
  ViewComposerGtk(const config::WindowConfig& cfg, ViewServicesGtk& services) : context_(cfg, services) {}
  shell::BackendResult<> join_parts();

  ViewContextGtk context_;
  shell::ViewParts<ViewContextGtk> parts_;  // after context_: they end first
};

}  // namespace platform::linux_
