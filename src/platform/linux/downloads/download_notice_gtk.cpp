/*
 * Tells the user about downloads in two ways. Finished downloads get a desktop notification over
 * the session bus, or the window's bottom bar when no notification can be sent. Downloads in
 * progress and downloads that ask first get rows at the top of the window. wrap puts each view in
 * an overlay and records a Bar for it in bars_; later calls find it by view (bar_of) or by window
 * label (bar_for). tell traces the outcome and tries notify_desktop, whose asynchronous reply
 * either records the notification id with its folder in shown_ or falls back to show_in_window.
 * progress and ask add rows keyed by the WebKitDownload, and progress_done removes every row of
 * that download once it ends.
 */
#include "platform/linux/downloads/download_notice_gtk.hpp"

#include <algorithm>
#include <utility>

#include "config/app_config.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/engine/session_bus_gtk.hpp"

namespace platform::linux_ {
namespace {

// Custom response ids are positive so they cannot clash with GTK's predefined responses, which are
// negative.
constexpr int kShowFolderResponse = 1;
// Japanese and English, like the window's message page.
constexpr const char* kShowFolderLabel = "フォルダーを表示 / Show folder";

}  // namespace

// Cases are checked as refused, then saved, then a missing name; e.g. name "a.zip", folder "/d",
// reason "No space left on device", neither saved nor refused, gives "a.zip could not be saved in
// /d: No space left on device".
std::string notice_sentence(const DownloadOutcome& o) {
  if (o.refused) return "A download of " + o.name + " from " + o.from + " was refused: " + o.reason;
  if (o.saved) return o.name + " was saved in " + o.folder;
  if (o.name.empty()) return "A download failed: " + o.reason;  // before it had a name
  return o.name + " could not be saved in " + o.folder + ": " + o.reason;
}

// The Japanese line is picked by the same order of cases as notice_sentence, so both lines
// describe the same case.
std::string notice_text(const DownloadOutcome& o) {
  std::string japanese;
  if (o.refused) {
    japanese = o.name + "（" + o.from + "）のダウンロードを拒否しました";
  } else if (o.saved) {
    japanese = "「" + o.name + "」を " + o.folder + " に保存しました";
  } else if (o.name.empty()) {
    japanese = "ダウンロードできませんでした";
  } else {
    japanese = "「" + o.name + "」を " + o.folder + " に保存できませんでした";
  }
  return japanese + "\n" + notice_sentence(o);
}

std::string folder_failure_sentence(const std::string& folder) {
  return "The folder could not be opened. It is at " + folder;
}

/// One bar at the top of the window for a download in progress or one
/// that asks first. The widgets belong to the window.
struct DownloadRow {
  // A reference taken with g_object_ref when the row is made; rows are matched to their download
  // by this pointer.
  GObjectHandle<WebKitDownload> download;
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  std::function<void()> cancel;        // a download in progress
  std::function<void(bool)> answer;    // a download that asks first
  // True for a Save/Cancel question row; row_of skips these rows, so the download's progress gets
  // a row of its own.
  bool asking = false;
  GtkWidget* save = nullptr;    // the buttons, for the window tests' trace
  GtkWidget* cancel_button = nullptr;
  // Monotonic microseconds; after the first draw, progress redraws at most once per
  // kProgressEveryUs.
  gint64 shown_at = 0;                 // when its text last changed
  // Set once the button positions have been traced, so each row is reported only once.
  bool placed_traced = false;
  std::vector<SignalConnection> connections;  // on `bar`; last: they end first
};

// One per wrapped view; owned by bars_ and freed when the view's overlay is destroyed.
struct DownloadNotices::Bar {
  DownloadNotices* owner = nullptr;
  std::string label;
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* rows_box = nullptr;  // the rows' bars, over the top of the page
  std::vector<std::unique_ptr<DownloadRow>> rows;
  // The folder the Show folder button opens; set by show_in_window and tell_folder_failed.
  std::string folder;
};

// Carries the label and outcome through the asynchronous Notify call; allocated in notify_desktop
// and deleted in on_notify_reply.
struct DownloadNotices::PendingNotification {
  DownloadNotices* owner = nullptr;
  std::string label;
  DownloadOutcome outcome;
};

DownloadNotices::DownloadNotices() = default;

DownloadNotices::~DownloadNotices() {
  // Only a subscription made in notify_desktop is removed; zero means none was made.
  if (bus_ && action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
}

namespace {

constexpr int kSaveResponse = 2;
// Redrawing the bytes at every packet would keep the window busy.
constexpr gint64 kProgressEveryUs = 250 * 1000;

// Uses GLib's readable size, e.g. 1500000 becomes "1.5 MB"; the plain byte count is used if GLib
// returns nothing.
std::string size_text(std::uint64_t bytes) {
  GCharHandle text(g_format_size(bytes));
  return text ? std::string(text.get()) : std::to_string(bytes);
}

// Traces where the row's buttons are once it is laid out, for the window
// tests' clicks.
void trace_row_buttons(GtkWidget* bar, GdkRectangle*, gpointer data) {
  // Runs on every size-allocate. When a button is not yet mapped, it returns without marking the
  // row, so a later allocation tries again.
  auto* row = static_cast<DownloadRow*>(data);
  if (!trace::listening() || row->placed_traced || !gtk_widget_get_mapped(bar)) return;
  std::string where[2];  // "-" for a button the row does not have
  for (int i = 0; i < 2; ++i) {
    GtkWidget* widget = i == 0 ? row->save : row->cancel_button;
    if (widget == nullptr) {
      where[i] = "-";
      continue;
    }
    if (!gtk_widget_get_mapped(widget)) return;
    where[i] = centre_on_screen(widget);
  }
  row->placed_traced = true;
  trace::download_buttons(row->asking ? "asking" : "progress", where[0], where[1]);
}

}  // namespace

// The path must convert to a file URI, which GLib allows only for an absolute path. The traced
// error text is empty when that conversion, rather than the launch, failed.
bool show_folder(const std::string& folder) {
  trace::show_folder(folder);
  GCharHandle uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  GErrorOut error;
  if (!uri || !g_app_info_launch_default_for_uri(uri.get(), desktop_launch_context().get(), error)) {
    trace::show_folder_failed(error ? error->message : "");
    return false;
  }
  return true;
}

GtkWidget* DownloadNotices::wrap(WebKitWebView* view, const std::string& label) {
  // The page fills the overlay; the notice bar lies over its bottom edge and the rows box over its
  // top.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));

  auto bar = std::make_unique<Bar>();
  bar->owner = this;
  bar->label = label;
  bar->view = view;
  bar->bar = gtk_info_bar_new_with_buttons(kShowFolderLabel, kShowFolderResponse, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar->bar), TRUE);
  bar->text = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(bar->text), TRUE);
  gtk_label_set_selectable(GTK_LABEL(bar->text), TRUE);  // the folder's path can be copied
  gtk_label_set_xalign(GTK_LABEL(bar->text), 0);
  gtk_widget_show(bar->text);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar))), bar->text);
  gtk_widget_set_valign(bar->bar, GTK_ALIGN_END);
  gtk_widget_set_no_show_all(bar->bar, TRUE);  // hidden until there is something to say
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->bar);
  bar->rows_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(bar->rows_box, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(bar->rows_box, TRUE);  // shown while it holds a row
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->rows_box);

  // Handlers get the Bar's raw pointer. The Bar is erased from bars_ only when the overlay is
  // destroyed.
  Bar* raw = bar.get();
  g_signal_connect(bar->bar, "response", G_CALLBACK(+[](GtkInfoBar* info, gint response, gpointer data) {
                     auto* b = static_cast<Bar*>(data);
                     // A failed Show folder keeps the bar up with the failure text. Any other
                     // response, including the close button, hides it.
                     if (response == kShowFolderResponse && !show_folder(b->folder)) {
                       b->owner->tell_folder_failed(b->label, b->folder);
                       return;
                     }
                     gtk_widget_hide(GTK_WIDGET(info));
                   }),
                   raw);
  // Destroying the overlay frees this window's Bar, so later lookups no longer find its widgets.
  g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<Bar*>(data);
                     auto& bars = b->owner->bars_;
                     bars.erase(std::remove_if(bars.begin(), bars.end(), [b](const auto& p) { return p.get() == b; }),
                                bars.end());
                   }),
                   raw);
  bars_.push_back(std::move(bar));
  return overlay;
}

