/*
 * Shows a warning bar above a web view while its web process is not answering, with Wait and
 * Reload buttons. A repeating timer sends a script that only returns, in the program's own world,
 * with one question out at a time. Its answer, a question left open a whole period, load commits
 * and the engine's responsiveness notices go to shell::HangWatch, whose Bar result apply turns
 * into showing or hiding the bar. A button passes the user's choice to HangWatch, and an end_page
 * action drops the open question and ends the page's web process through the crash recovery.
 */
#include "platform/linux/recovery/hang_bar_gtk.hpp"

#include "platform/linux/recovery/crash_recovery_gtk.hpp"
#include <utility>

#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"

namespace platform::linux_ {

// One question to the page. The engine may answer after the watch is gone:
// the callback then finds `watch` cleared and only drops its reference.
struct HangBarGtk::Ping {
  // Cleared by the destructor and by choose when the question is abandoned.
  HangBarGtk* watch = nullptr;
  shell::HangWatch::Clock::time_point sent;
  GObjectHandle<GCancellable> cancel{g_cancellable_new()};
};

shell::BackendResult<std::unique_ptr<HangBarGtk>> HangBarGtk::attach(ViewContextGtk& view) {
  // Set by the crash recovery's attach, so that part must join first.
  if (view.crash_recovery == nullptr) return joins_after("the hang bar", "the crash recovery");
  std::unique_ptr<HangBarGtk> made(
      new HangBarGtk(view.view, view.label, [recovery = view.crash_recovery] { recovery->end_hung_page(); }));
  // The view's stack becomes a vertical box with the bar above the previous content.
  view.stack = made->wrap(view.stack);
  return made;
}

HangBarGtk::HangBarGtk(WebKitWebView* view, std::string label, EndPage end_page)
    : view_(GObjectHandle<WebKitWebView>::ref(view)), label_(std::move(label)), end_page_(std::move(end_page)) {
  connections_.emplace_back(view, "load-changed", G_CALLBACK(&HangBarGtk::on_load_changed), this);
  connections_.emplace_back(view, "notify::is-web-process-responsive", G_CALLBACK(&HangBarGtk::on_responsive_changed),
                            this);
  // Repeats, since on_tick returns G_SOURCE_CONTINUE; the id lets the destructor remove it.
  timer_ = g_timeout_add_seconds(kPingSeconds, &HangBarGtk::on_tick, this);
}

HangBarGtk::~HangBarGtk() {
  // Removed first so no tick runs on a destroyed watch; an answer still on its way finds watch
  // cleared.
  if (timer_ != 0) g_source_remove(timer_);
  if (ping_) {
    ping_->watch = nullptr;
    g_cancellable_cancel(ping_->cancel.get());
  }
  // Widgets already destroyed were set to null through their weak pointers and are skipped.
  for (GtkWidget** w : {&bar_, &wait_, &reload_}) {
    if (*w == nullptr) continue;
    g_object_remove_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  }
}

GtkWidget* HangBarGtk::wrap(GtkWidget* child) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "warning");
  GtkWidget* message = gtk_label_new("ページが応答していません / The page is not responding");
  gtk_label_set_xalign(GTK_LABEL(message), 0.0F);
  gtk_widget_set_hexpand(message, TRUE);
  wait_ = gtk_button_new_with_label("待機 / Wait");
  reload_ = gtk_button_new_with_label("再読み込み / Reload");
  for (GtkWidget* w : {message, wait_, reload_}) gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(bar_), message, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), wait_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), reload_, FALSE, FALSE, 0);
  connections_.emplace_back(wait_, "clicked", G_CALLBACK(&HangBarGtk::on_wait), this);
  connections_.emplace_back(reload_, "clicked", G_CALLBACK(&HangBarGtk::on_reload), this);
  connections_.emplace_back(reload_, "size-allocate", G_CALLBACK(&HangBarGtk::on_allocated), this);
  gtk_widget_show_all(bar_);
  // show_all has shown the bar's children; no_show_all keeps a later show_all on the window from
  // revealing the hidden bar, so only apply shows it.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  // The window destroys these; the watch may outlive them for a moment.
  for (GtkWidget** w : {&bar_, &wait_, &reload_}) g_object_add_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
  gtk_widget_show(box);
  return box;
}

gboolean HangBarGtk::on_tick(gpointer self) {
  static_cast<HangBarGtk*>(self)->tick();
  return G_SOURCE_CONTINUE;
}

