// The X11 session's probes, through XCB.
//
// XCB rather than Xlib: the probes run on the sampling thread and on the
// main thread at the same time, and one XCB connection may be shared by
// threads, while an Xlib Display may not (without XInitThreads, which must
// precede every other Xlib call in the process, the toolkit's included).
// XCB also hands protocol errors back with the reply; Xlib would route them
// to the process-wide error handler that the toolkit owns, and a window
// closing between two requests is an ordinary event here, not a fault.
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/linux/probes/probes_x11.hpp"

#include "platform/linux/probes/desktop_entries_gtk.hpp"
#include "platform/linux/probes/text_x11.hpp"

namespace platform::linux_ {
namespace {

// Longest title read, in bytes; longer ones are cut (and repaired if the cut
// fell inside a character).
constexpr std::uint32_t kMaxTitleBytes = 64 * 1024;

enum Atom : std::size_t { kNetActiveWindow, kNetWmName, kUtf8String, kNetWmPid, kWmClientMachine, kAtomCount };
constexpr std::array<std::string_view, kAtomCount> kAtomNames{"_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                                                             "_NET_WM_PID", "WM_CLIENT_MACHINE"};

struct Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms{};
  bool has_screensaver = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (xcb != nullptr) xcb_disconnect(xcb);
  }
};

struct Property {
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

// One property of `window`, or nothing when it is absent or the window is gone.
std::optional<Property> read_property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  std::optional<Property> out;
  if (reply->type != XCB_NONE) {
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    const int length = xcb_get_property_value_length(reply);
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    out = std::move(p);
  }
  std::free(reply);
  return out;
}

xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, std::uint32_t max_bytes) {
  return xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, (max_bytes + 3) / 4);
}

std::optional<std::uint32_t> first_card32(const std::optional<Property>& p) {
  if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  std::memcpy(&v, p->bytes.data(), 4);  // XCB delivers 32-bit values in host order
  return v;
}

std::string this_host() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string exe_of(std::uint32_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  return clean_exe_link(std::string_view(target, static_cast<std::size_t>(n)));
}

class X11Desktop {
 public:
  base::Expected<activity::IdleDuration, std::string> idle_time();
  base::Expected<activity::ForegroundWindow, std::string> foreground_window();

 private:
  // The shared connection, opened on first use and replaced once it breaks
  // (X server restarted); nothing when there is no display. Callers keep
  // their own reference, so a replacement never pulls it from under them.
  std::shared_ptr<Connection> connection() {
    std::lock_guard<std::mutex> lock(mu_);
    if (conn_ && xcb_connection_has_error(conn_->xcb) == 0) return conn_;
    conn_.reset();
    int screen_number = 0;
    auto c = std::make_shared<Connection>();
    c->xcb = xcb_connect(nullptr, &screen_number);  // DISPLAY, as the toolkit uses it
    if (xcb_connection_has_error(c->xcb) != 0) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c->xcb));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return nullptr;
    c->root = it.data->root;

    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      cookies[i] = xcb_intern_atom(c->xcb, 0, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
    }
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c->xcb, cookies[i], nullptr);
      if (reply == nullptr) return nullptr;
      c->atoms[i] = reply->atom;
      std::free(reply);
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c->xcb, &xcb_screensaver_id);
    c->has_screensaver = ext != nullptr && ext->present != 0;
    conn_ = c;
    return conn_;
  }

  std::mutex mu_;  // guards conn_ only; never held during a request
  std::shared_ptr<Connection> conn_;
};

base::Expected<activity::IdleDuration, std::string> X11Desktop::idle_time() {
  const auto c = connection();
  if (!c) return base::Unexpected(std::string("no X display"));
  if (!c->has_screensaver)
    return base::Unexpected(std::string("the X server has no MIT-SCREEN-SAVER extension"));
  xcb_generic_error_t* error = nullptr;
  xcb_screensaver_query_info_reply_t* reply =
      xcb_screensaver_query_info_reply(c->xcb, xcb_screensaver_query_info(c->xcb, c->root), &error);
  std::free(error);
  if (reply == nullptr) return base::Unexpected(std::string("XScreenSaverQueryInfo failed"));
  const std::uint32_t idle_ms = reply->ms_since_user_input;
  std::free(reply);
  // The server's own count, with no clock read here that could disagree.
  return activity::idle_duration_from_milliseconds(idle_ms);
}

base::Expected<activity::ForegroundWindow, std::string> X11Desktop::foreground_window() {
  const auto c = connection();
  if (!c) return base::Unexpected(std::string("no X display"));
  xcb_connection_t* x = c->xcb;
  const auto active = first_card32(read_property(x, ask(x, c->root, c->atoms[kNetActiveWindow], 4)));
  if (!active || *active == XCB_NONE) return base::Unexpected(std::string("no foreground window"));
  const xcb_window_t w = *active;

  // All five requests go out before the first reply is awaited: one round trip.
  const auto net_name = ask(x, w, c->atoms[kNetWmName], kMaxTitleBytes);
  const auto wm_name = ask(x, w, XCB_ATOM_WM_NAME, kMaxTitleBytes);
  const auto wm_class = ask(x, w, XCB_ATOM_WM_CLASS, 1024);
  const auto pid = ask(x, w, c->atoms[kNetWmPid], 4);
  const auto machine = ask(x, w, c->atoms[kWmClientMachine], 256);

  activity::ForegroundWindow out;
  const auto net_title = read_property(x, net_name);
  const auto old_title = read_property(x, wm_name);
  if (net_title && !net_title->bytes.empty()) {
    out.title = property_text(net_title->bytes, PropertyEncoding::kUtf8);
  } else if (old_title) {
    const PropertyEncoding enc = old_title->type == XCB_ATOM_STRING         ? PropertyEncoding::kLatin1
                                 : old_title->type == c->atoms[kUtf8String] ? PropertyEncoding::kUtf8
                                                                            : PropertyEncoding::kOther;
    out.title = property_text(old_title->bytes, enc);
  }

  WindowOwner owner;
  if (const auto cls = read_property(x, wm_class)) {
    const WmClass parsed = parse_wm_class(cls->bytes);
    owner.wm_instance = parsed.instance;
    owner.wm_class = parsed.klass;
  }
  const auto pid_value = first_card32(read_property(x, pid));
  const auto machine_value = read_property(x, machine);
  // A process number names a process on the client's own machine only.
  const bool local =
      !machine_value || property_text(machine_value->bytes, PropertyEncoding::kLatin1) == this_host();
  if (pid_value && *pid_value > 0 && local) owner.executable = exe_of(*pid_value);
  out.display_name = desktop_display_name(owner);
  return out;
}

X11Desktop& x11_desktop() {
  static X11Desktop desktop;
  return desktop;
}

}  // namespace

base::Expected<activity::IdleDuration, std::string> x11_idle_time() { return x11_desktop().idle_time(); }

base::Expected<activity::ForegroundWindow, std::string> x11_foreground_window() {
  return x11_desktop().foreground_window();
}

}  // namespace platform::linux_
