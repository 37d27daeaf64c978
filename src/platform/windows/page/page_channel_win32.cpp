/*
 * Carries page calls between one WebView2 view and the host. attach builds the channel and
 * subscribes to the view's web messages and ContentLoading. Where the runtime has ICoreWebView2_4,
 * it also subscribes to FrameCreated, and each frame reported there, along with its children where
 * ICoreWebView2Frame7 exists, gets its own message, content-loading and destroyed handlers.
 * on_message parses a string request, takes the sender's origin from the engine's Source, and
 * hands a PageCall to the host. The host's answer is formatted and delivered on the main thread
 * through reply. A generation count per document, plus the shared alive_ flag, keeps a late answer
 * from reaching a document that has moved on or a channel that is gone.
 */
#include "platform/windows/page/page_channel_win32.hpp"

#include <utility>

#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/page_protocol.hpp"

namespace platform::windows {

PageChannelWin32::PageChannelWin32(ComPtr<ICoreWebView2> view, std::string label, shell::BackendHost* host,
                                   shell::Backend* backend)
    : view_(std::move(view)), label_(std::move(label)), host_(host), backend_(backend) {}

// Cleared before detaching, so replies and frame removals already queued with the backend find the
// flag false and do nothing; those tasks hold their own share of the flag, so it outlives the
// channel.
PageChannelWin32::~PageChannelWin32() {
  *alive_ = false;
  detach();
}

// If a subscription fails, the unique_ptr destroys the channel, and its destructor runs detach
// over whatever handlers were already added.
shell::BackendResult<std::unique_ptr<PageChannelWin32>> PageChannelWin32::attach(ViewContextWin32& context) {
  std::unique_ptr<PageChannelWin32> channel(
      new PageChannelWin32(context.view, context.label, context.host, context.backend));
  if (const HRESULT hr = channel->subscribe(); FAILED(hr)) return refused("the web messages and ContentLoading", hr);
  // Recorded only after every required subscription succeeded, so the context never points at a
  // channel that attach threw away.
  context.channel = channel.get();
  return channel;
}

HRESULT PageChannelWin32::subscribe() {
  // The handlers hold a plain pointer to the channel; they stay valid because detach, run by the
  // destructor, removes them before the channel is freed.
  PageChannelWin32* self = this;
  // (The member subscribe() hides the namespace's.)
  HRESULT hr = windows::subscribe(
      message_, view_, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            // FrameId 0 always stands for the top document; tracked frames are numbered from 1.
            self->on_message(0, args);
            return S_OK;
          }));
  if (FAILED(hr)) return hr;

  hr = windows::subscribe(content_, view_, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                          make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                     [self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                       // A new top document: replies meant for the old one are dropped,
                                       // and so are its page-side registrations.
                                       ++self->top_generation_;
                                       if (self->host_ != nullptr) self->host_->on_document_reset(self->label_);
                                       return S_OK;
                                     }));
  if (FAILED(hr)) return hr;

  // Frames: each tracked one gets its own message handler, so that the
  // engine names the sending frame's document. Without the event (runtimes
  // before ICoreWebView2_4) no frame is tracked and frames admit nothing.
  if (auto view4 = view_.query<ICoreWebView2_4>()) {
    // The result is ignored: if this subscription fails, the channel still attaches, no frame is
    // tracked, and frames then admit nothing.
    windows::subscribe(frame_created_, view4, &ICoreWebView2_4::add_FrameCreated, &ICoreWebView2_4::remove_FrameCreated,
                       make_handler<ICoreWebView2FrameCreatedEventHandler>(
                                     [self](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                                       ComPtr<ICoreWebView2Frame> frame;
                                       if (SUCCEEDED(args->get_Frame(frame.put())) && frame) self->track_frame(frame.get());
                                       return S_OK;
                                     }));
  }
  return S_OK;
}

// Has the same effect as the view's ContentLoading handler, for a document that ended without a
// new one loading.
void PageChannelWin32::document_ended() {
  ++top_generation_;
  if (host_ != nullptr) host_->on_document_reset(label_);
}

// Frames are forgotten first, and erasing each one destroys its subscriptions and its frame
// reference. Resetting view_ afterwards makes any reply that still runs return at once.
void PageChannelWin32::detach() {
  while (!frames_.empty()) forget_frame(frames_.begin()->first);
  message_.end();
  content_.end();
  frame_created_.end();
  view_.reset();
}

