"""A native Wayland window of the test's own: GTK 3 on the compositor named
by WAYLAND_DISPLAY, with the application id and title given.

    wayland_client.py APP_ID TITLE

Each line read on stdin becomes the window's new title; the end of stdin
closes it. Prints "mapped" once the window is shown.
"""

import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    app_id, title = sys.argv[1], sys.argv[2]
    # GTK gives the program's name to the compositor as the toplevel's app id.
    GLib.set_prgname(app_id)
    Gtk.init([])
    window = Gtk.Window(title=title)
    window.set_default_size(320, 200)
    window.connect("map-event", lambda *_: print("mapped", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def read_titles():
        for line in sys.stdin:
            GLib.idle_add(window.set_title, line.rstrip("\n"))
        GLib.idle_add(Gtk.main_quit)

    threading.Thread(target=read_titles, daemon=True).start()
    Gtk.main()


if __name__ == "__main__":
    main()
