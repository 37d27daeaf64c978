// The browser keys a window has, as the Windows engine has them by default:
// Ctrl+F find, F5 and Ctrl+R reload, Alt+Left and Alt+Right back and
// forward, Ctrl+P print. The page sees each key first; only a key it leaves
// unhandled (no preventDefault) does the browser's thing, so an application
// with its own Ctrl+F or Ctrl+P keeps it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <memory>

#include "platform/linux/browser/find_bar_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

/// What a key press asks of the window, if anything (toolkit-free: the
/// key value lower-cased and the Ctrl, Shift and Alt state).
enum class BrowserKey { kNone, kFind, kReload, kBack, kForward, kPrint, kCloseFind };
BrowserKey browser_key(guint keyval, bool ctrl, bool shift, bool alt, bool find_open);

class BrowserKeysGtk : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<BrowserKeysGtk>> attach(ViewContextGtk& view);
  ~BrowserKeysGtk();
  BrowserKeysGtk(const BrowserKeysGtk&) = delete;
  BrowserKeysGtk& operator=(const BrowserKeysGtk&) = delete;

 private:
  BrowserKeysGtk(GtkWidget* window, WebKitWebView* view, FindBarGtk* find);
  static gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer self);
  void act(BrowserKey key);
  /// Acts once the key press being delivered has gone all its way.
  void act_soon(BrowserKey key);

  GtkWidget* window_;
  WebKitWebView* view_;
  FindBarGtk* find_;
  // The key press last passed on to the page. The engine hands a press the
  // page left alone back to the window, where it is seen a second time.
  struct Seen {
    guint32 time = 0;
    guint keyval = 0;
    guint state = 0;
    bool pending = false;
  } seen_;
  BrowserKey queued_ = BrowserKey::kNone;
  guint idle_ = 0;
  SignalConnection key_press_;
};

}  // namespace platform::linux_
