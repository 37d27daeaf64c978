// Compat: raising a window that the user did not just interact with.
//
// gtk_window_present() stamps the activation request with the time of our
// own last input event. After a sign-in in the browser that time is old, so
// window managers with focus-stealing prevention (openbox, xfwm4, mutter)
// only flag the window as urgent instead of raising it. Stamping the request
// with the X server's current time makes it count as fresh, which is what a
// deliberate "bring to front" means here.
//
// Delete when the backend moves to a toolkit with an activation-token
// protocol (GTK 4 + xdg-activation) or stops running on X11.
#pragma once

#include <gtk/gtk.h>

namespace platform::linux_ {

/// Raises `window` and asks the window manager for keyboard focus.
void present_window(GtkWindow* window);

}  // namespace platform::linux_
