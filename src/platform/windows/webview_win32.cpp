/*
 * Implements the WebView declared in webview_win32.hpp. create() asks the environment for a
 * controller and runs the message loop until the engine answers, then attach() applies the window
 * settings and subscribes every handler: page messages, document resets, the file: refusal,
 * new-window requests, embedded-file requests and, where the runtime has the event, frame
 * creation. Page requests go to the host; replies come back on the main thread and reach the
 * asking document only if its generation counter has not moved since it asked. close() undoes all
 * of this and must come before the view goes, which the destructor makes sure of.
 */
#include "platform/windows/webview_win32.hpp"

#include <utility>

#include "platform/windows/load_failure_win32.hpp"
#include "platform/windows/webview_loader.hpp"
#include "platform/windows/webview_rules.hpp"
#include "platform/windows/win32_text.hpp"
#include "shell/page_protocol.hpp"

namespace platform::windows {
namespace {

// For example, error_of("getting the web view settings", hr) gives "getting the web view settings
// failed (…)", with describe_hresult's text inside the brackets.
std::string error_of(const char* what, HRESULT hr) {
  return std::string(what) + " failed (" + describe_hresult(hr) + ")";
}

// An empty result means the stream could not be made or fully written; the caller then sends no
// response at all.
ComPtr<IStream> memory_stream(const std::string& bytes) {
  ComPtr<IStream> stream;
  // With no HGLOBAL given and TRUE, the stream allocates its own memory and frees it when the last
  // reference goes.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return {};
  if (!bytes.empty()) {
    ULONG written = 0;
    // A short write counts as failure, so a partly filled body is never served.
    if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size()) {
      return {};
    }
    LARGE_INTEGER start{};
    // Writing leaves the position at the end; without rewinding, the engine would read an empty
    // body. An empty string skips both steps, and a new stream already starts at 0.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  }
  return stream;
}

}  // namespace

// `done` is a reference so that a handler dispatched inside this loop can end the wait.
bool pump_messages_until(const bool& done) {
  MSG message;
  while (!done) {
    // GetMessageW returns 0 for WM_QUIT, -1 on error, and otherwise the message, which is then
    // dispatched like in the main loop.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // Keep the request for the outer loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

WebView::WebView(const Setup& setup)
    : window_(setup.window),
      config_(*setup.config),
      environment_(setup.environment),
      host_(setup.host),
      backend_(setup.backend),
      label_(setup.config->label),
      local_origin_(setup.local_origin),
      scripts_(setup.scripts) {}

WebView::~WebView() { close(); }

base::Expected<std::shared_ptr<WebView>, std::string> WebView::create(const Setup& setup) {
  // The constructor is private, hence new rather than make_shared; the view must already be owned
  // by a shared_ptr before attach, because track_frame and on_message take weak_from_this().
  std::shared_ptr<WebView> view(new WebView(setup));

  auto wait = std::make_shared<Completion<ICoreWebView2Controller>>();
  auto handler = completion_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(wait);

  HRESULT hr = E_FAIL;
  if (setup.config->incognito) {
    // A private profile is a controller option (Environment10 and later).
    auto environment10 = view->environment_.query<ICoreWebView2Environment10>();
    // Without Environment10 an incognito window fails here, before any controller is requested.
    if (!environment10) return base::Unexpected(std::string("this WebView2 runtime has no private profiles"));
    ComPtr<ICoreWebView2ControllerOptions> options;
    hr = environment10->CreateCoreWebView2ControllerOptions(options.put());
    if (SUCCEEDED(hr)) hr = options->put_IsInPrivateModeEnabled(TRUE);
    if (SUCCEEDED(hr)) hr = environment10->CreateCoreWebView2ControllerWithOptions(setup.window, options.get(), handler.get());
  } else {
    hr = view->environment_->CreateCoreWebView2Controller(setup.window, handler.get());
  }
  if (FAILED(hr)) return base::Unexpected(error_of("creating the WebView2 controller", hr));
  // Dispatching messages lets the engine's completion reach `handler`, which fills `wait`.
  if (!pump_messages_until(wait->done)) {
    return base::Unexpected(std::string("the program was asked to quit while the web view was being created"));
  }
  if (FAILED(wait->result) || !wait->value) {
    // A success code with no controller is reported as E_POINTER.
    return base::Unexpected(error_of("creating the WebView2 controller", FAILED(wait->result) ? wait->result : E_POINTER));
  }
  if (auto attached = view->attach(std::move(wait->value)); !attached) {
    // close() removes whatever attach had already subscribed and closes the controller; the
    // destructor's later close() then finds nothing left to do.
    view->close();
    return base::Unexpected(attached.error());
  }
  return view;
}

base::Expected<void, std::string> WebView::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  HRESULT hr = controller_->get_CoreWebView2(view_.put());
  if (FAILED(hr) || !view_) return base::Unexpected(error_of("getting the web view of the controller", hr));

  // Every switch from the window settings; the channel needs web messages.
  ComPtr<ICoreWebView2Settings> settings;
  hr = view_->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return base::Unexpected(error_of("getting the web view settings", hr));
  // All four put_ calls run while the array is built, before any result is checked; the first
  // failure in this order is the one reported.
  const std::pair<const char*, HRESULT> applied[] = {
      {"IsScriptEnabled", settings->put_IsScriptEnabled(config_.javascript_enabled)},
      {"IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)},
      {"AreDevToolsEnabled", settings->put_AreDevToolsEnabled(config_.devtools)},
      {"IsZoomControlEnabled", settings->put_IsZoomControlEnabled(config_.zoom_hotkeys_enabled)},
  };
  for (const auto& [name, result] : applied) {
    if (FAILED(result)) return base::Unexpected(error_of((std::string("setting ") + name).c_str(), result));
  }
  // The shell takes files dropped on the window, so the engine never gets
  // them (it would navigate to the file); older runtimes lack the switch,
  // and their file: navigation is refused below either way.
  if (auto controller4 = controller_.query<ICoreWebView2Controller4>()) {
    controller4->put_AllowExternalDrop(config_.drag_drop_enabled ? FALSE : TRUE);
  }
  // A transparent window shows what is behind it wherever the page paints
  // nothing: the view's own background goes fully transparent.
  if (config_.transparent) {
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>()) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }

  // The handlers reach the view through `self`; close() removes every one of them before the view
  // goes.
  WebView* self = this;
  hr = view_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            // FrameId 0 stands for the top document.
            self->on_message(0, args);
            return S_OK;
          })
          .get(),
      &message_);
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to web messages", hr));

  hr = view_->add_ContentLoading(make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                     [self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                       // A new top document: replies meant for the old one are dropped,
                                       // and so are its page-side registrations.
                                       ++self->top_generation_;
                                       // Lets the host drop what the old top document registered
                                       // for this window's label.
                                       if (self->host_ != nullptr) self->host_->on_document_reset(self->label_);
                                       return S_OK;
                                     })
                                     .get(),
                                 &content_);
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to ContentLoading", hr));

  auto refuse_files = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_Uri(&uri)) && is_blocked_navigation(narrow(take_co_string(uri)))) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  hr = view_->add_NavigationStarting(refuse_files.get(), &navigation_);
  // The frame subscription is tried only after the first succeeded; a failure of either is
  // reported under the same message.
  if (SUCCEEDED(hr)) hr = view_->add_FrameNavigationStarting(refuse_files.get(), &frame_navigation_);
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to NavigationStarting", hr));

  // One window only: a new-window request (target=_blank, window.open) is
  // handled by opening nothing. Links meant for the browser go through the
  // opener's link interception.
  hr = view_->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                         [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                                           // Marking the request handled without supplying a new
                                           // window means nothing opens.
                                           args->put_Handled(TRUE);
                                           return S_OK;
                                         })
                                         .get(),
                                     &new_window_);
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to NewWindowRequested", hr));

  // The embedded files, from memory, for every kind of request and, where
  // the runtime can say so, for frames' requests as well as the top
  // document's.
  hr = view_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            self->on_resource(args);
            return S_OK;
          })
          .get(),
      &resource_);
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to WebResourceRequested", hr));
  const std::wstring filter = widen(local_origin_ + "/*");
  if (auto view22 = view_.query<ICoreWebView2_22>()) {
    // ICoreWebView2_22 lets the filter cover every request source kind, not only the top
    // document's.
    hr = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    hr = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (FAILED(hr)) return base::Unexpected(error_of("adding the local origin's request filter", hr));

  // Frames: each tracked one gets its own message handler, so that the
  // engine names the sending frame's document. Without the event (runtimes
  // before ICoreWebView2_4) no frame is tracked and frames admit nothing.
  if (auto view4 = view_.query<ICoreWebView2_4>()) {
    hr = view4->add_FrameCreated(make_handler<ICoreWebView2FrameCreatedEventHandler>(
                                     [self](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                                       ComPtr<ICoreWebView2Frame> frame;
                                       if (SUCCEEDED(args->get_Frame(frame.put())) && frame) self->track_frame(frame.get());
                                       return S_OK;
                                     })
                                     .get(),
                                 &frame_created_);
    // Recorded so close() removes the FrameCreated registration only when it exists.
    has_frame_created_ = SUCCEEDED(hr);
  }

  // add_script does not wait for the engine to confirm; each script runs in documents created
  // after the engine has it.
  for (const std::string& script : scripts_) add_script(script);

  // Only the main window gets the load-failure part; its tasks go to the main thread through the
  // backend.
  if (label_ == config::kMainWindow.label) {
    shell::Backend* backend = backend_;
    load_failure_ = LoadFailureWin32::attach(
        window_, view_, [backend](std::function<void()> task) { backend->post_to_main(std::move(task)); });
  }

  RECT bounds{};
  GetClientRect(window_, &bounds);
  // The first bounds; later sizes come through resize().
  controller_->put_Bounds(bounds);
  return {};
}

