#!/usr/bin/python3
"""A notification area for the tray tests: a StatusNotifierWatcher with its
host on the session bus (a private one that the test starts). It prints a
line for each item that registers, its id, title and menu labels, and for
each item that leaves the bus; it reads commands from standard input:
"activate" calls the item's Activate, "click <label>" sends the menu item
of that label a click."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


INTROSPECTION = f"""<node>
 <interface name="{WATCHER}">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
 <interface name="{PROPS}">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
   <arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
 </interface>
</node>"""


def say(*words):
    print(*words, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []  # (bus name, object path)
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(f"{name}{path}")
        GLib.idle_add(self.describe, name, path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems":
                dbus.Array([f"{n}{p}" for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    # Qt reads the properties through an interface it builds from the
    # introspection data, which dbus-python leaves without properties.
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def owner_changed(self, name, old, new):
        if new == "" and any(n == name or old == n for n, _ in self.items):
            say("gone", name)
            self.items = [(n, p) for n, p in self.items if n != name and n != old]

    def item(self):
        name, path = self.items[-1]
        return self.bus.get_object(name, path)

    def menu(self):
        item = self.item()
        path = item.Get(ITEM, "Menu", dbus_interface=PROPS)
        return self.bus.get_object(self.items[-1][0], path)

    def labels(self):
        _, layout = self.menu().GetLayout(0, -1, dbus.Array([], signature="s"),
                                          dbus_interface=MENU)
        found = []
        for child in layout[2]:
            ident, props, _ = child
            if props.get("type", "") == "separator":
                continue
            found.append((int(ident), str(props.get("label", ""))))
        return found

    def describe(self, name, path):
        item = self.bus.get_object(name, path)
        say("item", f"{name}{path}")
        say("id", item.Get(ITEM, "Id", dbus_interface=PROPS))
        say("title", item.Get(ITEM, "Title", dbus_interface=PROPS))
        say("status", item.Get(ITEM, "Status", dbus_interface=PROPS))
        say("tooltip", item.Get(ITEM, "ToolTip", dbus_interface=PROPS)[2])
        for _, label in self.labels():
            say("menu", label)
        return False

    def command(self, line):
        words = line.split(" ", 1)
        if words[0] == "activate":
            self.item().Activate(0, 0, dbus_interface=ITEM)
            say("activated")
        elif words[0] == "click":
            for ident, label in self.labels():
                if label == words[1]:
                    self.menu().Event(ident, "clicked", dbus.Int32(0, variant_level=1),
                                      dbus.UInt32(0), dbus_interface=MENU)
                    say("clicked", label)
                    return
            say("no menu item", words[1])


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    bus.request_name(WATCHER)
    loop = GLib.MainLoop()

    def read(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            watcher.command(line.strip())
        except dbus.DBusException as error:
            say("error", error.get_dbus_name())
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, read)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
