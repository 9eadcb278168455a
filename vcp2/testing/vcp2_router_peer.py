#!/usr/bin/python3
"""A small peripheral router for tests, written from the wire protocol alone.

Applications connect DEALER sockets to the application ROUTER socket and send
one-part messages, each one 32-byte frame. Peripheral programs connect to the
peripheral ROUTER socket and send two parts, "HELLO" or "MSG" and a frame; the
router sends them one-part command frames.

The router stamps each application's address into bytes 0-1 of its commands,
learns peripheral routes from HELLO, forwards commands by peripheral address,
returns responses by application address and copies events to the
applications registered for their peripheral address. It answers the router
class at peripheral address 0 itself.

Under the test's control (a REP socket speaking JSON) it also plays scripted
peripherals: fixed answers or error records per opcode, responses held back
and released in any order, events on demand.

Usage: vcp2_router_peer.py --control ENDPOINT [--tcp]
Prints "READY" once every socket is bound.
"""

from __future__ import annotations

import argparse
import json
import os
import struct
import sys

import zmq

FRAME = struct.Struct("<HHIBB22s")
COMMAND, RESPONSE, EVENT = 0, 1, 2
APP_IPC = "ipc:///tmp/sockets/vcp2_app.ipc"
PERIPH_IPC = "ipc:///tmp/sockets/vcp2_periph.ipc"

# Common errors.
UNKNOWN_PERIPHERAL, UNKNOWN_COMMAND, INVALID_PAYLOAD = 5, 7, 8
RESERVATION_EXISTS = 4
GET_COUNT, GET_ROUTE, ADD_ROUTE = 0x20, 0x21, 0x22
REGISTER_EVENT, UNREGISTER_EVENT, RESERVE, RELEASE, TCP, ENABLE_TRANSPORT = range(0x23, 0x29)


def frame(app=0, periph=0, uuid=0, kind=0, code=0, payload=b""):
    return FRAME.pack(app, periph, uuid, kind, code, bytes(payload).ljust(22, b"\0")[:22])


def response_to(command: bytes, payload=b"") -> bytes:
    app, periph, uuid, _, _, _ = FRAME.unpack(command)
    return frame(app, periph, uuid, RESPONSE, 0, payload)


def error_to(command: bytes, error_id: int, address: int | None = None, detail=b"") -> bytes:
    app, periph, uuid, _, _, _ = FRAME.unpack(command)
    info = struct.pack("<HH", periph if address is None else address, error_id) + bytes(detail)
    return frame(app, periph, uuid, RESPONSE, 1, info)