// Ids start at 1 and only grow, so 0 stays the top document and an id is never reused. Frames
// without ICoreWebView2Frame2 are not tracked, so their messages go unanswered.
void WebView::track_frame(ICoreWebView2Frame* raw) {
  ComPtr<ICoreWebView2Frame> frame(raw);
  auto frame2 = frame.query<ICoreWebView2Frame2>();
  if (!frame2) return;
  const FrameId id = next_frame_++;
  Frame entry;
  entry.frame = frame2;
  WebView* self = this;
  std::weak_ptr<WebView> weak = weak_from_this();
  HRESULT hr = frame2->add_WebMessageReceived(
      make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          [self, id](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            self->on_message(id, args);
            return S_OK;
          })
          .get(),
      &entry.message);
  // Nothing was stored yet, so a failure here leaves no registration behind.
  if (FAILED(hr)) return;
  hr = frame2->add_ContentLoading(make_handler<ICoreWebView2FrameContentLoadingEventHandler>(
                                      [self, id](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                        if (auto it = self->frames_.find(id); it != self->frames_.end()) {
                                          // A new document in the frame: replies for the previous
                                          // one no longer match in reply().
                                          ++it->second.generation;
                                        }
                                        return S_OK;
                                      })
                                      .get(),
                                  &entry.content);
  if (FAILED(hr)) {
    // Each failure removes the registrations made so far, so a half-tracked frame leaves no
    // handler.
    frame2->remove_WebMessageReceived(entry.message);
    return;
  }
  hr = frame2->add_Destroyed(make_handler<ICoreWebView2FrameDestroyedEventHandler>(
                                 [self, weak, id](ICoreWebView2Frame*, IUnknown*) -> HRESULT {
                                   auto it = self->frames_.find(id);
                                   if (it == self->frames_.end()) return S_OK;
                                   // Refuses at once; the handlers go after this event returns.
                                   it->second.destroyed = true;
                                   // The handlers are removed later from the main thread rather
                                   // than inside the frame's own Destroyed event; the weak pointer
                                   // skips this if the view is gone by then.
                                   self->backend_->post_to_main([weak, id] {
                                     if (auto view = weak.lock()) view->forget_frame(id);
                                   });
                                   return S_OK;
                                 })
                                 .get(),
                             &entry.destroyed_token);
  if (FAILED(hr)) {
    frame2->remove_WebMessageReceived(entry.message);
    frame2->remove_ContentLoading(entry.content);
    return;
  }
  // Frames inside this frame, where the runtime reports them.
  if (auto frame7 = frame2.query<ICoreWebView2Frame7>()) {
    // Child frames are tracked the same way, each with its own id, so nested frames are followed
    // as deep as the runtime reports them.
    hr = frame7->add_FrameCreated(make_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
                                      [self](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                                        ComPtr<ICoreWebView2Frame> child;
                                        if (SUCCEEDED(args->get_Frame(child.put())) && child) self->track_frame(child.get());
                                        return S_OK;
                                      })
                                      .get(),
                                  &entry.child);
    entry.has_child = SUCCEEDED(hr);
  }
  // The entry joins the map only after its message, content and destroyed handlers are all in
  // place.
  frames_.emplace(id, std::move(entry));
}

