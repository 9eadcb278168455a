"""A stand-in of the network configuration daemon on a test bus (python3-dbus).

  networking_standin.py ADDRESS IPV4 EUI64

Owns "com.vantrel.networkingV2", answers Get with the requested ones of
"[IPv4/Actual]Address", "[NIC/eth0]EUI64", "[RTSP]Port" (554) and the other
protocol settings (with "success" true), takes Set of any of them, prints
"ready", and for every line "address A" read from standard input takes A as
its address and emits "IPv4AddressChange" with it, then prints "emitted"; a
line "rtsp-port P" makes P (a JSON value) the RTSP port and prints "set".
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "com.vantrel.networkingV2"


class Networking(dbus.service.Object):
    def __init__(self, conn, address, eui64):
        super().__init__(conn, "/com/vantrel/networkingV2")
        self.values = {"[IPv4/Actual]Address": address, "[NIC/eth0]EUI64": eui64,
                       "[RTSP]Port": 554, "[RTSP]Enabled": True,
                       "[Webserver/HTTP]Enabled": True, "[Webserver/HTTP]Port": 80,
                       "[Webserver/HTTPS]Enabled": False, "[Webserver/HTTPS]Port": 443}

    @dbus.service.method(IFACE, in_signature="s", out_signature="s")
    def Get(self, request):
        keys = json.loads(request).get("settings", [])
        answer = {k: self.values[k] for k in keys if k in self.values}
        answer.update({"success": True, "errors": []})
        return json.dumps(answer)

    @dbus.service.method(IFACE, in_signature="s", out_signature="s")
    def Set(self, request):
        changes = json.loads(request)
        unknown = [k for k in changes if k not in self.values]
        if unknown:
            return json.dumps({"success": False,
                               "errors": [{"key": unknown[0], "code": 7, "msg": "unknown"}]})
        self.values.update(changes)
        return json.dumps({"success": True, "errors": []})

    @dbus.service.signal(IFACE, signature="s")
    def IPv4AddressChange(self, address):
        pass


def main(argv):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(argv[1])
    name = dbus.service.BusName(IFACE, conn)
    networking = Networking(conn, argv[2], argv[3])
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "address":
            networking.values["[IPv4/Actual]Address"] = words[1]
            networking.IPv4AddressChange(words[1])
            conn.flush()
            print("emitted", flush=True)
        elif len(words) == 2 and words[0] == "rtsp-port":
            networking.values["[RTSP]Port"] = json.loads(words[1])
            print("set", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main(sys.argv)
