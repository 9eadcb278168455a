"""A bus service for the bridge's tests (python3-dbus).

  bridge_peer.py ADDRESS NAME

Owns NAME on the bus at ADDRESS ("system" for DBUS_SYSTEM_BUS_ADDRESS),
prints "ready", then one JSON line per method call to it: {"path",
"interface", "member", "signature", "values", "no_reply"}. Members: "Echo"
answers its arguments with their own signature, "Nothing" answers nothing,
"Fail" answers the error "com.vantrel.test.Failed" ("it failed"); any other
member gets no answer at all.
"""

import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (list, dbus.Array)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


def main(address, name):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    if address == "system":
        address = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
    conn = dbus.bus.BusConnection(address)
    conn.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    def on_message(c, msg):
        if msg.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL or \
                msg.get_interface() == "org.freedesktop.DBus":
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        print(json.dumps({"path": msg.get_path() or "", "interface": msg.get_interface() or "",
                          "member": msg.get_member() or "",
                          "signature": str(msg.get_signature() or ""),
                          "values": [plain(v) for v in msg.get_args_list()],
                          "no_reply": bool(msg.get_no_reply())}), flush=True)
        member = msg.get_member()
        if member == "Echo":
            reply = dbus.lowlevel.MethodReturnMessage(msg)
            signature = msg.get_signature()
            if signature:
                reply.append(*msg.get_args_list(), signature=signature)
            c.send_message(reply)
        elif member == "Nothing":
            c.send_message(dbus.lowlevel.MethodReturnMessage(msg))
        elif member == "Fail":
            c.send_message(dbus.lowlevel.ErrorMessage(msg, "com.vantrel.test.Failed", "it failed"))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
