"""A drag source of another X client, as a file manager offers files:
`text/uri-list` with the file: URIs given, and GNOME's own
`x-special/gnome-copied-files`. Prints "ready <window id>" once shown and
"end" after each drag. Run with the system's Python (python3-gi).

    drag_source.py X Y URI...
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST, GNOME_LIST = 0, 1


def main():
    x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window(title="drag-source")
    window.set_default_size(140, 90)
    window.set_keep_above(True)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST),
               Gtk.TargetEntry.new("x-special/gnome-copied-files", 0, GNOME_LIST)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

    def data_get(widget, context, data, info, time):
        if info == URI_LIST:
            data.set_uris(uris)
        else:
            data.set(data.get_target(), 8, ("copy\n" + "\n".join(uris)).encode())

    box.connect("drag-data-get", data_get)
    box.connect("drag-end", lambda *a: print("end", flush=True))
    window.connect("map-event", lambda *a: print("ready", window.get_window().get_xid(), flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
