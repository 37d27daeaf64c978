#include "platform/linux/downloads/downloads_gtk.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/linux/downloads/download_folder_posix.hpp"
#include "shell/policy/download_name.hpp"
#include "platform/linux/downloads/download_staging_posix.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "url/url.hpp"

namespace platform::linux_ {
namespace {

// How long a navigation the engine started waits for the download it may
// turn into, and how many are kept per view.
constexpr gint64 kNavigationMemoryUs = 30 * G_USEC_PER_SEC;
constexpr std::size_t kNavigationsKept = 32;

std::string folder_for_downloads() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads_folder(configured != nullptr ? configured : "", g_get_home_dir());
}

std::string origin_of(const char* address) {
  if (address == nullptr) return {};
  auto u = url::Url::parse(address);
  return u ? u->origin().serialize() : std::string();
}

// The origin of the document a request came from, as the engine wrote it
// into the Referer header (a page can drop or shorten that header, never
// make it name another document); empty when there is none.
std::string referring_origin(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  return headers != nullptr ? origin_of(soup_message_headers_get_one(headers, "Referer")) : std::string();
}

// Who started a download of `address` whose request is `request`: the
// referring document's origin, else, for a blob: address, the origin it was
// made in (the engine lets a document make blob addresses of its own origin
// only); empty when neither tells (a data: address, a page that sends no
// referrer).
std::string initiator_of(const char* address, WebKitURIRequest* request) {
  std::string origin = referring_origin(request);
  if (origin.empty() && address != nullptr && std::string_view(address).rfind("blob:", 0) == 0) {
    origin = origin_of(address);
  }
  return origin;
}

// What the notice calls a refused download: its address without query or
// fragment, shortened; a data: or blob: address says nothing readable.
std::string refused_name(const char* address) {
  constexpr std::size_t kLongest = 120;
  std::string_view a(address != nullptr ? address : "");
  if (a.rfind("data:", 0) == 0 || a.rfind("blob:", 0) == 0) return "a file made by the page";
  a = a.substr(0, a.find_first_of("?#"));
  std::string name(a.substr(0, kLongest));
  if (a.size() > kLongest) name += "...";
  return name;
}

}  // namespace

struct Downloads::ViewState {
  /// A navigation the engine reported, kept until a download of its
  /// address starts.
  struct Navigation {
    std::string address;
    std::string initiator;
    bool user_gesture = false;
    gint64 when = 0;
  };

  WebKitWebView* view = nullptr;
  shell::ActionBudget* budget = nullptr;
  const shell::GestureHolder* gestures = nullptr;
  std::optional<shell::DownloadPolicy> policy;
  std::deque<Navigation> navigations;
  std::string retrying;  // the address the program is about to load again
};

/// One download's state, owned by its WebKitDownload.
struct Downloads::Job {
  Downloads* owner = nullptr;
  bool user_gesture = false;  // the engine saw the user start it
  std::string folder;
  std::string name;    // the file's name once delivered, the safe suggested name before
  std::string staged;  // the name the engine writes in the staging folder
  std::optional<StagingFolder> staging;
  bool failed = false;
  bool refused = false;
  bool told = true;  // a refusal after the first since the user acted is only counted
  std::string from;  // where a refused download came from
  std::string reason;
};

Downloads::Downloads() = default;
Downloads::~Downloads() = default;

void Downloads::attach(WebKitWebContext* context) {
  // A download still running when the program was ended left its staging
  // folder; nothing else in the folder is touched.
  const std::string folder = folder_for_downloads();
  if (!folder.empty()) remove_stale_staging_folders(folder);
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

GtkWidget* Downloads::wrap_view(WebKitWebView* view, const std::string& label, shell::ActionBudget& budget,
                                const shell::GestureHolder& gestures) {
  auto state = std::make_unique<ViewState>();
  state->view = view;
  state->budget = &budget;
  state->gestures = &gestures;
  state->policy.emplace(budget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Downloads::on_decide_policy), state.get());
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     auto& views = static_cast<Downloads*>(self)->views_;
                     views.erase(std::remove_if(views.begin(), views.end(),
                                                [widget](const auto& v) { return GTK_WIDGET(v->view) == widget; }),
                                 views.end());
                   }),
                   this);
  views_.push_back(std::move(state));
  return notices_.wrap(view, label);
}

Downloads::ViewState* Downloads::state_of(WebKitWebView* view) {
  for (auto& v : views_) {
    if (v->view == view) return v.get();
  }
  return nullptr;
}