void HangBarGtk::tick() {
  const auto now = shell::HangWatch::Clock::now();
  if (ping_) {
    // Unanswered for a whole period: the page is stuck for now.
    if (now - ping_->sent >= std::chrono::seconds(kPingSeconds)) apply(watch_.on_unresponsive(now));
    return;
  }
  apply(watch_.on_tick(now));
  if (webkit_web_view_get_uri(view_.get()) == nullptr) return;  // nothing loaded yet
  // The callback gets its own heap copy of the shared pointer, so the Ping lives until the engine
  // answers even if the watch is gone.
  ping_ = std::make_shared<Ping>();
  ping_->watch = this;
  ping_->sent = now;
  const std::string world(kChannelWorld);
  // In the program's own world: the page can neither see nor answer it, and
  // the script does nothing but return.
  webkit_web_view_evaluate_javascript(view_.get(), "0", -1, world.c_str(), nullptr, ping_->cancel.get(),
                                      &HangBarGtk::on_answered, new std::shared_ptr<Ping>(ping_));
}

void HangBarGtk::on_answered(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the copy made in tick; it is freed on every return.
  std::unique_ptr<std::shared_ptr<Ping>> ping(static_cast<std::shared_ptr<Ping>*>(data));
  GErrorOut error;
  GObjectHandle<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error));
  HangBarGtk* self = (*ping)->watch;
  // A stale answer: the watch is gone, or choose dropped this question and a newer one may be out.
  if (self == nullptr || self->ping_ != *ping) return;
  self->ping_.reset();
  // Any answer, an error included (a document going away), means the
  // process is taking questions again.
  self->apply(self->watch_.on_responsive(shell::HangWatch::Clock::now()));
}

void HangBarGtk::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<HangBarGtk*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  me->apply(me->watch_.on_committed());
}

void HangBarGtk::on_responsive_changed(GObject* view, GParamSpec*, gpointer self) {
  auto* me = static_cast<HangBarGtk*>(self);
  const bool responsive = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE;
  trace::web_process_responsive(me->label_, responsive);
  // Only the loss is passed on; the return is found by a question's answer.
  if (!responsive) me->apply(me->watch_.on_unresponsive(shell::HangWatch::Clock::now()));
}

void HangBarGtk::apply(shell::HangWatch::Bar bar) {
  // bar_ is null once the window has destroyed it.
  if (bar == shell::HangWatch::Bar::unchanged || bar_ == nullptr) return;
  if (bar == shell::HangWatch::Bar::show) {
    // So the button positions are traced once per showing.
    placed_traced_ = false;
    gtk_widget_show(bar_);
    trace::hang_bar(label_, "shown");
  } else {
    gtk_widget_hide(bar_);
    trace::hang_bar(label_, "hidden");
  }
}

void HangBarGtk::choose(shell::HangWatch::Choice choice) {
  const auto now = shell::HangWatch::Clock::now();
  const auto action = watch_.on_choice(choice, now);
  if (bar_ != nullptr) gtk_widget_hide(bar_);
  trace::hang_bar(label_, choice == shell::HangWatch::Choice::wait ? "wait" : "reload");
  if (action != shell::HangWatch::Action::end_page) return;
  // The question in flight dies with the process.
  if (ping_) {
    ping_->watch = nullptr;
    g_cancellable_cancel(ping_->cancel.get());
    ping_.reset();
  }
  // Goes to the crash recovery's end_hung_page.
  if (end_page_) end_page_();
}

void HangBarGtk::on_wait(GtkButton*, gpointer self) {
  static_cast<HangBarGtk*>(self)->choose(shell::HangWatch::Choice::wait);
}

void HangBarGtk::on_reload(GtkButton*, gpointer self) {
  static_cast<HangBarGtk*>(self)->choose(shell::HangWatch::Choice::reload);
}

void HangBarGtk::on_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<HangBarGtk*>(data);
  if (!trace::listening() || self->placed_traced_ || self->reload_ == nullptr || self->wait_ == nullptr) return;
  // size-allocate can come before the buttons are on screen; positions are taken only once they
  // are mapped.
  if (!gtk_widget_get_mapped(self->reload_)) return;
  self->placed_traced_ = true;
  trace::hang_buttons(self->label_, centre_on_screen(self->wait_), centre_on_screen(self->reload_));
}

}  // namespace platform::linux_
