"""An outside peer on a test bus, written with python3-dbus.

  call ADDRESS DEST PATH IFACE MEMBER SIG ARGS_JSON
      One blocking call; prints {"signature", "values"} or {"error", "message"}.
  emit ADDRESS PATH IFACE MEMBER SIG ARGS_JSON
      Sends one signal.
  serve ADDRESS NAME COUNT REPLIES_JSON
      Owns NAME, prints "ready", then prints one JSON line per incoming method
      call or signal ({"type", "interface", "member", "signature", "values",
      "no_reply"}) until COUNT were seen. Calls whose member is a key of
      REPLIES_JSON are answered with [SIG, VALUES]; others get no answer.
"""

import json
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
    if isinstance(value, (int,)):
        return int(value)
    if isinstance(value, (str, dbus.String, dbus.ObjectPath)):
        return str(value)
    return repr(value)


def describe(msg):
    kind = {dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL: "method_call",
            dbus.lowlevel.MESSAGE_TYPE_SIGNAL: "signal",
            dbus.lowlevel.MESSAGE_TYPE_METHOD_RETURN: "method_return",
            dbus.lowlevel.MESSAGE_TYPE_ERROR: "error"}.get(msg.get_type(), "other")
    return {"type": kind, "interface": msg.get_interface() or "", "member": msg.get_member() or "",
            "path": msg.get_path() or "", "destination": msg.get_destination() or "",
            "signature": str(msg.get_signature() or ""),
            "values": [plain(v) for v in msg.get_args_list()],
            "no_reply": bool(msg.get_no_reply())}


def call(address, dest, path, iface, member, sig, args):
    conn = dbus.bus.BusConnection(address)
    msg = dbus.lowlevel.MethodCallMessage(dest, path, iface, member)
    if sig:
        msg.append(*json.loads(args), signature=sig)
    try:
        reply = conn.send_message_with_reply_and_block(msg, 10000)
        print(json.dumps({"signature": str(reply.get_signature() or ""),
                          "values": [plain(v) for v in reply.get_args_list()]}))
    except dbus.exceptions.DBusException as e:
        print(json.dumps({"error": e.get_dbus_name(), "message": e.get_dbus_message()}))


def emit(address, path, iface, member, sig, args):
    conn = dbus.bus.BusConnection(address)
    msg = dbus.lowlevel.SignalMessage(path, iface, member)
    if sig:
        msg.append(*json.loads(args), signature=sig)
    conn.send_message(msg)
    conn.flush()


def serve(address, name, count, replies):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)
    conn.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    conn.add_match_string("type='signal'")
    replies = json.loads(replies)
    loop = GLib.MainLoop()
    seen = [0]

    def on_message(c, msg):
        kind = msg.get_type()
        if kind not in (dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL, dbus.lowlevel.MESSAGE_TYPE_SIGNAL):
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if msg.get_interface() == "org.freedesktop.DBus":
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        print(json.dumps(describe(msg)), flush=True)
        if kind == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL and msg.get_member() in replies:
            sig, values = replies[msg.get_member()]
            reply = dbus.lowlevel.MethodReturnMessage(msg)
            if sig:
                reply.append(*values, signature=sig)
            c.send_message(reply)
        seen[0] += 1
        if seen[0] >= count:
            GLib.idle_add(loop.quit)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    print("ready", flush=True)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    conn.flush()


def main(argv):
    cmd = argv[1]
    if cmd == "call":
        call(*argv[2:9])
    elif cmd == "emit":
        emit(*argv[2:8])
    elif cmd == "serve":
        serve(argv[2], argv[3], int(argv[4]), argv[5])
    else:
        raise SystemExit(f"unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv)