class Router:
    def __init__(self, control: str, tcp: bool):
        self.context = zmq.Context()
        self.app = self.socket(zmq.ROUTER)
        self.periph = self.socket(zmq.ROUTER)
        self.control = self.socket(zmq.REP)
        os.makedirs("/tmp/sockets", exist_ok=True)
        self.app.bind(APP_IPC)
        self.periph.bind(PERIPH_IPC)
        if tcp:
            self.app.bind("tcp://*:6500")
            self.periph.bind("tcp://*:6501")
        self.control.bind(control)
        self.app_address: dict[bytes, int] = {}  # identity -> application address
        self.app_identity: dict[int, bytes] = {}
        self.routes: list[list[int]] = []  # [peripheral, routing peripheral]
        self.periph_identity: dict[int, bytes] = {}  # learned from HELLO
        self.scripted: dict[int, dict] = {}
        self.held: dict[int, list[bytes]] = {}
        self.registrations: dict[int, set[bytes]] = {}
        self.reservations: dict[int, int] = {}  # peripheral -> application address
        self.disabled: set[int] = set()
        self.received: list[dict] = []
        self.running = True

    def socket(self, kind):
        s = self.context.socket(kind)
        s.setsockopt(zmq.LINGER, 0)
        s.setsockopt(zmq.SNDHWM, 10000)
        s.setsockopt(zmq.RCVHWM, 10000)
        return s

    # ---------------------------------------------------------- routes

    def add_route(self, address: int, routing: int) -> None:
        if [address, routing] not in self.routes:
            self.routes.append([address, routing])

    def known(self, address: int) -> bool:
        return any(r[0] == address for r in self.routes)

    # ---------------------------------------------------------- application link

    def from_app(self) -> None:
        parts = self.app.recv_multipart()
        identity, rest = parts[0], parts[1:]
        self.received.append({"link": "app", "parts": [p.hex() for p in rest]})
        if len(rest) != 1 or len(rest[0]) != FRAME.size:
            return
        if identity not in self.app_address:
            address = 0x1000 + len(self.app_address) + 1
            self.app_address[identity] = address
            self.app_identity[address] = identity
        data = bytearray(rest[0])
        struct.pack_into("<H", data, 0, self.app_address[identity])
        command = bytes(data)
        _, periph, _, kind, _, _ = FRAME.unpack(command)
        if kind != COMMAND:
            return
        if periph == 0:
            self.to_app(self.router_class(identity, command))
        elif periph in self.scripted:
            self.play(periph, command)
        elif periph in self.periph_identity and periph not in self.disabled:
            self.periph.send_multipart([self.periph_identity[periph], command])
        else:
            self.to_app(error_to(command, UNKNOWN_PERIPHERAL, 0))

    def to_app(self, reply: bytes) -> None:
        app = FRAME.unpack(reply)[0]
        identity = self.app_identity.get(app)
        if identity is not None:
            self.app.send_multipart([identity, reply])

    def router_class(self, identity: bytes, command: bytes) -> bytes:
        _, _, _, _, opcode, payload = FRAME.unpack(command)
        first, second = struct.unpack_from("<HH", payload)
        app = self.app_address[identity]
        if opcode == GET_COUNT:
            return response_to(command, struct.pack("<H", len(self.routes)))
        if opcode == GET_ROUTE:
            if first >= len(self.routes):
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            return response_to(command, struct.pack("<HH", *self.routes[first]))
        if opcode == ADD_ROUTE:
            if [first, second] in self.routes:
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            if not self.known(second):
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 2))
            self.routes.append([first, second])
            return response_to(command)
        if opcode in (REGISTER_EVENT, UNREGISTER_EVENT):
            if not self.known(first):
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            apps = self.registrations.setdefault(first, set())
            if opcode == REGISTER_EVENT:
                apps.add(identity)
            elif identity in apps:
                apps.discard(identity)
            else:
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            return response_to(command)
        if opcode == RESERVE:
            holder = self.reservations.get(first)
            if holder is not None and holder != app:
                return error_to(command, RESERVATION_EXISTS, 0, struct.pack("<H", holder))
            if first == 0 or not self.known(first) or first in self.disabled:
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            self.reservations[first] = app
            return response_to(command)
        if opcode == RELEASE:
            if self.reservations.get(first) != app:
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 0))
            del self.reservations[first]
            return response_to(command)
        if opcode == TCP:
            return response_to(command)
        if opcode == ENABLE_TRANSPORT:
            transport = struct.unpack_from("<I", payload, 2)[0]
            if transport > 2:
                return error_to(command, INVALID_PAYLOAD, 0, struct.pack("<H", 2))
            return response_to(command)
        if opcode == 0x00:  # get_peripheral_info: the router class, API 0.7
            return response_to(command, bytes([0, 0, 0, 7, 1, 0, 0, 19, 0, 0, 1, 1, 0]))
        return error_to(command, UNKNOWN_COMMAND, 0)

    # ---------------------------------------------------------- scripted peripherals

    def play(self, address: int, command: bytes) -> None:
        script = self.scripted[address]
        opcode, payload = FRAME.unpack(command)[4:6]
        # "opcode/first payload byte" answers one device index; "opcode" all.
        answer = script["answers"].get(f"{opcode}/{payload[0]}",
                                       script["answers"].get(str(opcode), script.get("default")))
        if answer is None:
            reply = error_to(command, UNKNOWN_COMMAND)
        elif "error" in answer:
            reply = error_to(command, answer["error"], answer.get("error_address"),
                             bytes(answer.get("detail", [])))
        elif answer.get("echo"):
            reply = response_to(command, FRAME.unpack(command)[5])
        else:
            reply = response_to(command, bytes(answer.get("payload", [])))
        if script.get("hold"):
            self.held.setdefault(address, []).append(reply)
        else:
            self.to_app(reply)

    def send_event(self, address: int, event_id: int, payload, uuid: int) -> int:
        event = frame(0, address, uuid, EVENT, event_id, bytes(payload))
        return self.forward_event(address, event)

    def forward_event(self, address: int, event: bytes) -> int:
        apps = sorted(self.registrations.get(address, set()))
        for identity in apps:
            data = bytearray(event)
            struct.pack_into("<H", data, 0, self.app_address[identity])
            self.app.send_multipart([identity, bytes(data)])
        return len(apps)

    # ---------------------------------------------------------- peripheral link

    def from_periph(self) -> None:
        parts = self.periph.recv_multipart()
        identity, rest = parts[0], parts[1:]
        self.received.append({"link": "periph", "parts": [p.hex() for p in rest]})
        if len(rest) != 2 or len(rest[1]) != FRAME.size:
            return
        kind, data = rest
        _, periph, _, frame_type, _, _ = FRAME.unpack(data)
        if kind == b"HELLO":
            self.periph_identity[periph] = identity
            self.add_route(periph, periph)
        elif kind == b"MSG":
            if frame_type == RESPONSE:
                self.to_app(data)
            elif frame_type == EVENT:
                self.forward_event(periph, data)

    # ---------------------------------------------------------- control

    def from_control(self) -> None:
        request = json.loads(self.control.recv())
        op = request["op"]
        reply: object = "ok"
        if op == "peripheral":
            address = request["address"]
            self.scripted[address] = {"answers": request.get("answers", {}),
                                      "default": request.get("default"),
                                      "hold": request.get("hold", False)}
            self.add_route(address, request.get("routing", address))
        elif op == "release":
            held = self.held.pop(request["address"], [])
            if request.get("order") == "reverse":
                held.reverse()
            for response in held:
                self.to_app(response)
            reply = len(held)
        elif op == "held":
            reply = len(self.held.get(request["address"], []))
        elif op == "event":
            reply = self.send_event(request["address"], request["id"], request.get("payload", []),
                                    request.get("uuid", 0))
        elif op == "received":
            reply = self.received
            self.received = []
        elif op == "registrations":
            reply = {str(a): len(s) for a, s in self.registrations.items() if s}
        elif op == "reserve":
            self.reservations[request["address"]] = request["holder"]
        elif op == "stop":
            self.running = False
        else:
            reply = f"unknown op {op}"
        self.control.send(json.dumps(reply).encode())

    def run(self) -> None:
        poller = zmq.Poller()
        for s in (self.app, self.periph, self.control):
            poller.register(s, zmq.POLLIN)
        print("READY", flush=True)
        while self.running:
            for s, _ in poller.poll(1000):
                if s is self.app:
                    self.from_app()
                elif s is self.periph:
                    self.from_periph()
                else:
                    self.from_control()
        self.context.destroy(linger=0)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--control", required=True)
    parser.add_argument("--tcp", action="store_true")
    args = parser.parse_args()
    Router(args.control, args.tcp).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