gboolean Downloads::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* state = static_cast<ViewState*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* address = webkit_uri_request_get_uri(request);
  if (address == nullptr) return FALSE;
  const gint64 now = g_get_monotonic_time();
  auto& kept = state->navigations;
  while (!kept.empty() && (kept.size() >= kNavigationsKept || now - kept.front().when > kNavigationMemoryUs)) {
    kept.pop_front();
  }
  if (!state->retrying.empty() && state->retrying == address) {
    // The program's retry of a failed navigation carries on the one that
    // failed: a download it becomes was started by whoever started that.
    state->retrying.clear();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->address != address) continue;
      ViewState::Navigation again = *it;
      again.when = now;
      kept.push_back(std::move(again));
      return FALSE;
    }
  }
  kept.push_back({address, referring_origin(request), webkit_navigation_action_is_user_gesture(action) != FALSE, now});
  return FALSE;  // only watched here; the window decides
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  auto* job = new Job;
  job->owner = owner;
  g_object_set_data_full(G_OBJECT(download), "harumona-download", job,
                         [](gpointer data) { delete static_cast<Job*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), job);
  g_signal_connect(download, "received-data", G_CALLBACK(&Downloads::on_received), job);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), job);

  WebKitWebView* view = webkit_download_get_web_view(download);
  ViewState* state = view != nullptr ? owner->state_of(view) : nullptr;
  if (state == nullptr) return;  // not a page's: the program's own
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = webkit_uri_request_get_uri(request);
  // The navigation it came from, if any: its gesture is the engine's word.
  ViewState::Navigation started;
  auto& kept = state->navigations;
  for (auto it = kept.rbegin(); address != nullptr && it != kept.rend(); ++it) {
    if (it->address == address) {
      started = *it;
      kept.erase(std::next(it).base());
      break;
    }
  }
  if (started.initiator.empty()) started.initiator = initiator_of(address, request);
  job->user_gesture = started.user_gesture;
  const std::string top = origin_of(webkit_web_view_get_uri(view));
  // The engine's gesture travels with a message: a frame the page passed
  // the user's click to is not the frame the user clicked.
  const shell::Millis now(g_get_monotonic_time() / 1000);
  shell::DownloadStart start{top, started.initiator, started.user_gesture};
  start.gesture_passed_to = state->gestures->passed_to(now);
  start.input_origin = state->gestures->input_origin();
  const shell::DownloadVerdict verdict = state->policy->decide(start);
  if (trace::listening()) {
    trace::download_start(started.user_gesture, started.initiator.empty() ? "-" : started.initiator, top,
                          start.gesture_passed_to);
  }
  if (verdict == shell::DownloadVerdict::kAllowed) return;
  job->refused = true;
  job->told = state->budget->refuse(shell::ActionUse::kDownload);
  job->folder = folder_for_downloads();
  job->name = refused_name(address);
  job->from = started.initiator.empty() ? "a page of unknown origin" : started.initiator;
  job->reason = std::string(shell::refusal_reason(verdict));
  webkit_download_cancel(download);
}

namespace {

// The length the answer declares for the file, if it declares one the file
// will have (an encoded body's is not the file's).
std::optional<std::uint64_t> declared_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) {
    // Not HTTP (a blob: or data: address): the engine knows the length.
    const guint64 length = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    return length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
  }
  if (soup_message_headers_get_one(headers, "Content-Encoding") != nullptr) return std::nullopt;
  if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

std::string size_words(std::optional<std::uint64_t> length, bool japanese) {
  if (!length) return japanese ? "サイズ不明" : "of unknown size";
  GCharHandle text(g_format_size(*length));
  return text.get();
}

}  // namespace

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (job->refused) return TRUE;
  job->name = shell::safe_download_name(suggested != nullptr ? suggested : "");
  const std::optional<std::uint64_t> length = declared_length(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr || !shell::download_asks_first(job->user_gesture, length)) {
    place(download, job);
    return TRUE;
  }
  // The page started it on its own and it may never end or fill the disk:
  // the engine waits (since 2.40) until the user answers.
  const std::string text = "ページが「" + job->name + "」（" + size_words(length, true) +
                           "）を保存しようとしています。\nThe page wants to save " + job->name + " (" +
                           size_words(length, false) + ").";
  GObjectHandle<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)));
  job->owner->notices_.ask(view, download, text, [held, job](bool save) {
    if (save) {
      place(held.get(), job);
    } else {
      job->reason = "the user did not save it";
      webkit_download_cancel(held.get());
    }
  });
  return TRUE;
}