// Null when the view was never wrapped or its overlay is destroyed; callers then skip the window.
DownloadNotices::Bar* DownloadNotices::bar_of(WebKitWebView* view) {
  for (auto& b : bars_) {
    if (b->view == view) return b.get();
  }
  return nullptr;
}

// The traced path joins folder and name with '/', e.g. "/d" and "a.zip" give "/d/a.zip". A quiet
// outcome is only traced. Otherwise the desktop notification is tried first, and the window bar is
// used at once only when notify_desktop reports no bus.
void DownloadNotices::tell(WebKitWebView* view, const DownloadOutcome& outcome) {
  Bar* bar = bar_of(view);
  const std::string label = bar != nullptr ? bar->label : std::string();
  if (trace::listening()) {
    const std::string path = outcome.folder + "/" + outcome.name;
    if (outcome.saved) {
      trace::download_saved(label, path);
    } else if (outcome.refused) {
      trace::download_refused(label, path);
    } else {
      trace::download_failed(label, path);
    }
  }
  if (outcome.quiet) {
    if (trace::listening()) trace::notice_folded(label, notice_sentence(outcome));
    return;
  }
  if (!notify_desktop(label, outcome)) show_in_window(label, outcome);
}

void DownloadNotices::say(WebKitWebView* view, const std::string& japanese, const std::string& english) {
  // Puts a warning in the view's bottom bar; nothing happens for a view that was not wrapped.
  if (Bar* bar = bar_of(view)) show_text(bar, japanese + "\n" + english, english, GTK_MESSAGE_WARNING);
}

