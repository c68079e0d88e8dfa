#!/usr/bin/python3
# A desktop notification service for the tests: owns
# org.freedesktop.Notifications on the session bus named by
# DBUS_SESSION_BUS_ADDRESS and appends every call it gets to a log, one JSON
# object a line. Arguments: the log path, then any of "markup" (claims that
# it renders body markup), "click" (a moment after each notice: a click on
# another program's notice, another action of this one, then the user's
# click on it and its closing), "close" (the user dismisses each notice) and
# "impostor" (a moment after each notice another connection on the bus sends
# a click on it, then the service itself reports it closed) and "hang" (Notify
# and GetCapabilities are never answered, as by a service that hangs).
# Prints "ready" once it owns the name.
import json
import os
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"
log_path = sys.argv[1]
modes = set(sys.argv[2:])
markup = "markup" in modes


def log(record):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 1

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("answer", "fail"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, answer, fail):
        log({"call": "Notify", "app": str(app), "replaces": int(replaces), "icon": str(icon),
             "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
             "timeout": int(timeout)})
        self.next_id += 1
        notice = self.next_id - 1
        if "click" in modes:
            GLib.timeout_add(50, self.click, notice)
        if "close" in modes:
            GLib.timeout_add(50, self.dismiss, notice)
        if "impostor" in modes:
            GLib.timeout_add(50, self.impersonated, notice)
        if "hang" not in modes:
            answer(notice)

    def impersonated(self, notice):
        impostor.ActionInvoked(notice, "default")
        impostor_bus.flush()
        GLib.timeout_add(200, self.dismiss, notice)
        return False

    def click(self, notice):
        self.ActionInvoked(notice + 100, "default")
        self.ActionInvoked(notice, "other")
        self.ActionInvoked(notice, "default")
        self.NotificationClosed(notice, 2)
        return False

    def dismiss(self, notice):
        self.NotificationClosed(notice, 2)
        return False

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notice, action):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notice, reason):
        pass

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as", async_callbacks=("answer", "fail"))
    def GetCapabilities(self, answer, fail):
        if "hang" not in modes:
            answer(["actions", "body", "body-markup"] if markup else ["actions", "body"])

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("vd-notify-stub", "Vantrel tests", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notice):
        log({"call": "CloseNotification", "id": int(notice)})


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.Notifications", bus, do_not_queue=True)
service = Service(bus)
if "impostor" in modes:
    # Same path and interface, but its own connection: not the name's owner.
    impostor_bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    impostor = Service(impostor_bus)
print("ready", flush=True)
GLib.MainLoop().run()
