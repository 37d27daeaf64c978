// Owning handles for GLib and GObject values, so no exit path has to free
// by hand: RefHandle for everything reference-counted (GObjects, GBytes and
// WebKit's boxed types, handles_webkit.hpp), unique_ptr with GLib's free
// function for what has a single owner.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::linux_ {

/// Owns one reference to a reference-counted value: `Ref` takes one more,
/// `Unref` gives one back. Construction from a pointer (or adopt()) takes
/// over a reference the caller already holds, as GLib's "transfer full"
/// results hand out; ref() takes a new one, for "transfer none" pointers
/// that must be kept. Copies take their own reference.
template <class T, auto Ref, auto Unref>
class RefHandle {
 public:
  RefHandle() = default;
  explicit RefHandle(T* adopted) noexcept : p_(adopted) {}
  static RefHandle adopt(T* adopted) noexcept { return RefHandle(adopted); }
  static RefHandle ref(T* borrowed) {
    if (borrowed != nullptr) Ref(borrowed);
    return RefHandle(borrowed);
  }
  RefHandle(const RefHandle& other) : p_(other.p_) {
    if (p_ != nullptr) Ref(p_);
  }
  RefHandle(RefHandle&& other) noexcept : p_(other.release()) {}
  RefHandle& operator=(RefHandle other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~RefHandle() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  /// Hands the reference to the caller.
  T* release() noexcept { return std::exchange(p_, nullptr); }
  /// Gives back the reference held, then adopts `adopted`.
  void reset(T* adopted = nullptr) noexcept {
    if (T* old = std::exchange(p_, adopted); old != nullptr) Unref(old);
  }

 private:
  T* p_ = nullptr;
};

template <class T>
void gobject_ref(T* object) {
  g_object_ref(object);
}
template <class T>
void gobject_unref(T* object) {
  g_object_unref(object);
}
/// Owns one reference to a GObject.
template <class T>
using GObjectHandle = RefHandle<T, &gobject_ref<T>, &gobject_unref<T>>;

/// Owns one reference to a GBytes.
using GBytesHandle = RefHandle<GBytes, &g_bytes_ref, &g_bytes_unref>;

/// Owns one reference to a GVariant (not a floating one: sink it first).
using GVariantHandle = RefHandle<GVariant, &g_variant_ref, &g_variant_unref>;

struct GListFree {
  void operator()(GList* list) const { g_list_free(list); }
};
/// Owns the cells of a GList whose items it borrows.
using GListHandle = std::unique_ptr<GList, GListFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
/// Owns memory from g_malloc (gchar* results and the like).
using GCharHandle = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
/// Owns a GError.
using GErrorHandle = std::unique_ptr<GError, GErrorFree>;

/// For the GError** out-parameter of GLib calls:
///   GErrorOut error; if (!g_file_make_directory(f, nullptr, error)) ... error->message
class GErrorOut {
 public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() {
    if (error_) g_error_free(error_);
  }
  operator GError**() { return &error_; }  // NOLINT: the point is to pass it as GError**
  GError* operator->() const { return error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

}  // namespace platform::linux_
