"""A desktop notification server of the test's own on the session bus
(org.freedesktop.Notifications): prints one JSON line per notification it
is asked to show, and on a line "click ID" on its standard input emits the
default action for that notification, as a user's click on it would.

Runs under the system's Python, which has the D-Bus and GLib bindings.
"""

import json
import sys
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "harumona", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = int(replaces) or self.next_id
        self.next_id = max(self.next_id, nid + 1)
        print(json.dumps({"id": nid, "app": str(app), "summary": str(summary), "body": str(body),
                          "actions": [str(a) for a in actions]}), flush=True)
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus)
    _name = dbus.service.BusName(NAME, bus)  # noqa: F841 (held for the run)
    loop = GLib.MainLoop()

    def commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "click":
                GLib.idle_add(lambda nid=int(words[1]): server.ActionInvoked(dbus.UInt32(nid), "default") and False)
        GLib.idle_add(loop.quit)

    threading.Thread(target=commands, daemon=True).start()
    print(json.dumps({"ready": True}), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
