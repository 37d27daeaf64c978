// One owning type for Win32 handles that the program creates and must
// close: the handle and its close function, closed exactly once when the
// owner goes. (COM interfaces have ComPtr, com.hpp.)
#pragma once

#include <windows.h>

#include <utility>

namespace platform::windows {

template <class H, auto Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H handle) noexcept : h_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  H get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != nullptr; }
  /// For creation functions that return the handle through a pointer.
  H* put() noexcept {
    reset();
    return &h_;
  }
  H release() noexcept { return std::exchange(h_, nullptr); }
  void reset(H handle = nullptr) noexcept {
    if (H old = std::exchange(h_, handle); old != nullptr) Close(old);
  }

 private:
  H h_ = nullptr;
};

/// A window the program destroys itself (top-level windows are the
/// toolkit's once shown: they end through WM_DESTROY).
using WindowHandle = UniqueHandle<HWND, &DestroyWindow>;
using IconHandle = UniqueHandle<HICON, &DestroyIcon>;
/// A kernel handle (a file); CreateFile's INVALID_HANDLE_VALUE is not
/// kept: see file_handle().
using KernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
/// Memory the system allocated for the caller with LocalAlloc.
using LocalMemory = UniqueHandle<HLOCAL, &LocalFree>;

inline KernelHandle file_handle(HANDLE created) {
  return KernelHandle(created == INVALID_HANDLE_VALUE ? nullptr : created);
}

}  // namespace platform::windows
