#!/usr/bin/python3
"""A local time daemon's control port for the tests: answers read-variables
requests (mode 6, opcode 2, RFC 1305 appendix B) for the system variable
"peer" and the peer variable "reftime", and checks every request's bytes.

  time_daemon_responder.py PORT BEHAVIOUR.json

Prints "ready" once bound, then one line per datagram received:
  "request SEQ ASSOC NAME"   a well-formed request
  "bad REASON"               a malformed one (not answered)

BEHAVIOUR.json is read again for every request (write it whole and rename):
  {"mode": "answer" | "silent" | "short",  # short: the count exceeds the bytes sent
   "association": 17,                     # the system peer's association ("peer")
   "peer": "17",                          # the text after "peer=" (default: association)
   "reftime": "0xd6c41720.1e4c5a2f",      # the text after "reftime="
   "delay": 0.0}                          # seconds before each answer
A missing file answers as {"mode": "answer"} with association 17 and a
reference time of 2014-03-07T10:00:00Z.
"""
import json
import socket
import struct
import sys
import time

MODE_CONTROL = 6
VERSION = 2
OP_READ_VARIABLES = 2
RESPONSE = 0x80
HEADER = struct.Struct(">BBHHHHH")  # LI/VN/mode, R/E/M/op, sequence, status, assoc, offset, count

DEFAULTS = {"mode": "answer", "association": 17, "reftime": "0xd6c41720.00000000",
            "delay": 0.0}


def behaviour(path):
    chosen = dict(DEFAULTS)
    try:
        with open(path) as f:
            chosen.update(json.load(f))
    except (OSError, ValueError):
        pass
    chosen.setdefault("peer", str(chosen["association"]))
    return chosen


def check(datagram, association):
    """The request's (sequence, association, name), or a reason it is bad."""
    if len(datagram) < HEADER.size:
        return "short datagram of %d bytes" % len(datagram)
    first, second, sequence, status, assoc, offset, count = HEADER.unpack_from(datagram)
    leap, version, mode = first >> 6, (first >> 3) & 7, first & 7
    if (leap, version, mode) != (0, VERSION, MODE_CONTROL):
        return "first byte 0x%02x" % first
    if second != OP_READ_VARIABLES:
        return "second byte 0x%02x" % second
    if status != 0 or offset != 0:
        return "status %d offset %d" % (status, offset)
    padded = (count + 3) // 4 * 4
    if len(datagram) != HEADER.size + padded:
        return "length %d for count %d" % (len(datagram), count)
    name = datagram[HEADER.size:HEADER.size + count].decode("ascii", "replace")
    if any(datagram[HEADER.size + count:]):
        return "padding not zero"
    if name == "peer" and assoc != 0:
        return "system variable asked of association %d" % assoc
    if name == "reftime" and assoc != association:
        return "reftime asked of association %d" % assoc
    if name not in ("peer", "reftime"):
        return "unknown variable %r" % name
    return sequence, assoc, name


def answer(sequence, assoc, data, short):
    payload = data.encode()
    count = len(payload) + (40 if short else 0)
    padded = payload + b"\0" * ((4 - len(payload) % 4) % 4)
    header = HEADER.pack(VERSION << 3 | MODE_CONTROL, RESPONSE | OP_READ_VARIABLES, sequence,
                         0x0618, assoc, 0, count)
    return header + padded


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", port))
    print("ready", flush=True)
    while True:
        datagram, peer = server.recvfrom(2048)
        chosen = behaviour(path)
        checked = check(datagram, int(chosen["association"]))
        if isinstance(checked, str):
            print("bad " + checked, flush=True)
            continue
        sequence, assoc, name = checked
        print("request %d %d %s" % checked, flush=True)
        if chosen["mode"] == "silent":
            continue
        if chosen["delay"]:
            time.sleep(float(chosen["delay"]))
        value = chosen["peer"] if name == "peer" else chosen["reftime"]
        data = "%s=%s\r\n" % (name, value)
        server.sendto(answer(sequence, assoc, data, chosen["mode"] == "short"), peer)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
