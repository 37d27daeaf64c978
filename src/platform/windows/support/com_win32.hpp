// Plain COM helpers for the web view: an owning interface pointer, one
// reference-counting base for the objects this program hands to the engine,
// and event/completion handlers made from lambdas.
//
// Written out by hand because mingw has neither WRL nor working
// __uuidof/IID_PPV_ARGS for the WebView2 interfaces: the IID of each
// interface used is named once, in iid_of (webview2_sdk_win32.hpp).
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform::windows {

/// The IID of interface I; specialised for every interface the program uses.
template <class I>
const IID& iid_of();

template <>
inline const IID& iid_of<IUnknown>() {
  return IID_IUnknown;
}

/// Owns one reference to a COM interface.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  /// Takes an additional reference on `p`.
  explicit ComPtr(I* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  /// Wraps a pointer that already carries a reference (a creation result).
  static ComPtr adopt(I* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  /// Releases the held reference and returns the slot for an out-parameter.
  I** put() {
    reset();
    return &p_;
  }

  void reset() {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }

  /// QueryInterface for J; empty when the object does not implement it.
  template <class J>
  ComPtr<J> query() const {
    ComPtr<J> out;
    if (p_ != nullptr) p_->QueryInterface(iid_of<J>(), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  I* p_ = nullptr;
};

/// IUnknown for an object implementing the interfaces Is (each derived from
/// IUnknown). Starts with one reference, owned by whoever made it.
template <class... Is>
class ComObject : public Is... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((IsEqualIID(iid, iid_of<Is>()) ? (*out = static_cast<Is*>(this), true) : false) || ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  template <class F, class...>
  struct Head {
    using type = F;
  };
  using First = typename Head<Is...>::type;
  std::atomic<ULONG> references_{1};
};

namespace detail {

template <class I, class Method>
class Handler;

// Every WebView2 handler interface has one method, Invoke; its parameters
// are read off the method's type.
template <class I, class C, class... Args>
class Handler<I, HRESULT (STDMETHODCALLTYPE C::*)(Args...)> final : public ComObject<I> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  std::function<HRESULT(Args...)> fn_;
};

}  // namespace detail

/// A handler object for interface I (an event or completion handler) that
/// calls `fn` with Invoke's arguments.
template <class I, class F>
ComPtr<I> make_handler(F&& fn) {
  using H = detail::Handler<I, decltype(&I::Invoke)>;
  return ComPtr<I>::adopt(new H(std::forward<F>(fn)));
}

/// What an engine call that completes later (from the message loop) gave.
/// Shared with its handler: the loop may be left before the engine answers.
template <class R>
struct Completion {
  bool done = false;
  HRESULT result = E_FAIL;
  ComPtr<R> value;
};

/// A completion handler of interface I that records into `completion`.
template <class I, class R>
ComPtr<I> completion_handler(const std::shared_ptr<Completion<R>>& completion) {
  return make_handler<I>([completion](HRESULT hr, R* value) -> HRESULT {
    completion->result = hr;
    completion->value = ComPtr<R>(value);
    completion->done = true;
    return S_OK;
  });
}

/// Text the engine returned in CoTaskMem, freed after the copy.
std::wstring take_co_string(LPWSTR text);

/// `text` as a fresh CoTaskMem copy, as getters of COM strings return it.
LPWSTR co_string(const wchar_t* text);

}  // namespace platform::windows
