// The WebView2 view of one window: its controller, settings from the window
// configuration, the embedded files under the local origin, the page channel
// over web messages (top document and tracked frames), and the navigation
// rules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_config.hpp"
#include "base/expected.hpp"
#include "platform/windows/webview2.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

/// Runs the thread's message loop until `done` turns true. False when the
/// loop was asked to quit meanwhile (the quit message is posted again).
bool pump_messages_until(const bool& done);

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  struct Setup {
    HWND window = nullptr;
    const config::WindowConfig* config = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    shell::BackendHost* host = nullptr;
    shell::Backend* backend = nullptr;  ///< for post_to_main / on_main_thread
    std::string local_origin;
    std::vector<std::string> scripts;  ///< page object first, then the init scripts
  };

  /// Creates the controller in `setup.window` (waiting in the message loop
  /// for the engine), applies the settings and registers every handler.
  static base::Expected<std::shared_ptr<WebView>, std::string> create(const Setup& setup);

  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  base::Expected<void, std::string> navigate(const std::string& url);
  void add_script(const std::string& js);
  void eval_script(const std::string& js);
  void focus();
  /// Follows the parent's client area (WM_SIZE); hidden while minimised.
  void resize(bool minimised);
  void parent_moved();
  /// Removes every handler, closes the controller and lets go of the engine.
  void close();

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

  explicit WebView(const Setup& setup);
  base::Expected<void, std::string> attach(ComPtr<ICoreWebView2Controller> controller);
  void track_frame(ICoreWebView2Frame* frame);
  void forget_frame(FrameId id);
  void on_message(FrameId target, ICoreWebView2WebMessageReceivedEventArgs* args);
  void reply(FrameId target, std::uint64_t generation, const std::wstring& text);
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  std::uint64_t generation_of(FrameId target) const;

  HWND window_;
  config::WindowConfig config_;
  ComPtr<ICoreWebView2Environment> environment_;
  shell::BackendHost* host_;
  shell::Backend* backend_;
  std::string label_;
  std::string local_origin_;
  std::vector<std::string> scripts_;

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  EventRegistrationToken message_{}, content_{}, navigation_{}, frame_navigation_{}, new_window_{}, resource_{},
      frame_created_{};
  bool has_frame_created_ = false;
  std::uint64_t top_generation_ = 0;
  FrameId next_frame_ = 1;
  std::map<FrameId, Frame> frames_;
};

}  // namespace platform::windows