void Downloads::place(WebKitDownload* download, Job* job) {
  job->folder = folder_for_downloads();
  if (job->folder.empty() || (g_mkdir_with_parents(job->folder.c_str(), 0700) != 0 && errno != EEXIST)) {
    job->reason = job->folder.empty() ? "there is no home folder" : std::strerror(errno);
    webkit_download_cancel(download);
    return;
  }
  auto staging = StagingFolder::create(job->folder);
  if (!staging) {
    job->reason = staging.error();
    webkit_download_cancel(download);
    return;
  }
  job->staging.emplace(std::move(*staging));
  // Nothing else is in the staging folder, so the safe name is free there,
  // and so is the engine's partial file beside it.
  job->staged = job->name;
  const std::string path = job->staging->path() + "/" + job->staged;
  webkit_download_set_destination(download, path.c_str());
}

void Downloads::on_received(WebKitDownload* download, guint64, gpointer data) {
  auto* job = static_cast<Job*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (job->refused || view == nullptr) return;
  job->owner->notices_.progress(view, download, job->name, webkit_download_get_received_data_length(download),
                                declared_length(download), [download, job] {
                                  // The engine's failure removes the staging folder with the partial file.
                                  job->reason = "cancelled";
                                  webkit_download_cancel(download);
                                });
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->failed = true;
  if (job->reason.empty()) job->reason = error != nullptr && error->message != nullptr ? error->message : "failed";
  // The partial file, and the folder, go.
  job->staging.reset();
  job->owner->notices_.progress_done(download);
}

void Downloads::retrying(WebKitWebView* view, const std::string& address) {
  if (ViewState* state = state_of(view)) state->retrying = address;
}

void Downloads::opened_for_user(WebKitWebView* view, const std::string& address, const std::string& opener) {
  ViewState* state = state_of(view);
  if (state == nullptr) return;
  // Kept as the user's own navigation; the window's load of the address
  // carries it on, as a retry does.
  state->navigations.push_back({address, opener, true, g_get_monotonic_time()});
  state->retrying = address;
}

void Downloads::saving_for_user(WebKitWebView* view, const std::string& address, const std::string& opener) {
  // The engine's own save has no navigation and no gesture to go by.
  if (ViewState* state = state_of(view)) state->navigations.push_back({address, opener, true, g_get_monotonic_time()});
}

void Downloads::tell_window_refused(WebKitWebView* view, const std::string& address) {
  constexpr std::size_t kLongest = 120;
  std::string shown = address.substr(0, kLongest);
  if (address.size() > kLongest) shown += "...";
  notices_.say(view, "ページが開こうとした別のウィンドウ（" + shown + "）を開きませんでした: 1 回の操作で開けるのは 1 つです",
               "A new window for " + shown + " was refused: one action of yours opens one window");
}

void Downloads::tell_failed(WebKitWebView* view, const std::string& address, const std::string& reason) {
  DownloadOutcome outcome;
  outcome.folder = folder_for_downloads();
  outcome.reason = address + ": " + reason;
  notices_.tell(view, outcome);
}

namespace {

// True when the engine finished a download with fewer bytes than the answer
// declared: a connection that closed early ends an HTTP/1.0 body without an
// error. An encoded body's declared length is not the file's, so it is not
// compared.
bool cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return false;
  const guint64 declared = webkit_uri_response_get_content_length(response);
  if (declared == 0) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers != nullptr && soup_message_headers_get_one(headers, "Content-Encoding") != nullptr) return false;
  return webkit_download_get_received_data_length(download) < declared;
}

}  // namespace

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (!job->failed && cut_short(download)) {
    job->failed = true;
    job->reason = "the connection ended before the whole file arrived";
  }
  if (!job->failed && job->staging) {
    auto delivered = job->staging->deliver(job->staged, job->name);
    if (delivered) {
      job->name = *delivered;
    } else {
      job->failed = true;
      job->reason = delivered.error();
    }
  } else if (!job->failed) {
    job->failed = true;
    if (job->reason.empty()) job->reason = "no place to save it";
  }
  job->staging.reset();
  job->owner->notices_.progress_done(download);
  DownloadOutcome outcome;
  outcome.quiet = job->refused && !job->told;
  outcome.saved = !job->failed;
  outcome.refused = job->refused;
  outcome.name = job->name;
  outcome.folder = job->folder;
  outcome.from = job->from;
  outcome.reason = job->reason;
  job->owner->notices_.tell(webkit_download_get_web_view(download), outcome);
}

shell::BackendResult<std::unique_ptr<Downloads::ForView>> Downloads::ForView::attach(ViewContextGtk& view) {
  if (view.services.downloads == nullptr) return joins_after("the view's downloads", "the backend's");
  if (view.stack != GTK_WIDGET(view.view)) return joins_after("the view's downloads", "nothing that wraps the view");
  view.stack = view.services.downloads->wrap_view(view.view, view.label, view.budget, view.gestures);
  return std::unique_ptr<ForView>();
}

}  // namespace platform::linux_
