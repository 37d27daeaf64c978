// The double's own machinery: its log, the engine thread and its message
// queue, and the book-keeping of every object handed to the program.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "webview2_double.hpp"

namespace engine_double {

// ---- text ----------------------------------------------------------------
std::string narrow(const wchar_t* text);  // UTF-16 to UTF-8; null gives ""
std::wstring widen(const std::string& text);
// A copy in CoTaskMemAlloc'd memory, as WebView2 hands out strings.
HRESULT co_string(const std::wstring& text, LPWSTR* out);

// ---- log -----------------------------------------------------------------
// One JSON object per line, appended (several processes may share a log).
class Line {
 public:
  explicit Line(const char* event);
  Line& str(const char* key, const std::string& value);
  Line& str(const char* key, const wchar_t* value);  // null gives JSON null
  Line& num(const char* key, long long value);
  Line& hex(const char* key, unsigned long value);
  Line& flag(const char* key, bool value);
  Line& raw(const char* key, const std::string& json);
  ~Line();  // writes the line

 private:
  std::string text_;
};
void open_log(const std::wstring& path);
std::string json_quote(const std::string& text);

// ---- engine thread -------------------------------------------------------
// The thread that created the environment; every method but IUnknown's
// answers RPC_E_WRONG_THREAD elsewhere, as the engine does.
void bind_engine_thread();
bool on_engine_thread(const char* method);
// An object of a browser process that exited answers every call as the
// engine's closed objects do (see gone_call).
#define ENGINE_METHOD(name)                                                \
  if (!::engine_double::on_engine_thread(name)) return RPC_E_WRONG_THREAD; \
  if (::engine_double::is_gone(this)) return ::engine_double::gone_call(name)
HRESULT gone_call(const char* method);

// Runs `task` later from the engine thread's message loop, never inside the
// caller's call and never inside another delivery (a nested message loop run
// by a handler gets it only after that handler returned).
void post(std::function<void()> task, unsigned delay_ms = 0);
// The top-level window of the program's view, for scripted user actions.
void set_host_window(HWND window);
HWND host_window();

// ---- objects -------------------------------------------------------------
// Reference counting of the double's objects counts only the program's
// references: the double keeps every object alive until the process ends and
// then reports each one the program did not release.
class Tracked {
 public:
  explicit Tracked(const char* kind);
  virtual ~Tracked() = default;
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ULONG add_ref();
  ULONG release();
  const char* kind() const { return kind_; }
  LONG refs() const { return refs_; }
  std::string label;  // for the leak report, e.g. a frame's name
  bool gone = false;  // its browser process exited

 private:
  const char* kind_;
  LONG refs_ = 0;
};
void report_leaks();
template <class T>
bool is_gone(const T* object) {
  if constexpr (std::is_base_of_v<Tracked, T>) {
    return object->gone;
  } else {
    return false;
  }
}
struct IidName {
  const IID* iid;
  const char* name;
};
extern const IidName kIidNames[];  // generated from the SDK header
std::string iid_name(REFIID iid);

// A COM object of the double: one generated stub chain plus the counting.
template <class Stub>
class Com : public Stub, public Tracked {
 public:
  explicit Com(const char* kind) : Tracked(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool match = IsEqualIID(iid, IID_IUnknown);
    for (const IID* known : Stub::kIids) match = match || IsEqualIID(iid, *known);
    if (!match) {
      Line("query_interface_refused").str("object", kind()).str("iid", iid_name(iid));
      return E_NOINTERFACE;
    }
    *out = static_cast<Stub*>(this);
    add_ref();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

// Gives a value to the program through an out parameter.
template <class T>
HRESULT put(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// Hands an object to the program through an out parameter (one reference).
template <class T, class I>
HRESULT hand_out(T* object, I** out) {
  if (out == nullptr) return E_POINTER;
  object->add_ref();
  *out = object;
  return S_OK;
}

// A reference the double holds on one of the program's objects (a handler).
template <class I>
class Held {
 public:
  Held() = default;
  explicit Held(I* p) : p_(p) { if (p_) p_->AddRef(); }
  Held(const Held& o) : Held(o.p_) {}
  Held& operator=(const Held& o) {
    if (this != &o) { reset(); p_ = o.p_; if (p_) p_->AddRef(); }
    return *this;
  }
  ~Held() { reset(); }
  void reset() { if (p_) { I* p = p_; p_ = nullptr; p->Release(); } }
  I* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

// The program's handlers of one event, by registration token.
template <class Handler>
class Event {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, const char* name) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++next_;
    handlers_.push_back({token->value, Held<Handler>(handler)});
    Line("subscribe").str("event", name);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token, const char* name) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == token.value) {
        handlers_.erase(it);
        Line("unsubscribe").str("event", name);
        return S_OK;
      }
    }
    return S_OK;
  }
  bool empty() const { return handlers_.empty(); }
  void clear() { handlers_.clear(); }
  // Invokes every handler; a copy, since a handler may unsubscribe.
  template <class... A>
  void fire(A... args) {
    auto copy = handlers_;
    for (auto& h : copy) h.second.get()->Invoke(args...);
  }

 private:
  std::vector<std::pair<INT64, Held<Handler>>> handlers_;
  INT64 next_ = 0;
};

}  // namespace engine_double
