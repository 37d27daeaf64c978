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

namespace platform::windows {

class PageChannelWin32 : public std::enable_shared_from_this<PageChannelWin32> {
 public:
  /// Subscribes to `view`'s messages, document changes and frames; calls are
  /// handed to `host` as window `label`.
  static base::Expected<std::shared_ptr<PageChannelWin32>, std::string> attach(ComPtr<ICoreWebView2> view,
                                                                               std::string label,
                                                                               shell::BackendHost* host,
                                                                               shell::Backend* backend);
  PageChannelWin32(const PageChannelWin32&) = delete;
  PageChannelWin32& operator=(const PageChannelWin32&) = delete;
  ~PageChannelWin32();

  /// Removes every handler; later replies are dropped.
  void detach();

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
    EventRegistrationToken message{}, content{}, destroyed_token{}, child{};
    bool has_child = false;
  };

  PageChannelWin32(ComPtr<ICoreWebView2> view, std::string label, shell::BackendHost* host, shell::Backend* backend);
  base::Expected<void, std::string> subscribe();
  void track_frame(ICoreWebView2Frame* frame);
  void forget_frame(FrameId id);
  void on_message(FrameId target, ICoreWebView2WebMessageReceivedEventArgs* args);
  void reply(FrameId target, std::uint64_t generation, const std::wstring& text);
  std::uint64_t generation_of(FrameId target) const;

  ComPtr<ICoreWebView2> view_;
  std::string label_;
  shell::BackendHost* host_;
  shell::Backend* backend_;
  EventRegistrationToken message_{}, content_{}, frame_created_{};
  bool has_message_ = false, has_content_ = false, has_frame_created_ = false;
  std::uint64_t top_generation_ = 0;
  FrameId next_frame_ = 1;
  std::map<FrameId, Frame> frames_;
};

}  // namespace platform::windows
