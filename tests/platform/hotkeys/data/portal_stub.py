#!/usr/bin/python3
# A desktop portal with global shortcuts for the tests: owns
# org.freedesktop.portal.Desktop on the session bus named by
# DBUS_SESSION_BUS_ADDRESS, answers CreateSession and BindShortcuts through
# Request objects as the portal does, and appends every call it gets to a
# log, one JSON object a line. Arguments: the log path, then any of
# "no-shortcuts" (a portal without a back end for global shortcuts: the
# interface is missing), "cancel" (the user cancels the binding question),
# "refuse-session" (CreateSession fails) and "decline=<trigger>" (the user
# leaves out the shortcut with that preferred trigger).
# The test drives it through org.vantrel.test.PortalStub: Press(id, pressed)
# emits Activated or Deactivated for the newest session (closed or not), PressIn(session,
# id) an Activated for another session, EndSession() the session's Closed.
# Prints "ready" once it owns the name.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
TEST = "org.vantrel.test.PortalStub"

log_path = sys.argv[1]
modes = set(sys.argv[2:])
declined = {m.split("=", 1)[1] for m in modes if m.startswith("decline=")}


def log(record):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


def caller_path(kind, sender, token):
    return "%s/%s/%s/%s" % (PATH, kind, sender[1:].replace(".", "_"), token)


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    def answer_later(self, response, results):
        def send():
            self.Response(response, results)
            self.remove_from_connection()
            return False
        GLib.timeout_add(20, send)


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        log({"call": "Close", "session": self.path})
        self.end()

    def end(self):
        """The session's path is free again, as the portal frees it."""
        if self in portal.sessions:
            portal.sessions.remove(self)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.sessions = []
        self.newest = "/"

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version" and "no-shortcuts" not in modes:
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("No such interface", name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        log({"call": "CreateSession", "options": {str(k): str(v) for k, v in options.items()}})
        request = Request(self.bus, caller_path("request", sender, str(options["handle_token"])))
        if "refuse-session" in modes:
            request.answer_later(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
            return request._object_path
        path = caller_path("session", sender, str(options["session_handle_token"]))
        if any(open_session.path == path for open_session in self.sessions):
            raise dbus.exceptions.DBusException("The session is open already", name="org.freedesktop.DBus.Error.Failed")
        session = Session(self.bus, path)
        self.sessions.append(session)
        self.newest = path
        request.answer_later(dbus.UInt32(0), dbus.Dictionary({"session_handle": session.path}, signature="sv"))
        return request._object_path

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        asked = [[str(i), {str(k): str(v) for k, v in p.items()}] for i, p in shortcuts]
        log({"call": "BindShortcuts", "session": str(session), "shortcuts": asked, "parent": str(parent)})
        request = Request(self.bus, caller_path("request", sender, str(options["handle_token"])))
        if "cancel" in modes:
            request.answer_later(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            return request._object_path
        bound = dbus.Array([], signature="(sa{sv})")
        for shortcut_id, properties in asked:
            if properties.get("preferred_trigger") in declined:
                continue
            bound.append(dbus.Struct((shortcut_id, dbus.Dictionary(
                {"description": properties.get("description", ""),
                 "trigger_description": properties.get("preferred_trigger", "")}, signature="sv"))))
        request.answer_later(dbus.UInt32(0), dbus.Dictionary({"shortcuts": bound}, signature="sv"))
        return request._object_path

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST, in_signature="sb", out_signature="")
    def Press(self, shortcut_id, pressed):
        session = dbus.ObjectPath(self.newest)
        empty = dbus.Dictionary({}, signature="sv")
        if pressed:
            self.Activated(session, shortcut_id, dbus.UInt64(1000), empty)
        else:
            self.Deactivated(session, shortcut_id, dbus.UInt64(1100), empty)

    @dbus.service.method(TEST, in_signature="os", out_signature="")
    def PressIn(self, session, shortcut_id):
        self.Activated(session, shortcut_id, dbus.UInt64(1000), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(TEST, in_signature="", out_signature="")
    def EndSession(self):
        session = self.sessions[-1]
        session.Closed(dbus.Dictionary({}, signature="sv"))
        session.end()


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
portal = Portal(bus)
print("ready", flush=True)
GLib.MainLoop().run()
