#include "platform/linux/view/dropped_files_gtk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/downloads/downloads_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "platform/linux/support/handles_webkit.hpp"
#include "url/url.hpp"

namespace platform::linux_ {
namespace {

constexpr const char* kAskHandler = "harumonaDrop";

// In every frame, in the program's isolated world (the page cannot reach
// it). A drop the engine delivers with a list of addresses but no files is held
// back from the page at the window, before any listener of the page, and
// dispatched again at the same target with the files the program read, as
// soon as they arrive; the string data the engine gave goes with it. A frame of
// another origin than the top document's keeps the engine's drop as it
// is. A drop outside any drop zone is never delivered, so it changes
// nothing here (and a file: address never loads in the window).
constexpr const char* kDropScript = R"js((function () {
  var handler = window.webkit.messageHandlers.harumonaDrop;
  var origin = self.origin;
  // The engine hides the addresses of dropped files from getData() and
  // lists no files: a drop that names addresses or files and has none.
  function wantsFiles(dt) {
    if (dt.files.length > 0) return false;
    return Array.prototype.some.call(dt.types, function (t) { return t === 'text/uri-list' || t === 'Files'; });
  }
  function topsOrigin() {
    try { return window.top === window || window.top.location.origin === location.origin; } catch (e) { return false; }
  }
  window.addEventListener('drop', function (e) {
    var dt = e.dataTransfer;
    if (!e.isTrusted || !dt || !wantsFiles(dt) || !topsOrigin()) return;
    e.stopImmediatePropagation();
    e.preventDefault();
    var strings = [];
    Array.prototype.forEach.call(dt.types, function (t) { if (t !== 'Files') strings.push([t, dt.getData(t)]); });
    var init = { bubbles: true, cancelable: true, composed: true, clientX: e.clientX, clientY: e.clientY,
                 screenX: e.screenX, screenY: e.screenY, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey,
                 altKey: e.altKey, metaKey: e.metaKey, button: e.button, buttons: e.buttons };
    var target = e.target;
    function deliver(answer) {
      var out = new DataTransfer();
      var files = answer && answer.files ? answer.files : [];
      for (var i = 0; i < files.length; i++) {
        var f = files[i];
        var text = atob(f.data);
        var bytes = new Uint8Array(text.length);
        for (var j = 0; j < text.length; j++) bytes[j] = text.charCodeAt(j);
        out.items.add(new File([bytes], f.name, { type: f.type, lastModified: f.lastModified }));
      }
      strings.forEach(function (s) { try { out.setData(s[0], s[1]); } catch (x) {} });
      try { out.dropEffect = dt.dropEffect; } catch (x) {}
      init.dataTransfer = out;
      target.dispatchEvent(new DragEvent('drop', init));
    }
    handler.postMessage(origin).then(deliver, function () { deliver(null); });
  }, { capture: true });
})();)js";

std::string top_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return "null";
  auto parsed = url::Url::parse(uri);
  return parsed ? parsed->origin().serialize() : "null";
}

shell::Millis now_ms() { return shell::Millis(g_get_monotonic_time() / 1000); }

// The local paths among the addresses a drop carried: file: URIs of this
// machine only (GLib refuses another host's).
std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    if (uri.empty() || uri[0] == '#') continue;
    GCharHandle path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

// GNOME's own lists: "copy" or "cut" on the first line of
// x-special/gnome-copied-files, then one URI a line; the icon list is
// "x:y:w:h" lines after each URI, separated by \r\n.
std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> uris;
  GCharHandle target(gdk_atom_name(gtk_selection_data_get_target(data)));
  const std::string_view name = target ? target.get() : "";
  if (name == "text/uri-list") {
    if (gchar** list = gtk_selection_data_get_uris(data)) {
      for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
      g_strfreev(list);
    }
    return uris;
  }
  if (name != "x-special/gnome-copied-files" && name != "application/x-gnome-icon-list") return uris;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  if (bytes == nullptr || length <= 0) return uris;
  std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.rfind("file:", 0) == 0) uris.emplace_back(line.substr(0, line.find_first_of("\r")));
  }
  return uris;
}

