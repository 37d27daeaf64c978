// The page channel of one WebView2 view: page calls arrive as web messages,
// from the top document through the view's own event and from each iframe
// through the frame object the engine reports for it, so that the engine
// names the sending document. Replies go back to the document that asked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/expected.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class PageChannelWin32 : public shell::ViewPart {
 public:
  /// Subscribes to the view's messages, document changes and frames; calls
  /// are handed to the host as the view's window.
  static shell::BackendResult<std::unique_ptr<PageChannelWin32>> attach(ViewContextWin32& context);
  PageChannelWin32(const PageChannelWin32&) = delete;
  PageChannelWin32& operator=(const PageChannelWin32&) = delete;
  /// Removes every handler; later replies are dropped.
  ~PageChannelWin32() override;

  /// The top document ended with its renderer: replies still due to it are
  /// dropped, and so are its page-side registrations.
  void document_ended();

 private:
  // Where a reply goes: the top document (0) or a tracked frame.
  using FrameId = std::uint64_t;
  struct Frame {
    ComPtr<ICoreWebView2Frame2> frame;
    std::uint64_t generation = 0;  // documents loaded in it so far
    bool destroyed = false;
    // Declared so that they end in the order they began: messages first.
    EventSubscription child, destroyed_token, content, message;
  };

  PageChannelWin32(ComPtr<ICoreWebView2> view, std::string label, shell::BackendHost* host, shell::Backend* backend);
  HRESULT subscribe();
  void detach();
  void track_frame(ICoreWebView2Frame* frame);
  void forget_frame(FrameId id);
  void on_message(FrameId target, ICoreWebView2WebMessageReceivedEventArgs* args);
  void reply(FrameId target, std::uint64_t generation, const std::wstring& text);
  std::uint64_t generation_of(FrameId target) const;

  ComPtr<ICoreWebView2> view_;
  std::string label_;
  shell::BackendHost* host_;
  shell::Backend* backend_;
  EventSubscription message_, content_, frame_created_;
  std::uint64_t top_generation_ = 0;
  FrameId next_frame_ = 1;
  std::map<FrameId, Frame> frames_;
  // Tells replies and queued tasks whether this channel still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::windows
