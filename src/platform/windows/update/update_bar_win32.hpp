// The bar across the top of the main window that offers a downloaded
// update: the new version, "Restart to update" and "Later", in Japanese for
// a Japanese user interface and in English otherwise. The web view gives up
// the bar's height while it shows (content_area()).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/support/handles_win32.hpp"

namespace platform::windows {

struct UpdateBarTexts {
  std::wstring message;
  std::wstring restart;
  std::wstring later;
};

/// The bar's words for `version`, Japanese or English.
UpdateBarTexts update_bar_texts(bool japanese, const std::string& version);

class UpdateBarWin32 {
 public:
  /// A hidden bar in `window` (the main window); the callbacks run from the
  /// window's message loop when the user presses a button.
  static std::unique_ptr<UpdateBarWin32> create(HWND window, std::function<void()> restart,
                                                std::function<void()> later);
  ~UpdateBarWin32();
  UpdateBarWin32(const UpdateBarWin32&) = delete;
  UpdateBarWin32& operator=(const UpdateBarWin32&) = delete;

  void show(const std::string& version);
  void hide();
  bool shown() const;

 private:
  friend LRESULT CALLBACK update_bar_procedure(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK update_bar_parent_subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  UpdateBarWin32() = default;
  void layout();
  void tell_parent();

  HWND parent_ = nullptr;
  // The bar's child windows go with it.
  WindowHandle bar_;
  HWND text_ = nullptr;
  HWND restart_button_ = nullptr;
  HWND later_button_ = nullptr;
  UniqueHandle<HFONT, &DeleteObject> font_;
  std::function<void()> restart_;
  std::function<void()> later_;
};

/// The window's client area less the update bar while it shows: where the
/// web view goes.
RECT content_area(HWND window);

}  // namespace platform::windows
