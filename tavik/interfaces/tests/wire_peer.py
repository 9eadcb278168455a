"""An outside caller of bus interfaces, written with python3-dbus.

Argument values are made from the signature alone (sample_values), so that a
test names only the signatures of its interface tables; the C++ side of the
tests builds the same values (WireTestSupport.h).

  calls ADDRESS CALLS_JSON
      CALLS_JSON is a list of {"dest", "path", "interface", "member", "in",
      "no_reply"}. Each call is sent with sample values of its "in" signature,
      in list order, on one connection. One-way calls carry the no-reply flag
      and are not waited for. Prints one JSON line per call: {"member",
      "sent"} plus {"signature", "values"} for a reply or {"error", "message"}.
  emit ADDRESS SIGNALS_JSON
      SIGNALS_JSON is a list of {"path", "interface", "member", "signature"};
      sends each signal with sample values. Prints "sent".
  flood ADDRESS CALL_JSON
      CALL_JSON is one {"dest", "path", "interface", "member", "in",
      "values"}. Sends that call as a one-way call about once a millisecond,
      on one connection, until stopped (at most 30 s). Prints "started" after
      the first.
"""

import json
import sys

import dbus
import dbus.lowlevel


def split_signature(sig):
    codes = []
    i = 0
    while i < len(sig):
        if sig[i] == "a":
            codes.append(sig[i:i + 2])
            i += 2
        else:
            codes.append(sig[i])
            i += 1
    return codes


def sample_value(code, k):
    return {
        "b": lambda: k % 2 == 0,
        "i": lambda: -(k + 1),
        "u": lambda: 3000000000 + k,
        "d": lambda: k + 0.25,
        "s": lambda: f"s {k}",
        "ab": lambda: [True, False, k % 2 == 1],
        "ai": lambda: [-k, 7],
        "au": lambda: [k, 4000000000],
        "ad": lambda: [k + 0.5, -1.0],
        "as": lambda: [f"a{k}", ""],
    }[code]()


def sample_values(sig):
    return [sample_value(c, k) for k, c in enumerate(split_signature(sig))]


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


def calls(address, items):
    conn = dbus.bus.BusConnection(address)
    for item in json.loads(items):
        msg = dbus.lowlevel.MethodCallMessage(item["dest"], item["path"], item["interface"],
                                              item["member"])
        values = sample_values(item["in"])
        if item["in"]:
            msg.append(*values, signature=item["in"])
        line = {"member": item["member"], "sent": values}
        if item["no_reply"]:
            msg.set_no_reply(True)
            conn.send_message(msg)
            conn.flush()
        else:
            try:
                reply = conn.send_message_with_reply_and_block(msg, 20000)
                line["signature"] = str(reply.get_signature() or "")
                line["values"] = [plain(v) for v in reply.get_args_list()]
            except dbus.exceptions.DBusException as e:
                line["error"] = e.get_dbus_name()
                line["message"] = e.get_dbus_message()
        print(json.dumps(line), flush=True)


def emit(address, items):
    conn = dbus.bus.BusConnection(address)
    for item in json.loads(items):
        msg = dbus.lowlevel.SignalMessage(item["path"], item["interface"], item["member"])
        if item["signature"]:
            msg.append(*sample_values(item["signature"]), signature=item["signature"])
        conn.send_message(msg)
    conn.flush()
    print("sent", flush=True)


def flood(address, item_json):
    import time
    item = json.loads(item_json)
    conn = dbus.bus.BusConnection(address)
    end = time.monotonic() + 30
    first = True
    while time.monotonic() < end:
        msg = dbus.lowlevel.MethodCallMessage(item["dest"], item["path"], item["interface"],
                                              item["member"])
        if item["in"]:
            msg.append(*item["values"], signature=item["in"])
        msg.set_no_reply(True)
        conn.send_message(msg)
        conn.flush()
        if first:
            print("started", flush=True)
            first = False
        # Paced so that the server keeps up and its queue never fills.
        time.sleep(0.001)


def main(argv):
    if argv[1] == "calls":
        calls(argv[2], argv[3])
    elif argv[1] == "emit":
        emit(argv[2], argv[3])
    elif argv[1] == "flood":
        flood(argv[2], argv[3])
    else:
        raise SystemExit(f"unknown command {argv[1]}")


if __name__ == "__main__":
    main(sys.argv)