void WebView::forget_frame(FrameId id) {
  auto it = frames_.find(id);
  if (it == frames_.end()) return;
  Frame& f = it->second;
  f.frame->remove_WebMessageReceived(f.message);
  f.frame->remove_ContentLoading(f.content);
  f.frame->remove_Destroyed(f.destroyed_token);
  // The child registration is removed only if it was made.
  if (f.has_child) {
    if (auto frame7 = f.frame.query<ICoreWebView2Frame7>()) frame7->remove_FrameCreated(f.child);
  }
  frames_.erase(it);
}

std::uint64_t WebView::generation_of(FrameId target) const {
  if (target == 0) return top_generation_;
  auto it = frames_.find(target);
  // A frame no longer tracked has generation 0; reply() then still finds no entry and sends
  // nothing.
  return it == frames_.end() ? 0 : it->second.generation;
}

void WebView::on_message(FrameId target, ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (host_ == nullptr || args == nullptr) return;
  if (target != 0) {
    auto it = frames_.find(target);
    // A frame marked destroyed is refused at once, before its handlers are removed.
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
  // If the engine cannot name the source, the origin stays "null".
  if (SUCCEEDED(args->get_Source(&source))) origin = origin_of_source(narrow(take_co_string(source)));

  shell::PageCall call;
  call.command = std::move(request->command);
  call.payload = std::move(request->payload);
  call.origin = std::move(origin);
  call.window_label = label_;
  // Both labels are the window's, as each window has a single web view.
  call.webview_label = label_;

  // The generation is taken when the request arrives. For example, a request from top generation 3
  // whose document then navigates (ContentLoading makes it 4) gets no reply.
  const std::uint64_t generation = generation_of(target);
  const std::uint64_t id = request->id;
  std::weak_ptr<WebView> weak = weak_from_this();
  shell::Backend* backend = backend_;
  // The host may finish on any thread; the reply is built at once but posted to the page only from
  // the main thread, directly when already there.
  host_->on_page_call(std::move(call), [weak, backend, target, generation, id](shell::CallResult result) {
    auto deliver = [weak, target, generation, text = widen(shell::format_page_reply(id, result))] {
      // If the view has gone meanwhile, the reply is dropped.
      if (auto view = weak.lock()) view->reply(target, generation, text);
    };
    if (backend->on_main_thread()) {
      deliver();
    } else {
      backend->post_to_main(std::move(deliver));
    }
  });
}

void WebView::reply(FrameId target, std::uint64_t generation, const std::wstring& text) {
  // After close() view_ is null and every late reply is dropped.
  if (!view_) return;
  // Only to the document that asked: a frame or window that has moved on
  // to another document (perhaps of another origin) gets nothing.
  if (generation_of(target) != generation) return;
  if (target == 0) {
    view_->PostWebMessageAsString(text.c_str());
    return;
  }
  auto it = frames_.find(target);
  if (it == frames_.end() || it->second.destroyed) return;
  it->second.frame->PostWebMessageAsString(text.c_str());
}

void WebView::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return;
  const auto path = local_path_of(narrow(take_co_string(uri)), local_origin_);
  if (!path) return;  // not ours: left to the engine

  std::optional<shell::ServedAsset> asset;
  // With no host, or no asset for the path, the answer is a 404 with an empty text/plain body.
  if (host_ != nullptr) asset = host_->serve_local_path(*path);
  ComPtr<IStream> body = memory_stream(asset ? asset->bytes : std::string());
  if (!body) return;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = widen(served_headers(asset ? asset->mime_type : "text/plain"));
  const HRESULT hr = environment_->CreateWebResourceResponse(body.get(), asset ? 200 : 404, asset ? L"OK" : L"Not Found",
                                                            headers.c_str(), response.put());
  // When the response cannot be made, the request is left to the engine.
  if (SUCCEEDED(hr) && response) args->put_Response(response.get());
}

