/*
 * Shows permission prompts one at a time in a hidden bar above a child widget, with Allow and
 * Block buttons. ask appends to queue_ and shows the front if it is alone; a click calls answer,
 * which pops the front, hides the bar, runs its done and shows the next. dismiss_all and the
 * destructor end every queued prompt with nullopt. The bar's widgets are weak pointers that read
 * null once the window destroys them, so show_front then shows nothing.
 */
#include "platform/linux/permissions/permission_prompt_gtk.hpp"

#include <utility>

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

PermissionPromptGtk::PermissionPromptGtk(std::string label) : label_(std::move(label)) {}

// The weak pointers are removed so that GTK does not null members of a freed prompt when the
// window later destroys the widgets.
PermissionPromptGtk::~PermissionPromptGtk() {
  buttons_.clear();
  for (GtkWidget** w : {&bar_, &message_, &allow_, &block_}) {
    if (*w == nullptr) continue;
    g_object_remove_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  }
  // The queue is swapped out before any done runs, so a callback that calls ask or dismiss_all
  // works on an empty queue_ rather than the deque being walked.
  std::deque<Pending> open;
  open.swap(queue_);
  for (auto& p : open) p.done(std::nullopt);
}

GtkWidget* PermissionPromptGtk::wrap(GtkWidget* child) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "info");
  message_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(message_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message_), 0.0F);
  gtk_widget_set_hexpand(message_, TRUE);
  allow_ = gtk_button_new_with_label("");
  block_ = gtk_button_new_with_label("");
  gtk_box_pack_start(GTK_BOX(bar_), message_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), block_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), allow_, FALSE, FALSE, 0);
  buttons_.emplace_back(allow_, "clicked", G_CALLBACK(&PermissionPromptGtk::on_allow), this);
  buttons_.emplace_back(block_, "clicked", G_CALLBACK(&PermissionPromptGtk::on_block), this);
  buttons_.emplace_back(allow_, "size-allocate", G_CALLBACK(&PermissionPromptGtk::on_allocated), this);
  // Showing the children first and then setting no-show-all lets a later show_all on the window
  // leave the bar hidden, while show_front still brings it up with its contents.
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  // The window destroys these; the prompt may outlive them for a moment.
  for (GtkWidget** w : {&bar_, &message_, &allow_, &block_}) {
    g_object_add_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  }
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
  gtk_widget_show(box);
  return box;
}

void PermissionPromptGtk::ask(shell::PromptText text, std::string what, Done done) {
  queue_.push_back(Pending{std::move(text), std::move(what), std::move(done)});
  // A size of one means nothing else was showing; otherwise the prompt waits until answer pops
  // those ahead of it.
  if (queue_.size() == 1) show_front();
}

void PermissionPromptGtk::dismiss_all() {
  std::deque<Pending> open;
  open.swap(queue_);
  if (bar_ != nullptr) gtk_widget_hide(bar_);
  for (auto& p : open) {
    trace::permission_dismissed(label_, p.what);
    p.done(std::nullopt);
  }
}

void PermissionPromptGtk::show_front() {
  // With no prompt, before wrap, or after the window destroyed the widgets, nothing is shown and
  // the queue stays as it is.
  if (queue_.empty() || bar_ == nullptr || message_ == nullptr || allow_ == nullptr || block_ == nullptr) return;
  const Pending& p = queue_.front();
  gtk_label_set_text(GTK_LABEL(message_), p.text.message.c_str());
  gtk_button_set_label(GTK_BUTTON(allow_), p.text.allow.c_str());
  gtk_button_set_label(GTK_BUTTON(block_), p.text.block.c_str());
  placed_traced_ = false;
  gtk_widget_show(bar_);
  trace::permission_prompt(label_, p.what);
}

void PermissionPromptGtk::answer(std::optional<shell::PermissionAnswer> a) {
  if (queue_.empty()) return;
  // The answered prompt leaves the queue before its done runs, so done may queue new prompts; the
  // next front is shown afterwards.
  Pending p = std::move(queue_.front());
  queue_.pop_front();
  if (bar_ != nullptr) gtk_widget_hide(bar_);
  p.done(a);
  show_front();
}

void PermissionPromptGtk::on_allow(GtkButton*, gpointer self) {
  static_cast<PermissionPromptGtk*>(self)->answer(shell::PermissionAnswer::kAllow);
}

void PermissionPromptGtk::on_block(GtkButton*, gpointer self) {
  static_cast<PermissionPromptGtk*>(self)->answer(shell::PermissionAnswer::kBlock);
}

void PermissionPromptGtk::on_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<PermissionPromptGtk*>(data);
  if (!trace::listening() || self->placed_traced_ || self->queue_.empty()) return;
  if (!gtk_widget_get_mapped(self->allow_) || self->block_ == nullptr) return;
  // Showing the bar maps it at its old, empty layout first; the buttons
  // are where they will be clicked once the bar is laid out with them.
  GtkAllocation allow{};
  GtkAllocation block{};
  gtk_widget_get_allocation(self->allow_, &allow);
  gtk_widget_get_allocation(self->block_, &block);
  // Equal x means both buttons still sit at the bar's earlier layout, e.g. both at x 0; tracing
  // waits for a later allocation that places them apart.
  if (allow.x == block.x) return;
  self->placed_traced_ = true;
  trace::permission_buttons(self->label_, centre_on_screen(self->allow_), centre_on_screen(self->block_));
}

}  // namespace platform::linux_
