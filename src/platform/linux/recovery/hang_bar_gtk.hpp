// One web view's watch for a page that stops responding (decisions in
// shell/policy/hang_watch.hpp) and the bar it shows above the page: the program's
// own message, with Wait and Reload.
//
// The view's is-web-process-responsive did not change within 10 s of clicks
// and keys sent to a page in an endless loop, so the watch also asks the page
// itself: about once a second a trivial script in the program's isolated
// world, whose answer a page stuck in its own script cannot give.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/hang_watch.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class HangBarGtk : public shell::ViewPart {
 public:
  /// Watches the view; the hidden bar goes above the widget stack so far.
  /// Reload ends the page through the crash recovery, joined before.
  static shell::BackendResult<std::unique_ptr<HangBarGtk>> attach(ViewContextGtk& view);
  /// Ends the hung page's web process (the crash policy takes it from there).
  using EndPage = std::function<void()>;

  ~HangBarGtk();
  HangBarGtk(const HangBarGtk&) = delete;
  HangBarGtk& operator=(const HangBarGtk&) = delete;

  /// How often the page is asked, and how long its answer may take.
  static constexpr guint kPingSeconds = 1;

 private:
  /// A box holding the hidden bar above `child`; the window holds the box.
  GtkWidget* wrap(GtkWidget* child);
  HangBarGtk(WebKitWebView* view, std::string label, EndPage end_page);
  struct Ping;
  static gboolean on_tick(gpointer self);
  static void on_answered(GObject* view, GAsyncResult* result, gpointer ping);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_responsive_changed(GObject* view, GParamSpec* property, gpointer self);
  static void on_wait(GtkButton* button, gpointer self);
  static void on_reload(GtkButton* button, gpointer self);
  static void on_allocated(GtkWidget* widget, GdkRectangle* area, gpointer self);
  void tick();
  void apply(shell::HangWatch::Bar bar);
  void choose(shell::HangWatch::Choice choice);

  GObjectHandle<WebKitWebView> view_;
  std::string label_;
  EndPage end_page_;
  shell::HangWatch watch_;
  std::shared_ptr<Ping> ping_;  // the question in flight, if any
  guint timer_ = 0;
  GtkWidget* bar_ = nullptr;  // owned by the window; weak pointers
  GtkWidget* wait_ = nullptr;
  GtkWidget* reload_ = nullptr;
  bool placed_traced_ = false;
  std::vector<SignalConnection> connections_;  // on the view and the bar; last: they end first
};

}  // namespace platform::linux_
