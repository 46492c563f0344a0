#!/usr/bin/python3
"""A stand-in for systemd-resolved on a private bus, for tests.

Usage: fake_resolved.py <bus address> <state file> <links>
<links>: JSON {"<ifindex>": {"dns": bool, "default_route": bool}} of the links it knows at start.
After every call it rewrites <state file> (by rename) as JSON:
  {"calls": [[method, args...], ...], "links": {"<ifindex>": {...settings...}}}
Prints "ready" once it owns its name.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.resolve1"
MANAGER = "org.freedesktop.resolve1.Manager"
LINK = "org.freedesktop.resolve1.Link"
PATH = "/org/freedesktop/resolve1"


class NoSuchLink(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.resolve1.NoSuchLink"


def link_path(ifindex):
    return PATH + "/link/l" + str(ifindex)


class Resolved(dbus.service.Object):
    def __init__(self, conn, state_path, links):
        super().__init__(conn, PATH)
        self.conn = conn
        self.state_path = state_path
        self.links = links
        self.calls = []
        self.exported = {}
        self.save()

    def save(self):
        temp = self.state_path + ".new"
        with open(temp, "w") as f:
            json.dump({"calls": self.calls, "links": self.links}, f)
        os.rename(temp, self.state_path)

    def link(self, ifindex):
        return self.links.setdefault(str(int(ifindex)), {"dns": False, "default_route": True})

    def record(self, *call):
        self.calls.append(list(call))
        self.save()

    @dbus.service.method(MANAGER, in_signature="ia(iay)")
    def SetLinkDNS(self, ifindex, addresses):
        servers = [".".join(str(int(b)) for b in a) for family, a in addresses]
        link = self.link(ifindex)
        link["dns"] = bool(servers)
        link["servers"] = servers
        self.record("SetLinkDNS", int(ifindex), servers)

    @dbus.service.method(MANAGER, in_signature="ia(sb)")
    def SetLinkDomains(self, ifindex, domains):
        self.link(ifindex)["domains"] = [[str(d), bool(r)] for d, r in domains]
        self.record("SetLinkDomains", int(ifindex), self.link(ifindex)["domains"])

    @dbus.service.method(MANAGER, in_signature="ib")
    def SetLinkDefaultRoute(self, ifindex, enable):
        self.link(ifindex)["default_route"] = bool(enable)
        self.record("SetLinkDefaultRoute", int(ifindex), bool(enable))

    @dbus.service.method(MANAGER, in_signature="i")
    def RevertLink(self, ifindex):
        self.links.pop(str(int(ifindex)), None)
        self.record("RevertLink", int(ifindex))

    @dbus.service.method(MANAGER, in_signature="i", out_signature="o")
    def GetLink(self, ifindex):
        if str(int(ifindex)) not in self.links:
            raise NoSuchLink("Link %d not known" % ifindex)
        path = link_path(int(ifindex))
        if path not in self.exported:
            self.exported[path] = Link(self.conn, path, self, str(int(ifindex)))
        return path

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != MANAGER or name != "DNS":
            raise dbus.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        servers = [(0, 2, dbus.Array([9, 9, 9, 9], signature="y"))]  # a global one
        for ifindex, link in sorted(self.links.items()):
            if link.get("dns"):
                for _ in range(2):  # two servers each, as links often have
                    servers.append((int(ifindex), 2, dbus.Array([192, 168, 1, 1], signature="y")))
        return dbus.Array(servers, signature="(iiay)", variant_level=1)


class Link(dbus.service.Object):
    def __init__(self, conn, path, resolved, key):
        super().__init__(conn, path)
        self.resolved = resolved
        self.key = key

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != LINK or name != "DefaultRoute":
            raise dbus.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        link = self.resolved.links.get(self.key, {})
        return dbus.Boolean(link.get("default_route", True), variant_level=1)


def main():
    address, state_path, links = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)
    service = Resolved(conn, state_path, links)
    name = dbus.service.BusName(NAME, conn)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
