// The bar at the top of a window that asks the user about one permission
// request at a time: what the page's origin asks for, Allow and Block.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "shell/policy/permissions.hpp"

namespace platform::linux_ {

class PermissionPromptGtk {
 public:
  /// The user's answer, or nullopt when the prompt went unanswered (the
  /// page left, the window closed).
  using Done = std::function<void(std::optional<shell::PermissionAnswer>)>;

  explicit PermissionPromptGtk(std::string label);
  ~PermissionPromptGtk();  // unanswered prompts end as nullopt
  PermissionPromptGtk(const PermissionPromptGtk&) = delete;
  PermissionPromptGtk& operator=(const PermissionPromptGtk&) = delete;

  /// `child` below the bar; the window holds the returned widget instead.
  GtkWidget* wrap(GtkWidget* child);

  /// Queues a prompt; shown at once when no other is open. `what` names the
  /// request in the test trace.
  void ask(shell::PromptText text, std::string what, Done done);
  /// Ends every open prompt unanswered.
  void dismiss_all();

 private:
  struct Pending {
    shell::PromptText text;
    std::string what;
    Done done;
  };
  void show_front();
  void answer(std::optional<shell::PermissionAnswer> a);
  static void on_allow(GtkButton*, gpointer self);
  static void on_block(GtkButton*, gpointer self);
  static void on_allocated(GtkWidget*, GdkRectangle*, gpointer self);

  std::string label_;
  std::deque<Pending> queue_;
  GtkWidget* bar_ = nullptr;  // owned by the window once wrapped
  GtkWidget* message_ = nullptr;
  GtkWidget* allow_ = nullptr;
  GtkWidget* block_ = nullptr;
  bool placed_traced_ = false;
};

}  // namespace platform::linux_
