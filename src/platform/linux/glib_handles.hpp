// Owning handles for GLib and GObject values, so no exit path has to free
// by hand.
#pragma once

#include <glib-object.h>

#include <memory>

namespace platform::linux_ {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
/// Owns one reference to a GObject.
template <class T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
/// Owns one reference to a GBytes.
using GBytesHandle = std::unique_ptr<GBytes, GBytesUnref>;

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
