"""The camera's audio line-out provider for the tests, written with
python3-dbus: it owns "com.vantrel.audio.lineout" on the bus at ADDRESS and
serves the interface at /com/vantrel/audio/lineout.

  lineout_peer.py ADDRESS SCRIPT_JSON

SCRIPT_JSON maps a method (Connect, Disconnect, KeepAlive, Query) to the list
of its answers, taken in turn (the last one again once the list is used up):
for Connect [status, streamId], for Disconnect and KeepAlive a status text,
for Query a list of [status, channelId], or {"error": NAME, "message": TEXT}
for an error reply. A method without answers gets the error
"com.vantrel.Test.NoAnswer". Prints "ready", then one JSON line
{"member", "values"} per call, as it comes.
"""

import json
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "com.vantrel.audio.lineout"
PATH = "/com/vantrel/audio/lineout"


def plain(value):
    if isinstance(value, (str, dbus.String)):
        return str(value)
    return int(value)


def reply_for(member, answer, msg):
    if isinstance(answer, dict):
        return dbus.lowlevel.ErrorMessage(msg, answer["error"], answer["message"])
    reply = dbus.lowlevel.MethodReturnMessage(msg)
    if member == "Connect":
        reply.append(answer[0], answer[1], signature="si")
    elif member == "Query":
        # A count, then each record's fields.
        values = [len(answer)]
        for status, channel in answer:
            values += [status, channel]
        reply.append(*values, signature="i" + "si" * len(answer))
    else:
        reply.append(answer, signature="s")
    return reply


def main(address, script):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(address)
    conn.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    script = json.loads(script)
    used = {}

    def on_message(c, msg):
        if msg.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL or \
                msg.get_interface() == "org.freedesktop.DBus" or msg.get_path() != PATH:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        member = msg.get_member()
        print(json.dumps({"member": member, "values": [plain(v) for v in msg.get_args_list()]}),
              flush=True)
        answers = script.get(member, [])
        if not answers:
            c.send_message(dbus.lowlevel.ErrorMessage(msg, "com.vantrel.Test.NoAnswer", member))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        n = used.get(member, 0)
        used[member] = n + 1
        c.send_message(reply_for(member, answers[min(n, len(answers) - 1)], msg))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(on_message)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