void DownloadNotices::show_text(Bar* bar, const std::string& text, const std::string& english, GtkMessageType type) {
  gtk_label_set_text(GTK_LABEL(bar->text), text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), type);
  gtk_widget_show(bar->bar);
  trace::notice(bar->label, english);
}

namespace {

// Only rows showing progress match; a question row for the same download is left alone.
DownloadRow* row_of(std::vector<std::unique_ptr<DownloadRow>>& rows, WebKitDownload* download) {
  for (auto& r : rows) {
    if (r->download.get() == download && !r->asking) return r.get();
  }
  return nullptr;
}

}  // namespace

// The first call for a download makes its row and draws it at once, and only that call's cancel
// callback is kept. Later calls redraw only when kProgressEveryUs has passed: e.g. drawn at
// 1000000 µs, a call at 1200000 is dropped and one at 1260000 is drawn.
void DownloadNotices::progress(WebKitWebView* view, WebKitDownload* download, const std::string& name,
                               std::uint64_t received, std::optional<std::uint64_t> total,
                               std::function<void()> cancel) {
  Bar* bar = bar_of(view);
  if (bar == nullptr) return;
  DownloadRow* row = row_of(bar->rows, download);
  const gint64 now = g_get_monotonic_time();
  if (row == nullptr) {
    auto made = std::make_unique<DownloadRow>();
    made->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
    made->bar = gtk_info_bar_new();
    made->cancel_button = gtk_info_bar_add_button(GTK_INFO_BAR(made->bar), "キャンセル / Cancel", GTK_RESPONSE_CANCEL);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(made->bar), GTK_MESSAGE_INFO);
    made->text = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(made->text), 0);
    gtk_label_set_ellipsize(GTK_LABEL(made->text), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_show(made->text);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(made->bar))), made->text);
    made->cancel = std::move(cancel);
    DownloadRow* raw = made.get();
    // std::exchange clears the callback before it runs, so a second click does nothing.
    made->connections.emplace_back(made->bar, "response", G_CALLBACK(+[](GtkInfoBar*, gint, gpointer data) {
                       auto* r = static_cast<DownloadRow*>(data);
                       trace::download_cancel_clicked();
                       if (r->cancel) std::exchange(r->cancel, nullptr)();  // the engine's failure ends the row
                     }),
                     raw);
    made->connections.emplace_back(made->bar, "size-allocate", G_CALLBACK(&trace_row_buttons), raw);
    gtk_box_pack_start(GTK_BOX(bar->rows_box), made->bar, FALSE, FALSE, 0);
    gtk_widget_show(made->bar);
    // no_show_all keeps the rows box hidden until it is shown here.
    gtk_widget_show(bar->rows_box);
    bar->rows.push_back(std::move(made));
    row = raw;
  } else if (now - row->shown_at < kProgressEveryUs) {
    return;
  }
  row->shown_at = now;
  const std::string so_far = size_text(received);
  const std::string english = "Downloading " + name + ": " + so_far + (total ? " of " + size_text(*total) : "");
  const std::string japanese =
      "「" + name + "」をダウンロード中: " + so_far + (total ? " / " + size_text(*total) : "");
  gtk_label_set_text(GTK_LABEL(row->text), (japanese + "\n" + english).c_str());
  if (trace::listening()) {
    // The total is traced as "-" when the size is unknown.
    trace::download_progress(bar->label, name, static_cast<std::int64_t>(received), total ? std::to_string(*total) : "-");
  }
}