void PageChannelWin32::track_frame(ICoreWebView2Frame* raw) {
  ComPtr<ICoreWebView2Frame> frame(raw);
  auto frame2 = frame.query<ICoreWebView2Frame2>();
  // A frame without ICoreWebView2Frame2 is never tracked, so its messages never reach the channel.
  if (!frame2) return;
  // Ids only grow and are never reused, so a reply still due to a forgotten frame can never reach
  // a later frame that happens to share its number.
  const FrameId id = next_frame_++;
  Frame entry;
  entry.frame = frame2;
  PageChannelWin32* self = this;
  HRESULT hr = windows::subscribe(
      entry.message, frame2, &ICoreWebView2Frame2::add_WebMessageReceived,
      &ICoreWebView2Frame2::remove_WebMessageReceived,
      make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          [self, id](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            self->on_message(id, args);
            return S_OK;
          }));
  // On any failure here, the entry is dropped along with the subscriptions it already holds, and
  // the frame stays untracked.
  if (FAILED(hr)) return;
  hr = windows::subscribe(entry.content, frame2, &ICoreWebView2Frame2::add_ContentLoading,
                          &ICoreWebView2Frame2::remove_ContentLoading,
                          make_handler<ICoreWebView2FrameContentLoadingEventHandler>(
                                      [self, id](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                        if (auto it = self->frames_.find(id); it != self->frames_.end()) {
                                          // This counter is what reply compares against, so that
                                          // answers meant for the frame's previous document are
                                          // dropped.
                                          ++it->second.generation;
                                        }
                                        return S_OK;
                                      }));
  if (FAILED(hr)) return;
  hr = windows::subscribe(entry.destroyed_token, frame2, &ICoreWebView2Frame2::add_Destroyed,
                          &ICoreWebView2Frame2::remove_Destroyed,
                          make_handler<ICoreWebView2FrameDestroyedEventHandler>(
                                 [self, id](ICoreWebView2Frame*, IUnknown*) -> HRESULT {
                                   auto it = self->frames_.find(id);
                                   if (it == self->frames_.end()) return S_OK;
                                   // Refuses at once; the handlers go after this event returns.
                                   it->second.destroyed = true;
                                   // The task holds its own copy of the flag, so if it runs after
                                   // the channel is destroyed it touches nothing.
                                   self->backend_->post_to_main([self, alive = self->alive_, id] {
                                     if (*alive) self->forget_frame(id);
                                   });
                                   return S_OK;
                                 }));
  if (FAILED(hr)) return;
  // Frames inside this frame, where the runtime reports them.
  if (auto frame7 = frame2.query<ICoreWebView2Frame7>()) {
    // The result is ignored: if this fails, the frame is still tracked, but its children are not.
    windows::subscribe(entry.child, frame7, &ICoreWebView2Frame7::add_FrameCreated,
                       &ICoreWebView2Frame7::remove_FrameCreated,
                       make_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
                                      [self](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                                        ComPtr<ICoreWebView2Frame> child;
                                        if (SUCCEEDED(args->get_Frame(child.put())) && child) self->track_frame(child.get());
                                        return S_OK;
                                      }));
  }
  // The entry is stored only after its handlers are in place. Any handler that fires before this
  // point looks up the id, finds nothing, and does nothing.
  frames_.emplace(id, std::move(entry));
}

void PageChannelWin32::forget_frame(FrameId id) {
  auto it = frames_.find(id);
  if (it == frames_.end()) return;
  frames_.erase(it);
}

// An unknown frame yields 0. That can match a generation captured as 0, but reply then looks the
// frame up again and refuses it. Example: a request captured at generation 1, whose frame has
// since loaded another document (now 2), gets no reply.
std::uint64_t PageChannelWin32::generation_of(FrameId target) const {
  if (target == 0) return top_generation_;
  auto it = frames_.find(target);
  return it == frames_.end() ? 0 : it->second.generation;
}

void PageChannelWin32::on_message(FrameId target, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (host_ == nullptr || args == nullptr) return;
  if (target != 0) {
    auto it = frames_.find(target);
    // Messages from a frame that is untracked, or that is marked destroyed but not yet erased, are
    // ignored.
    if (it == frames_.end() || it->second.destroyed) return;
  }
  LPWSTR text = nullptr;
  // Only strings are requests; anything else is not from the page object.
  if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return;
  const std::string request_text = narrow(take_co_string(text));
  auto request = shell::parse_page_request(request_text);
  if (!request) return;  // nothing to answer: no id to answer to

  // The caller is the document the engine names as the sender, never
  // anything the message itself says.
  LPWSTR source = nullptr;
  std::string origin = "null";
  // If the engine cannot name the source, the origin stays "null", which admits nothing.
  if (SUCCEEDED(args->get_Source(&source))) origin = origin_of_source(narrow(take_co_string(source)));

  shell::PageCall call;
  call.command = std::move(request->command);
  call.payload = std::move(request->payload);
  call.origin = std::move(origin);
  // The window label and the webview label are both the view's label, since each view is handled
  // as its own window.
  call.window_label = label_;
  call.webview_label = label_;

  // The generation is captured before the host runs the call, so a document change while the call
  // is pending makes reply drop the answer.
  const std::uint64_t generation = generation_of(target);
  const std::uint64_t id = request->id;
  shell::Backend* backend = backend_;
  // The answer may come from another thread, after the view is gone: it is
  // delivered from the message loop, and only while this channel exists.
  host_->on_page_call(std::move(call), [this, alive = alive_, backend, target, generation, id](shell::CallResult result) {
    // The reply text is formatted on whichever thread the answer arrives on; only the delivery
    // depends on the flag.
    auto deliver = [this, alive, target, generation, text = widen(shell::format_page_reply(id, result))] {
      if (*alive) reply(target, generation, text);
    };
    // On the main thread the answer is delivered at once; from any other thread it is posted to
    // the main thread, where the view and the frame map are used.
    if (backend->on_main_thread()) {
      deliver();
    } else {
      backend->post_to_main(std::move(deliver));
    }
  });
}

void PageChannelWin32::reply(FrameId target, std::uint64_t generation, const std::wstring& text) {
  // view_ is null once detach has run.
  if (!view_) return;
  // Only to the document that asked: a frame or window that has moved on
  // to another document (perhaps of another origin) gets nothing.
  if (generation_of(target) != generation) return;
  if (target == 0) {
    view_->PostWebMessageAsString(text.c_str());
    return;
  }
  auto it = frames_.find(target);
  // A frame that was erased or marked destroyed after the request arrived gets nothing.
  if (it == frames_.end() || it->second.destroyed) return;
  it->second.frame->PostWebMessageAsString(text.c_str());
}

}  // namespace platform::windows
