#!/usr/bin/python3
"""An outside client of the network daemon on a bus given by its address.

  call ADDRESS Get|Set REQUEST   prints the answer text on one line
  watch ADDRESS COUNT            prints "ready", then "<signal> <value>" for
                                 each of COUNT signals (15 s at most)
"""

import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "com.vantrel.networkingV2"
PATH = "/com/vantrel/networkingV2"


def connect(address):
    bus = dbus.bus.BusConnection(address)
    return bus


def call(address, method, request):
    bus = connect(address)
    deadline = time.monotonic() + 15
    while not bus.name_has_owner(NAME):
        if time.monotonic() > deadline:
            print("<no daemon>")
            return 1
        time.sleep(0.02)
    proxy = bus.get_object(NAME, PATH)
    answer = proxy.get_dbus_method(method, NAME)(request)
    print(str(answer), flush=True)
    return 0


def watch(address, count):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = connect(address)
    loop = GLib.MainLoop()
    left = [count]

    def handler(*args, **kwargs):
        print(kwargs["member"], " ".join(str(a) for a in args), flush=True)
        left[0] -= 1
        if left[0] <= 0:
            loop.quit()

    bus.add_signal_receiver(handler, dbus_interface=NAME, path=PATH, member_keyword="member")
    # The match is in place once a round trip to the bus has completed.
    bus.get_unique_name()
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId", "", ())
    print("ready", flush=True)
    GLib.timeout_add_seconds(15, loop.quit)
    loop.run()
    return 0


def main():
    if sys.argv[1] == "call":
        return call(sys.argv[2], sys.argv[3], sys.argv[4])
    if sys.argv[1] == "watch":
        return watch(sys.argv[2], int(sys.argv[3]))
    return 2


if __name__ == "__main__":
    sys.exit(main())
