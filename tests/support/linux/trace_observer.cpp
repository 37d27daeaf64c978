// The window tests' observer of the program: every event the backend tells
// becomes one line "<CLOCK_MONOTONIC seconds> <event>" on the file
// descriptor named by HARUMONA_TEST_TRACE_FD, and the message page of a
// failed load is read back (its text, links, scripts and what a page command
// from it gets), and the web processes get the memory limit a test asks for
// (HARUMONA_TEST_WEB_MEMORY_LIMIT_MB). Linked into the test build of the program only; it
// installs itself before main() runs.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"

namespace {

using platform::linux_::GCharHandle;
using platform::linux_::GErrorOut;
using platform::linux_::GObjectHandle;

int trace_fd() {
  const char* v = std::getenv("HARUMONA_TEST_TRACE_FD");
  if (v == nullptr || *v == '\0') return -1;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n > 2 && n < 1024) ? static_cast<int>(n) : -1;
}

class TraceObserver final : public platform::linux_::ObserverGtk {
 public:
  explicit TraceObserver(int fd) : fd_(fd) {}

  void event(std::string_view line) override {
    // The time of the event, not of its reading: the tests measure delays
    // between events, and the reader may be late on a loaded machine.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%09ld ", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::string out(stamp);
    out.append(line);
    out.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  void message_page_shown(WebKitWebView* view, const std::string& label) override {
    static constexpr const char* kProbe = R"(
      await new Promise((done) => requestAnimationFrame(() => done()));  // laid out
      let call;
      try {
        await window.__HARUMONA_INTERNALS__.invoke('get_idle_time');
        call = 'resolved';
      } catch (e) {
        call = 'rejected: ' + (e instanceof Error ? e.message : String(e));
      }
      const r = document.querySelector('a.retry')?.getBoundingClientRect();
      const button = r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
      return JSON.stringify({origin: location.origin, text: document.body.innerText, call,
                             links: Array.from(document.links, a => a.href),
                             scripts: document.scripts.length, button});
    )";
    struct Probe {
      TraceObserver* self;
      std::string label;
    };
    webkit_web_view_call_async_javascript_function(
        view, kProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
          GErrorOut error;
          GObjectHandle<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error));
          // No value: the page was replaced before it answered.
          if (!value || !jsc_value_is_string(value.get())) return;
          GCharHandle text(jsc_value_to_string(value.get()));
          platform::trace::failure_page(probe->label, text.get());
        },
        new Probe{this, label});
  }

  WebKitMemoryPressureSettings* memory_pressure_settings() override {
    // Past the limit the engine ends the web process; checked every half
    // second so a test sees it at once.
    const char* limit = std::getenv("HARUMONA_TEST_WEB_MEMORY_LIMIT_MB");
    const long mb = limit != nullptr ? std::strtol(limit, nullptr, 10) : 0;
    if (mb <= 0) return nullptr;
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(mb));
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.8);
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.9);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 0.5);
    return settings;
  }

 private:
  int fd_;
  std::mutex mu_;
};

const bool installed = [] {
  const int fd = trace_fd();
  if (fd >= 0) platform::linux_::install_observer(new TraceObserver(fd));
  return true;
}();

}  // namespace