// Every window is searched, and one download may have both a question row and a progress row.
void DownloadNotices::progress_done(WebKitDownload* download) {
  for (auto& bar : bars_) {
    // Rows are moved out first, so the vector is settled before widgets are destroyed and
    // callbacks run.
    std::vector<std::unique_ptr<DownloadRow>> gone;
    auto& rows = bar->rows;
    for (auto it = rows.begin(); it != rows.end();) {
      if ((*it)->download.get() == download) {
        gone.push_back(std::move(*it));
        it = rows.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& row : gone) {
      // Handlers are disconnected before the widget goes, so neither fires on a row being
      // destroyed.
      row->connections.clear();
      gtk_widget_destroy(row->bar);
      // A question still unanswered when its download ends is answered as Cancel.
      if (row->answer) std::exchange(row->answer, nullptr)(false);
      trace::download_bar_gone(bar->label);
    }
    // Hidden when empty: the overlay's input window over the page goes with it.
    if (rows.empty()) gtk_widget_hide(bar->rows_box);
  }
}

// Without a wrapped view, the question is answered false at once, so the caller is not left
// waiting for a row.
void DownloadNotices::ask(WebKitWebView* view, WebKitDownload* download, const std::string& text,
                          std::function<void(bool)> answer) {
  Bar* bar = bar_of(view);
  if (bar == nullptr) {
    answer(false);
    return;
  }
  auto made = std::make_unique<DownloadRow>();
  made->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  made->bar = gtk_info_bar_new();
  made->save = gtk_info_bar_add_button(GTK_INFO_BAR(made->bar), "保存 / Save", kSaveResponse);
  made->cancel_button = gtk_info_bar_add_button(GTK_INFO_BAR(made->bar), "キャンセル / Cancel", GTK_RESPONSE_CANCEL);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(made->bar), GTK_MESSAGE_QUESTION);
  made->text = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(made->text), 0);
  gtk_label_set_line_wrap(GTK_LABEL(made->text), TRUE);
  gtk_widget_show(made->text);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(made->bar))), made->text);
  made->answer = std::move(answer);
  made->asking = true;
  DownloadRow* raw = made.get();
  // Any response but Save, including Cancel, answers false. The answer is cleared before it runs,
  // so it runs at most once.
  made->connections.emplace_back(made->bar, "response", G_CALLBACK(+[](GtkInfoBar*, gint response, gpointer data) {
                     auto* r = static_cast<DownloadRow*>(data);
                     trace::download_answer(response == kSaveResponse ? "save" : "cancel");
                     // The row stays, hidden, until the download ends; its
                     // progress gets a row of its own.
                     auto answer = std::exchange(r->answer, nullptr);
                     gtk_widget_hide(r->bar);
                     if (answer) answer(response == kSaveResponse);
                   }),
                   raw);
  made->connections.emplace_back(made->bar, "size-allocate", G_CALLBACK(&trace_row_buttons), raw);
  gtk_box_pack_start(GTK_BOX(bar->rows_box), made->bar, FALSE, FALSE, 0);
  gtk_widget_show(made->bar);
  gtk_widget_show(bar->rows_box);
  bar->rows.push_back(std::move(made));
  trace::download_asking(bar->label);
}

// With several bars of one label, the last in bars_ wins. With none, the first bar is used, so a
// notice for a closed window still shows somewhere. Null only when no view is wrapped.
DownloadNotices::Bar* DownloadNotices::bar_for(const std::string& label) {
  Bar* bar = nullptr;
  for (auto& b : bars_) {
    if (b->label == label) bar = b.get();
  }
  if (bar == nullptr && !bars_.empty()) bar = bars_.front().get();  // the view went; any window will do
  return bar;
}

// Remembers the outcome's folder so the Show folder button opens it; saved outcomes show as info,
// others as warnings.
void DownloadNotices::show_in_window(const std::string& label, const DownloadOutcome& outcome) {
  Bar* bar = bar_for(label);
  if (bar == nullptr) return;
  bar->folder = outcome.folder;
  gtk_label_set_text(GTK_LABEL(bar->text), notice_text(outcome).c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), outcome.saved ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING);
  gtk_widget_show(bar->bar);
  if (trace::listening()) trace::notice(bar->label, notice_sentence(outcome));
}

