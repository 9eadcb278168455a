"""Outside peers of the function-binding tests, with python3-dbus.

  answer ADDRESS NAME SIGNAL
      Owns NAME (an interface name too) and prints "ready"; answers the first
      method call with one string "answer", after sending the signal NAME.SIGNAL
      with one string "during" on /elsewhere. Then ends.
  call ADDRESS DEST PATH IFACE MEMBER SIG ARGS_JSON
      One blocking call, without an interface field when IFACE is empty;
      prints {"signature", "values"} or {"error", "message"}.
  monitor ADDRESS
      Becomes a monitor of the bus for AddMatch calls, prints "ready", then
      one JSON line per call ({"sender", "rule"}) until stopped (at most 60 s).
  watch ADDRESS RULES_JSON
      Becomes a monitor of the bus for the match rules given, prints "ready",
      then one JSON line per message ({"type", "member", "signature",
      "no_reply", "serial", "reply_serial"}) until stopped (at most 60 s).
"""

import json
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib


def watch(address, rules):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)
    kinds = {dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL: "method_call",
             dbus.lowlevel.MESSAGE_TYPE_METHOD_RETURN: "method_return",
             dbus.lowlevel.MESSAGE_TYPE_ERROR: "error",
             dbus.lowlevel.MESSAGE_TYPE_SIGNAL: "signal"}

    def on_message(c, msg):
        if msg.get_member() == "NameAcquired" or msg.get_member() == "NameLost":
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        print(json.dumps({"type": kinds.get(msg.get_type(), "other"),
                          "member": msg.get_member() or "",
                          "signature": str(msg.get_signature() or ""),
                          "no_reply": bool(msg.get_no_reply()),
                          "serial": msg.get_serial(),
                          "reply_serial": msg.get_reply_serial()}), flush=True)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    conn.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu",
                       (json.loads(rules), dbus.UInt32(0)))
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()


def answer(address, name, signal):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)
    conn.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    loop = GLib.MainLoop()

    def on_message(c, msg):
        if msg.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        sig = dbus.lowlevel.SignalMessage("/elsewhere", name, signal)
        sig.append("during", signature="s")
        c.send_message(sig)
        reply = dbus.lowlevel.MethodReturnMessage(msg)
        reply.append("answer", signature="s")
        c.send_message(reply)
        c.flush()
        GLib.idle_add(loop.quit)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    print("ready", flush=True)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()


def monitor(address):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)

    def on_message(c, msg):
        if msg.get_member() == "AddMatch":
            args = msg.get_args_list()
            print(json.dumps({"sender": str(msg.get_sender()), "rule": str(args[0])}), flush=True)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    conn.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu",
                       (["type='method_call',member='AddMatch'"], dbus.UInt32(0)))
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()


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


def call(address, dest, path, iface, member, sig, args):
    conn = dbus.bus.BusConnection(address)
    msg = dbus.lowlevel.MethodCallMessage(dest, path, iface or None, member)
    if sig:
        msg.append(*json.loads(args), signature=sig)
    try:
        reply = conn.send_message_with_reply_and_block(msg, 10000)
        print(json.dumps({"signature": str(reply.get_signature() or ""),
                          "values": [plain(v) for v in reply.get_args_list()]}))
    except dbus.exceptions.DBusException as e:
        print(json.dumps({"error": e.get_dbus_name(), "message": e.get_dbus_message()}))


if __name__ == "__main__":
    if sys.argv[1] == "monitor":
        monitor(sys.argv[2])
    elif sys.argv[1] == "answer":
        answer(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "watch":
        watch(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "call":
        call(*sys.argv[2:9])
    else:
        raise SystemExit(f"unknown command {sys.argv[1]}")
