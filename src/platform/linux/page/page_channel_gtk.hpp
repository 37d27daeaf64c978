// One web view's end of the Linux page channel: the script-message handler
// that exists only in the program's isolated script world of the view's
// content manager, and the replies to the frame that posted. The names and
// the message format are in page_channel_rules.hpp.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/linux/support/handles_webkit.hpp"
#include "shell/backend.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

/// The channel's isolated half (page_bridge_gtk.js) as a user script of the
/// program's own world, for every frame, before any script of the page.
UserScriptHandle make_channel_bridge_script();

class PageChannelGtk : public shell::ViewPart {
 public:
  /// Registers the handlers in the view's content manager (which outlives
  /// the channel); calls go to the host as the view's window.
  static shell::BackendResult<std::unique_ptr<PageChannelGtk>> attach(ViewContextGtk& view);
  ~PageChannelGtk();
  PageChannelGtk(const PageChannelGtk&) = delete;
  PageChannelGtk& operator=(const PageChannelGtk&) = delete;

  /// Sends one event message to the top document's page object: now, as the
  /// answer to its open request for the next event, or when it asks next.
  void deliver_event(std::string message);

  /// Events held for a top document that has not asked yet, at most.
  static constexpr std::size_t kMaxQueuedEvents = 1024;

 private:
  /// Calls go to `host` as window `label`; `content` outlives this.
  PageChannelGtk(WebKitUserContentManager* content, std::string label, shell::BackendHost* host,
                 shell::Backend& backend);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_events_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_events(JSCValue* value, WebKitScriptMessageReply* reply);
  void send_front();

  struct EventRequest;  // the top document's open request for the next event
  std::unique_ptr<EventRequest> waiting_;
  std::deque<std::string> queued_;

  WebKitUserContentManager* content_;
  std::string label_;
  shell::BackendHost* host_;
  shell::Backend& backend_;
  SignalConnection message_;
  SignalConnection events_message_;
};

}  // namespace platform::linux_