void DownloadNotices::tell_folder_failed(const std::string& label, const std::string& folder) {
  Bar* bar = bar_for(label);
  if (bar == nullptr) return;
  bar->folder = folder;  // the button stays: the user may install a file manager and try again
  const std::string english = folder_failure_sentence(folder);
  gtk_label_set_text(GTK_LABEL(bar->text), ("フォルダーを開けませんでした。場所: " + folder + "\n" + english).c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), GTK_MESSAGE_WARNING);
  gtk_widget_show(bar->bar);
  trace::notice(bar->label, english);
}

// The session bus is looked up only once per DownloadNotices; without one, every later call
// returns false at once. A true result means only that the call was sent: the reply decides
// whether the window shows the notice after all.
bool DownloadNotices::notify_desktop(const std::string& label, const DownloadOutcome& outcome) {
  if (!bus_tried_) {
    bus_tried_ = true;
    // Only a session bus that already runs can carry a notification (see
    // session_bus_gtk.hpp); where none is announced the address connects
    // nowhere and the bar is used.
    if (session_bus_announced()) {
      bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (bus_) {
        // Subscribes to ActionInvoked from any sender on the notifications path; on_action matches
        // the id against shown_.
        action_subscription_ = g_dbus_connection_signal_subscribe(
            bus_.get(), nullptr, "org.freedesktop.Notifications", "ActionInvoked", "/org/freedesktop/Notifications",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &DownloadNotices::on_action, this, nullptr);
      }
    }
  }
  if (!bus_) return false;

  GVariant* params = notification_parameters(outcome);
  auto* pending = new PendingNotification{this, label, outcome};
  // The reply timeout is 5000 ms; a timeout or error reaches on_notify_reply as a null reply.
  g_dbus_connection_call(bus_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &DownloadNotices::on_notify_reply, pending);
  return true;
}

// Arguments follow the Notify signature: application name, replaces-id 0 for a new notification,
// icon name, summary, escaped body, actions, hints and timeout -1 for the server's default.
// Actions are key/label pairs, "default" and "show-folder", both labelled Show folder.
GVariant* notification_parameters(const DownloadOutcome& outcome) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const char* item : {"default", kShowFolderLabel, "show-folder", kShowFolderLabel}) {
    g_variant_builder_add(&actions, "s", item);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The hint names the desktop entry's file (without ".desktop"), which is
  // the application identifier, not the executable.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(std::string(config::kIdentifier).c_str()));
  // The body may be read as markup by the server; names are the page's.
  GCharHandle body(g_markup_escape_text(notice_text(outcome).c_str(), -1));
  const char* summary = outcome.saved     ? "ダウンロードしました / Download saved"
                        : outcome.refused ? "ダウンロードを拒否しました / Download refused"
                                          : "ダウンロードできませんでした / Download failed";
  return g_variant_new("(susssasa{sv}i)", std::string(config::kProductName).c_str(), 0U,
                       std::string(config::kExecutableName).c_str(), summary,
                       body.get(), &actions, &hints, -1);
}

void DownloadNotices::on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the PendingNotification, so it is deleted on every path out.
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GErrorOut error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error);
  if (reply == nullptr) {
    // No notification service on this bus: the window says it instead.
    pending->owner->show_in_window(pending->label, pending->outcome);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  auto& shown = pending->owner->shown_;
  // Keeps the 32 newest ids: adding a 33rd drops the oldest, and an action on that notification
  // then opens nothing.
  if (shown.size() >= 32) shown.erase(shown.begin());  // old notifications are long gone
  shown.emplace_back(id, pending->outcome.folder);
  trace::notified(pending->label, static_cast<std::int64_t>(id));
}

void DownloadNotices::on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* params, gpointer self) {
  guint32 id = 0;
  const gchar* action = nullptr;
  // g_variant_get needs params to match "(u&s)", so a signal of another shape is ignored; "&s"
  // borrows the string from params.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
  g_variant_get(params, "(u&s)", &id, &action);
  auto* notices = static_cast<DownloadNotices*>(self);
  // Any action on a known id, the default one or show-folder, opens that notification's folder;
  // ids not in shown_ are ignored.
  for (const auto& [shown_id, folder] : notices->shown_) {
    if (shown_id == id) {
      // The notification is gone by now: the window says it.
      if (!show_folder(folder)) notices->tell_folder_failed({}, folder);
      return;
    }
  }
}

}  // namespace platform::linux_
