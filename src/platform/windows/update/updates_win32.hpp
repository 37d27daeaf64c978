// The updater's Windows side: the schedule on the main window's timer, the
// manifest and the installer fetched on a worker thread, the bar, and the
// silent install once the user chose "Restart to update" and the window has
// closed. What counts and when is the core's (update::Updater).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/windows/update/update_bar_win32.hpp"
#include "platform/windows/update/update_fetch_win32.hpp"
#include "update/updater.hpp"

namespace platform::windows {

class UpdatesWin32 {
 public:
  /// Runs a task on the main thread (the backend's post_to_main).
  using Post = std::function<void(std::function<void()>)>;

  /// The updater with the build's settings (or the test build's
  /// observer's); it stays idle in a build without a manifest address.
  explicit UpdatesWin32(Post post);
  ~UpdatesWin32();
  UpdatesWin32(const UpdatesWin32&) = delete;
  UpdatesWin32& operator=(const UpdatesWin32&) = delete;

  /// The main window exists: checks start on its timer, the bar goes in it.
  void attach(HWND main_window);
  /// The main window is being destroyed.
  void detach();
  /// After the event loop has ended: starts the installer when the user
  /// chose to restart, for the same kind of install as this one.
  void after_exit();

 private:
  friend LRESULT CALLBACK updates_subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  update::Updater::Time now() const;
  void schedule();
  void check();
  void manifest_fetched(const base::Expected<std::string, std::string>& bytes);
  void downloaded(const Download& download);
  void restart();
  void later();

  Post post_;
  update::Updater updater_;
  FetchOptions fetch_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  HWND window_ = nullptr;
  std::unique_ptr<UpdateBarWin32> bar_;
  std::wstring installer_;  ///< the checked download, while one is on offer
  // Replies from the worker thread come through post_; they find this
  // object only while it lives.
  std::shared_ptr<UpdatesWin32*> self_;
};

/// The installer's command line for an update of the install at
/// `program_folder`: silent, relaunching the program when done, per machine
/// when the machine's uninstall entry names that folder.
std::wstring update_command_line(const std::wstring& installer, bool per_machine);
/// Whether the program at `program_folder` is the machine-wide install.
bool installed_per_machine(const std::wstring& program_folder);

}  // namespace platform::windows