base::Expected<void, std::string> WebView::navigate(const std::string& url) {
  if (!view_) return base::Unexpected(std::string("the window has no web view"));
  // For example "index.html" and "/index.html" both become origin + "/index.html", while an
  // address with a scheme is kept as given.
  const std::string target = absolute_window_url(url, local_origin_);
  // The same file: rule as NavigationStarting, refused here before the engine is asked.
  if (is_blocked_navigation(target)) return base::Unexpected("navigation to " + target + " is not allowed");
  const HRESULT hr = view_->Navigate(widen(target).c_str());
  if (FAILED(hr)) return base::Unexpected(error_of(("navigating to " + target).c_str(), hr));
  return {};
}

void WebView::add_script(const std::string& js) {
  if (!view_) return;
  // The completion's result is ignored, so a failed registration goes unnoticed.
  view_->AddScriptToExecuteOnDocumentCreated(
      widen(js).c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; })
          .get());
}

void WebView::eval_script(const std::string& js) {
  if (!view_) return;
  // Runs in the current document only; the script's result and any error are discarded.
  view_->ExecuteScript(widen(js).c_str(),
                       make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; })
                           .get());
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::resize(bool minimised) {
  if (!controller_) return;
  // Minimising only hides the view; the bounds keep their last value until the window is restored.
  if (minimised) {
    controller_->put_IsVisible(FALSE);
    return;
  }
  RECT bounds{};
  GetClientRect(window_, &bounds);
  // Bounds are set before the view is shown again, so it does not appear at its old size first.
  controller_->put_Bounds(bounds);
  controller_->put_IsVisible(TRUE);
}

void WebView::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::close() {
  // The load-failure part goes first, then the frames, then the top-level handlers, all while
  // view_ still exists to remove them from.
  load_failure_.reset();
  while (!frames_.empty()) forget_frame(frames_.begin()->first);
  if (view_) {
    view_->remove_WebMessageReceived(message_);
    view_->remove_ContentLoading(content_);
    view_->remove_NavigationStarting(navigation_);
    view_->remove_FrameNavigationStarting(frame_navigation_);
    view_->remove_NewWindowRequested(new_window_);
    view_->remove_WebResourceRequested(resource_);
    if (has_frame_created_) {
      if (auto view4 = view_.query<ICoreWebView2_4>()) view4->remove_FrameCreated(frame_created_);
    }
    has_frame_created_ = false;
  }
  // Releasing the view and controller makes a second close(), as from the destructor after a
  // failed create, do nothing beyond this point.
  view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace platform::windows