struct ReadFile {
  shell::DroppedFileKind kind = shell::DroppedFileKind::kUnreadable;
  std::uint64_t size = 0;  // as the file system tells
  std::string bytes;       // read only when the size fits the room left
  double modified_ms = 0;
};

// Opened first and then examined, so the file read is the file checked; a
// pipe or device does not hold the open.
ReadFile open_dropped(const std::string& path, std::uint64_t room) {
  ReadFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return out;
  }
  out.size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) {
    out.kind = shell::DroppedFileKind::kFolder;
  } else if (!S_ISREG(st.st_mode)) {
    out.kind = shell::DroppedFileKind::kOther;
  } else {
    out.kind = shell::DroppedFileKind::kRegular;
    out.modified_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                      static_cast<double>(st.st_mtim.tv_nsec / 1'000'000);
    if (out.size <= room) {
      out.bytes.resize(static_cast<std::size_t>(out.size));
      std::size_t got = 0;
      while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          out.kind = shell::DroppedFileKind::kUnreadable;
          break;
        }
        if (n == 0) break;  // it shrank since: what is there
        got += static_cast<std::size_t>(n);
      }
      out.bytes.resize(got);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

shell::BackendResult<std::unique_ptr<DroppedFilesGtk>> DroppedFilesGtk::attach(ViewContextGtk& view) {
  if (view.services.downloads == nullptr) return joins_after("the dropped files", "the backend's downloads");
  return std::unique_ptr<DroppedFilesGtk>(new DroppedFilesGtk(view));
}

