/*
 * Provides the double's shared runtime: a single-threaded task queue driven by a message-only
 * window, a JSON-lines log, UTF-8/UTF-16 conversion, and reference counts checked for leaks at
 * exit. post() queues a task and a kRun message or timer on the queue window wakes queue_proc,
 * which drains the queue through run_ready. run_ready holds back nested delivery, so a handler
 * running a modal loop never runs the next task inside itself. Each Line builds one JSON object
 * and writes it in a single append under a mutex when destroyed, once open_log has opened the
 * file. bind_engine_thread must run before post, since post targets the window it creates.
 */
#include "runtime.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "unimplemented.hpp"

namespace engine_double {
namespace {

// Guards g_log and keeps each write whole, since a Line can end on any thread.
std::mutex g_log_mutex;
HANDLE g_log = INVALID_HANDLE_VALUE;
DWORD g_engine_thread = 0;
HWND g_queue_window = nullptr;
// The program's top-level window, given by set_host_window; failures.cpp enumerates its child
// windows for "look" and "press".
HWND g_host_window = nullptr;
// How many tasks are running right now; above zero, a kRun or timer message pumped inside a task
// must not start another.
int g_delivering = 0;
std::deque<std::function<void()>> g_ready;
// Tasks waiting for their timer, keyed by timer id.
std::map<UINT_PTR, std::function<void()>> g_timers;
UINT_PTR g_next_timer = 1;
// Set at static initialisation, so each line's "ms" counts from when this module was loaded.
ULONGLONG g_start_ms = GetTickCount64();
constexpr UINT kRun = WM_APP + 1;

std::vector<Tracked*>& objects() {
  static std::vector<Tracked*>* all = new std::vector<Tracked*>;  // lives to process end
  return *all;
}

void run_ready() {
  // A handler that runs a modal loop must not get the next delivery inside
  // itself: leave the queue until the outer delivery has returned.
  if (g_delivering > 0) {
    // Timer id 0 is this retry only (task ids start at 1): queue_proc kills it after 10 ms and
    // tries again, by which time the outer delivery may have returned.
    SetTimer(g_queue_window, 0, 10, nullptr);
    return;
  }
  // Tasks that a running task posts are appended and run in this same loop, in order.
  while (!g_ready.empty()) {
    auto task = std::move(g_ready.front());
    g_ready.pop_front();
    ++g_delivering;
    task();
    --g_delivering;
  }
}

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    run_ready();
    return 0;
  }
  if (message == WM_TIMER) {
    // Every timer is one-shot; id 0 is run_ready's retry and has no task of its own.
    KillTimer(window, wparam);
    if (wparam != 0) {
      auto it = g_timers.find(wparam);
      if (it != g_timers.end()) {
        // A due task joins the back of the ready queue, after tasks already posted, rather than
        // running at once.
        g_ready.push_back(std::move(it->second));
        g_timers.erase(it);
      }
    }
    run_ready();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void append_escaped(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == 0) return {};
  // Sizing call; with length -1 the count includes the terminator, so "ab" gives n = 3 and a
  // string of 2 chars.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // An explicit length counts no terminator, so n is exactly the UTF-16 length; n = 0 yields an
  // empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The caller owns the copy and frees it with CoTaskMemFree, as COM out-strings require.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  *out = copy;
  return S_OK;
}

std::string json_quote(const std::string& text) {
  std::string out = "\"";
  append_escaped(out, text);
  return out + "\"";
}

Line::Line(const char* event) {
  // The pid tells apart the lines of several processes sharing one log.
  text_ = "{\"event\":" + json_quote(event) + ",\"ms\":" + std::to_string(GetTickCount64() - g_start_ms) +
          ",\"pid\":" + std::to_string(GetCurrentProcessId());
}
Line& Line::str(const char* key, const std::string& value) { return raw(key, json_quote(value)); }
Line& Line::str(const char* key, const wchar_t* value) {
  // A null pointer logs JSON null rather than an empty string.
  return raw(key, value == nullptr ? "null" : json_quote(narrow(value)));
}
Line& Line::num(const char* key, long long value) { return raw(key, std::to_string(value)); }
Line& Line::hex(const char* key, unsigned long value) {
  char buf[16];
  // Lower-case, eight digits, logged as a string: 0xC0000005 gives "0xc0000005".
  std::snprintf(buf, sizeof buf, "0x%08lx", value);
  return str(key, std::string(buf));
}
Line& Line::flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
// json goes in verbatim, so the caller must pass valid JSON, such as the arrays built for history
// and user_sees.
Line& Line::raw(const char* key, const std::string& json) {
  text_ += ",";
  text_ += json_quote(key);
  text_ += ":";
  text_ += json;
  return *this;
}
Line::~Line() {
  text_ += "}\n";
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Before open_log, or if the file could not be opened, the finished line is dropped.
  if (g_log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_log, text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr);
}

void open_log(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Only the first call opens a file; later paths are ignored.
  if (g_log != INVALID_HANDLE_VALUE) return;
  // Appending: the whole line goes in one write, so the lines of several
  // processes interleave but never mix.
  g_log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void bind_engine_thread() {
  // The first caller's thread becomes the engine thread; later calls change nothing.
  if (g_engine_thread != 0) return;
  g_engine_thread = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = queue_proc;
  // This DLL's own class: a second copy loaded in the process (a runtime
  // update, see install_update) must not find the first one's.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&queue_proc), &wc.hInstance);
  wc.lpszClassName = L"EngineDoubleQueue";
  RegisterClassW(&wc);
  // A message-only window, which EnumWindows does not list, so close_own_window finds only the
  // program's windows.
  g_queue_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

bool on_engine_thread(const char* method) {
  // Until a thread is bound, every thread passes.
  if (g_engine_thread == 0 || GetCurrentThreadId() == g_engine_thread) return true;
  Line("wrong_thread").str("method", method);
  return false;
}

void post(std::function<void()> task, unsigned delay_ms) {
  if (delay_ms == 0) {
    g_ready.push_back(std::move(task));
    PostMessageW(g_queue_window, kRun, 0, 0);
    return;
  }
  // Ids only grow and start at 1, so no task ever gets the retry timer's id 0.
  UINT_PTR id = g_next_timer++;
  g_timers[id] = std::move(task);
  SetTimer(g_queue_window, id, delay_ms, nullptr);
}

void set_host_window(HWND window) { g_host_window = window; }
HWND host_window() { return g_host_window; }

// Each Tracked joins the registry report_leaks walks as it is constructed.
Tracked::Tracked(const char* kind) : kind_(kind) { objects().push_back(this); }

ULONG Tracked::add_ref() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG Tracked::release() {
  LONG left = InterlockedDecrement(&refs_);
  // Never goes below zero: one release too many is logged, the count put back to 0, and 0
  // returned.
  if (left < 0) {
    Line("over_release").str("object", kind_).str("label", label);
    InterlockedIncrement(&refs_);
    return 0;
  }
  return static_cast<ULONG>(left);
}

void report_leaks() {
  long leaked = 0;
  for (Tracked* o : objects()) {
    if (o->refs() > 0) {
      Line("leak").str("object", o->kind()).str("label", o->label).num("refs", o->refs());
      ++leaked;
    }
  }
  // objects counts every registered object, leaked counts those with references left.
  Line("exit").num("objects", static_cast<long long>(objects().size())).num("leaked", leaked);
}

std::string iid_name(REFIID iid) {
  // kIidNames ends with an entry whose iid is null; an IID not in it is logged as its braced GUID
  // text.
  for (const IidName* n = kIidNames; n->iid != nullptr; ++n)
    if (IsEqualIID(iid, *n->iid)) return n->name;
  wchar_t text[64] = {};
  StringFromGUID2(iid, text, 64);
  return narrow(text);
}

HRESULT unimplemented(const char* method) {
  Line("unimplemented").str("method", method);
  // Callers get E_NOTIMPL after the call is logged.
  return E_NOTIMPL;
}

}  // namespace engine_double
