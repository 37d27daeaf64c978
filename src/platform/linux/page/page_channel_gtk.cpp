#include "platform/linux/page/page_channel_gtk.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "shell/page_protocol.hpp"

namespace platform::linux_ {
namespace {

// Where one page call's answer goes: the engine's pending reply in the
// calling frame, and the script context its string is made in.
struct ReplyTarget {
  ScriptMessageReplyHandle reply;
  GObjectHandle<JSCContext> context;

  void send(const std::string& text) const {
    GBytesHandle bytes(g_bytes_new(text.data(), text.size()));
    GObjectHandle<JSCValue> value(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

// One page call waiting for the host's answer. The responder may run on any
// thread, but the engine's reply may only be sent on the main thread. If the
// host drops the responder without answering, the page still gets a
// rejection instead of a promise that never settles.
struct PendingCall {
  shell::Backend* backend = nullptr;
  std::shared_ptr<const ReplyTarget> target;
  std::uint64_t id = 0;
  std::atomic<bool> answered{false};

  void answer(const shell::CallResult& result) {
    if (answered.exchange(true)) return;
    std::string text = shell::format_page_reply(id, result);
    if (backend->on_main_thread()) return target->send(text);
    backend->post_to_main([target = target, text = std::move(text)] { target->send(text); });
  }

  ~PendingCall() {
    if (answered.load()) return;
    backend->post_to_main([target = target, id = id] {
      target->send(shell::format_page_reply(id, shell::CallResult::reject("the call was dropped without an answer")));
    });
  }
};

}  // namespace

struct PageChannelGtk::EventRequest {
  ReplyTarget target;
};

UserScriptHandle make_channel_bridge_script() {
  const std::string world(kChannelWorld);
  return UserScriptHandle(webkit_user_script_new_for_world(channel_bridge_script().c_str(),
                                                           WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
                                                           nullptr, nullptr));
}

shell::BackendResult<std::unique_ptr<PageChannelGtk>> PageChannelGtk::attach(ViewContextGtk& view) {
  std::unique_ptr<PageChannelGtk> made(
      new PageChannelGtk(view.content.get(), view.label, view.services.host, *view.services.backend));
  PageChannelGtk* self = made.get();
  const std::string handler(kChannelHandler);
  const std::string world(kChannelWorld);
  // Registered in the isolated world only: the page's own world has no
  // window.webkit.messageHandlers entry to post to.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(self->content_, handler.c_str(),
                                                                              world.c_str())) {
    return shell::backend_error(shell::BackendError::Kind::kEngineFailed, "the page channel's handler is taken");
  }
  const std::string signal = "script-message-with-reply-received::" + handler;
  // The view keeps its content manager past this window: disconnected
  // when this ends.
  self->message_ = SignalConnection(self->content_, signal.c_str(), G_CALLBACK(&PageChannelGtk::on_script_message), self);
  const std::string events(kChannelEventsHandler);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(self->content_, events.c_str(),
                                                                              world.c_str())) {
    return shell::backend_error(shell::BackendError::Kind::kEngineFailed, "the page channel's events handler is taken");
  }
  const std::string events_signal = "script-message-with-reply-received::" + events;
  self->events_message_ =
      SignalConnection(self->content_, events_signal.c_str(), G_CALLBACK(&PageChannelGtk::on_events_message), self);
  view.channel = self;
  return made;
}

PageChannelGtk::PageChannelGtk(WebKitUserContentManager* content, std::string label, shell::BackendHost* host,
                               shell::Backend& backend)
    : content_(content), label_(std::move(label)), host_(host), backend_(backend) {}

PageChannelGtk::~PageChannelGtk() = default;

gboolean PageChannelGtk::on_events_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer self) {
  static_cast<PageChannelGtk*>(self)->handle_events(value, reply);
  return TRUE;  // answered when an event comes, through our own reference
}

void PageChannelGtk::handle_events(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the top document's isolated half asks here. A request replaces any
  // older one: only one document is the view's top document.
  if (waiting_) webkit_script_message_reply_return_error_message(waiting_->target.reply.get(), "replaced");
  waiting_ = std::make_unique<EventRequest>();
  waiting_->target.reply = ScriptMessageReplyHandle::ref(reply);
  waiting_->target.context = GObjectHandle<JSCContext>::ref(jsc_value_get_context(value));
  GCharHandle text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  // A new document asks with "start" before any script of its page can
  // listen for anything, so what is still queued was an earlier one's.
  if (text && std::string_view(text.get()) == "start") queued_.clear();
  send_front();
}

void PageChannelGtk::deliver_event(std::string message) {
  // A page that never asks (stuck, or without the page object) must not
  // make the program hold its events without bound: the oldest go.
  if (queued_.size() >= kMaxQueuedEvents) queued_.pop_front();
  queued_.push_back(std::move(message));
  send_front();
}

void PageChannelGtk::send_front() {
  if (!waiting_ || queued_.empty()) return;
  const std::unique_ptr<EventRequest> request = std::move(waiting_);
  request->target.send(queued_.front());
  queued_.pop_front();
}

gboolean PageChannelGtk::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer self) {
  static_cast<PageChannelGtk*>(self)->handle(value, reply);
  return TRUE;  // answered now or later through our own reference
}

void PageChannelGtk::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the isolated half posts here (the handler exists in no other
  // world), always a string: "<the frame's own origin>\n<request>".
  if (!jsc_value_is_string(value)) return webkit_script_message_reply_return_error_message(reply, "not a request");
  GBytesHandle bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  auto message = split_bridge_message(std::string_view(data != nullptr ? data : "", size));
  if (!message) return webkit_script_message_reply_return_error_message(reply, message.error().c_str());
  auto request = shell::parse_page_request(message->request);
  if (!request) return webkit_script_message_reply_return_error_message(reply, request.error().c_str());
  if (host_ == nullptr) return webkit_script_message_reply_return_error_message(reply, "not ready");

  shell::PageCall call;
  call.command = std::move(request->command);
  call.payload = std::move(request->payload);
  call.origin = std::string(message->origin);
  call.window_label = label_;
  call.webview_label = label_;

  auto target = std::make_shared<ReplyTarget>();
  target->reply = ScriptMessageReplyHandle::ref(reply);
  target->context = GObjectHandle<JSCContext>::ref(jsc_value_get_context(value));
  auto pending = std::make_shared<PendingCall>();
  pending->backend = &backend_;
  pending->target = std::move(target);
  pending->id = request->id;
  host_->on_page_call(std::move(call), [pending](shell::CallResult result) { pending->answer(result); });
}

}  // namespace platform::linux_