DroppedFilesGtk::DroppedFilesGtk(ViewContextGtk& context) : context_(context), view_(context.view) {
  WebKitWebView* view = view_;
  // Heard before the engine's own handlers (both signals run theirs last).
  connections_.emplace_back(view, "drag-data-received", G_CALLBACK(&DroppedFilesGtk::on_data_received), this);
  connections_.emplace_back(view, "drag-drop", G_CALLBACK(&DroppedFilesGtk::on_drop), this);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  content_.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
  const std::string world(kChannelWorld);
  connections_.emplace_back(content, (std::string("script-message-with-reply-received::") + kAskHandler).c_str(),
                            G_CALLBACK(&DroppedFilesGtk::on_ask), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kAskHandler, world.c_str());
  UserScriptHandle script(webkit_user_script_new_for_world(kDropScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                           world.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

DroppedFilesGtk::~DroppedFilesGtk() = default;

void DroppedFilesGtk::on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                       guint, gpointer data_self) {
  auto* self = static_cast<DroppedFilesGtk*>(data_self);
  // A drag the page itself started can never supply paths: its list is
  // the page's own words (the CVE's attack).
  if (gtk_drag_get_source_widget(context) != nullptr || data == nullptr) return;
  std::vector<std::string> paths = local_paths(uris_of(data));
  if (paths.empty()) return;
  if (self->dropped_drag_ == context) {
    self->dropped_drag_ = nullptr;
    trace::drop_external(static_cast<std::int64_t>(paths.size()));
    self->handover_.on_external_drop(std::move(paths), now_ms());
    return;
  }
  self->pending_drag_ = context;
  self->pending_paths_ = std::move(paths);
}

gboolean DroppedFilesGtk::on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data_self) {
  auto* self = static_cast<DroppedFilesGtk*>(data_self);
  if (gtk_drag_get_source_widget(context) != nullptr) {
    trace::drop_page();
    self->handover_.on_page_drop();
  } else if (self->pending_drag_ == context && !self->pending_paths_.empty()) {
    trace::drop_external(static_cast<std::int64_t>(self->pending_paths_.size()));
    self->handover_.on_external_drop(std::move(self->pending_paths_), now_ms());
  } else {
    self->handover_.on_page_drop();  // the addresses may still come with the drop
    self->dropped_drag_ = context;
  }
  self->pending_drag_ = nullptr;
  self->pending_paths_.clear();
  return FALSE;  // the engine delivers the drop to the page
}

gboolean DroppedFilesGtk::on_ask(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data_self) {
  auto* self = static_cast<DroppedFilesGtk*>(data_self);
  JSCContext* js = jsc_value_get_context(value);
  std::string asking = "null";
  if (jsc_value_is_string(value)) {
    GCharHandle text(jsc_value_to_string(value));
    if (text) asking = text.get();
  }
  const std::vector<std::string> paths = self->handover_.take(asking, top_origin(self->view_), now_ms());
  // Why the reply of the asking frame's own message, not an address a
  // custom scheme would serve: it reaches only the frame whose isolated
  // world asked, there is no address another frame or page could load,
  // and no content-security policy of the page stands between. The reply
  // carries strings only (an ArrayBuffer arrives as an empty object), so
  // the contents go as base64; the whole drop is bounded
  // (HARUMONA_DROP_LIMIT_MB), which keeps that copy affordable.
  GObjectHandle<JSCValue> files(jsc_value_new_array(js, G_TYPE_NONE));
  guint index = 0;
  std::uint64_t given = 0;
  std::string left_ja;  // the files left out, said once for the drop
  std::string left_en;
  for (const std::string& path : paths) {
    GCharHandle shown(g_filename_display_basename(path.c_str()));
    const std::string name = shown ? shown.get() : "";
    const std::uint64_t room = shell::dropped_files_limit() - given;
    ReadFile file = open_dropped(path, room);
    const shell::DroppedFileVerdict verdict = shell::decide_dropped_file(file.kind, file.size, given);
    if (verdict != shell::DroppedFileVerdict::kGiven) {
      trace::drop_left_out(name, shell::dropped_file_reason(verdict));
      left_ja += (left_ja.empty() ? "「" : "、「") + name + "」（" + std::string(shell::dropped_file_reason_ja(verdict)) + "）";
      left_en += (left_en.empty() ? "\"" : ", \"") + name + "\" (" + std::string(shell::dropped_file_reason(verdict)) + ")";
      continue;
    }
    const std::uint64_t size = file.bytes.size();
    given += size;
    gboolean uncertain = FALSE;
    GCharHandle type(g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(file.bytes.data()),
                                          file.bytes.size(), &uncertain));
    GCharHandle mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    const std::string mime_type = mime ? mime.get() : "";
    trace::drop_given(name, static_cast<std::int64_t>(size), mime_type);

    GObjectHandle<JSCValue> entry(jsc_value_new_object(js, nullptr, nullptr));
    GObjectHandle<JSCValue> v_name(jsc_value_new_string(js, name.c_str()));
    GObjectHandle<JSCValue> v_type(jsc_value_new_string(js, mime_type.c_str()));
    GObjectHandle<JSCValue> v_modified(jsc_value_new_number(js, file.modified_ms));
    GCharHandle encoded(g_base64_encode(reinterpret_cast<const guchar*>(file.bytes.data()), file.bytes.size()));
    GObjectHandle<JSCValue> v_data(jsc_value_new_string(js, encoded ? encoded.get() : ""));
    jsc_value_object_set_property(entry.get(), "name", v_name.get());
    jsc_value_object_set_property(entry.get(), "type", v_type.get());
    jsc_value_object_set_property(entry.get(), "lastModified", v_modified.get());
    if (v_data) jsc_value_object_set_property(entry.get(), "data", v_data.get());
    jsc_value_object_set_property_at_index(files.get(), index++, entry.get());
  }
  if (!left_en.empty()) {
    self->context_.services.downloads->say(self->view_, "ドロップされた " + left_ja + " はページに渡していません",
               "Not given to the page from the drop: " + left_en);
  }
  GObjectHandle<JSCValue> answer(jsc_value_new_object(js, nullptr, nullptr));
  jsc_value_object_set_property(answer.get(), "files", files.get());
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

}  // namespace platform::linux_
