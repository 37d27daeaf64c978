#include "platform/linux/browser/browser_keys_gtk.hpp"

#include <string>

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {
namespace {

void print_page(WebKitWebView* view, GtkWidget* window) {
  // Both may be closed while the dialog is up.
  g_object_ref(view);
  g_object_ref(window);
  WebKitPrintOperation* print = webkit_print_operation_new(view);
  trace::print_dialog("open");
  // Modal: returns when the user has printed or cancelled.
  const WebKitPrintOperationResponse answer = webkit_print_operation_run_dialog(print, GTK_WINDOW(window));
  trace::print_dialog(answer == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT ? "print" : "cancel");
  g_object_unref(print);
  g_object_unref(window);
  g_object_unref(view);
}

}  // namespace

BrowserKey browser_key(guint keyval, bool ctrl, bool shift, bool alt, bool find_open) {
  const bool plain = !ctrl && !shift && !alt;
  const bool ctrl_only = ctrl && !shift && !alt;
  const bool alt_only = alt && !ctrl && !shift;
  switch (keyval) {
    case GDK_KEY_f: return ctrl_only ? BrowserKey::kFind : BrowserKey::kNone;
    case GDK_KEY_F5: return plain ? BrowserKey::kReload : BrowserKey::kNone;
    case GDK_KEY_r: return ctrl_only ? BrowserKey::kReload : BrowserKey::kNone;
    case GDK_KEY_p: return ctrl_only ? BrowserKey::kPrint : BrowserKey::kNone;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return alt_only ? BrowserKey::kBack : BrowserKey::kNone;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return alt_only ? BrowserKey::kForward : BrowserKey::kNone;
    case GDK_KEY_Escape: return plain && find_open ? BrowserKey::kCloseFind : BrowserKey::kNone;
    default: return BrowserKey::kNone;
  }
}

shell::BackendResult<std::unique_ptr<BrowserKeysGtk>> BrowserKeysGtk::attach(ViewContextGtk& view) {
  if (view.find_bar == nullptr) return joins_after("the browser keys", "the find bar");
  return std::unique_ptr<BrowserKeysGtk>(new BrowserKeysGtk(view.window, view.view, view.find_bar));
}

BrowserKeysGtk::BrowserKeysGtk(GtkWidget* window, WebKitWebView* view, FindBarGtk* find)
    : window_(window), view_(view), find_(find) {
  key_press_ = SignalConnection(window, "key-press-event", G_CALLBACK(&BrowserKeysGtk::on_key), this);
}

BrowserKeysGtk::~BrowserKeysGtk() {
  key_press_.disconnect();
  if (idle_ != 0) g_source_remove(idle_);
}

gboolean BrowserKeysGtk::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<BrowserKeysGtk*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const BrowserKey key = browser_key(gdk_keyval_to_lower(event->keyval), (mods & GDK_CONTROL_MASK) != 0,
                                     (mods & GDK_SHIFT_MASK) != 0, (mods & GDK_MOD1_MASK) != 0,
                                     self->find_->is_open());
  if (key == BrowserKey::kNone) return FALSE;
  // The window acts at once on the history keys, whose use by the page the
  // engine cannot tell (it counts an arrow key as used wherever the page
  // could scroll), and when the keyboard is in its own widgets (the find
  // bar) rather than the page.
  const bool history = key == BrowserKey::kBack || key == BrowserKey::kForward;
  if (history || !gtk_widget_has_focus(GTK_WIDGET(self->view_))) {
    self->act(key);
    return TRUE;
  }
  Seen& seen = self->seen_;
  if (seen.pending && seen.time == event->time && seen.keyval == event->keyval && seen.state == event->state) {
    // Back from the page, unhandled. The view expects this press once more
    // (it passes it on rather than to the page), so it goes on, and the key
    // acts once it has.
    seen.pending = false;
    self->act_soon(key);
    return FALSE;
  }
  seen = {event->time, event->keyval, event->state, true};
  return FALSE;  // on to the page first
}

void BrowserKeysGtk::act_soon(BrowserKey key) {
  if (idle_ != 0) return;  // one at a time; the dialog's loop may be running
  queued_ = key;
  idle_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<BrowserKeysGtk*>(data);
        self->idle_ = 0;
        self->act(self->queued_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void BrowserKeysGtk::act(BrowserKey key) {
  switch (key) {
    case BrowserKey::kFind:
      find_->open();
      break;
    case BrowserKey::kCloseFind:
      find_->close();
      break;
    case BrowserKey::kReload:
      trace::key("reload");
      webkit_web_view_reload(view_);
      break;
    case BrowserKey::kBack:
      trace::key("back");
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      break;
    case BrowserKey::kForward:
      trace::key("forward");
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      break;
    case BrowserKey::kPrint:
      // Modal, with a loop of its own in which the window may close and
      // this object go: nothing of it is used after.
      print_page(view_, window_);
      break;
    case BrowserKey::kNone:
      break;
  }
}

}  // namespace platform::linux_
