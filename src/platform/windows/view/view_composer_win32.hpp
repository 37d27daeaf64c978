// Builds one WebView2 view out of its parts, in one order: every part joins
// through `attach(ViewContextWin32&)` (shell/view_parts.hpp), may use the
// parts joined before it, and ends before them. Adding a part is one line in
// compose().
#pragma once

#include "platform/windows/view/view_context_win32.hpp"
#include "shell/backend.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class ViewComposerWin32 {
 public:
  explicit ViewComposerWin32(ViewContextWin32 context) : context_(std::move(context)) {}
  ViewComposerWin32(const ViewComposerWin32&) = delete;
  ViewComposerWin32& operator=(const ViewComposerWin32&) = delete;
  ~ViewComposerWin32() { clear(); }

  /// Joins every part to the view; on failure the parts joined so far end
  /// again and the error says which could not join.
  shell::BackendResult<> compose();
  /// Ends every part, the last joined first.
  void clear();

  ViewContextWin32& context() { return context_; }
  const ViewContextWin32& context() const { return context_; }

 private:
  template <class P>
  shell::BackendResult<> join();

  ViewContextWin32 context_;
  shell::ViewParts<ViewContextWin32> parts_;
};

}  // namespace platform::windows
