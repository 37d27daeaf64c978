// One web view's end of the Linux page channel: the script-message handler
// that exists only in the program's isolated script world of the view's
// content manager, and the replies to the frame that posted. The names and
// the message format are in page_channel_rules.hpp.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/support/handles_webkit.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {

/// The channel's isolated half (page_bridge_gtk.js) as a user script of the
/// program's own world, for every frame, before any script of the page.
UserScriptHandle make_channel_bridge_script();

class PageChannelGtk {
 public:
  /// Registers the handler in `content`; calls go to `host` as window
  /// `label`. `content` must outlive this object.
  PageChannelGtk(WebKitUserContentManager* content, std::string label, shell::BackendHost* host,
                 shell::Backend& backend);
  ~PageChannelGtk();
  PageChannelGtk(const PageChannelGtk&) = delete;
  PageChannelGtk& operator=(const PageChannelGtk&) = delete;

 private:
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitUserContentManager* content_;
  std::string label_;
  shell::BackendHost* host_;
  shell::Backend& backend_;
};

}  // namespace platform::linux_
