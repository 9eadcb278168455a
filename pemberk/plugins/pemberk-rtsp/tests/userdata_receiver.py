"""Receives H.264 RTP with VMS user data and checks it.

  userdata_receiver.py PORT UNITS N_HEX E_HEX
Reads RTP on 127.0.0.1:PORT until UNITS slices arrived (or 20 s), rebuilds
the NAL units (single units and FU-A), and prints one JSON line: the number of
slices, how many had an SEI with user data right before them, the time stamps
of those SEI units, and how many tokens there were and verified with the key
(pow(sig, e, n) equals the SHA-1 of the slice and the coded user data).
"""
import base64
import hashlib
import json
import socket
import sys

UUID = bytes.fromhex("1505A8A8AF944BB4BD9E6571836625AE")


def decode_zero_runs(body):
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] == 0:
            out += bytes(body[i + 1])
            i += 2
        else:
            out.append(body[i])
            i += 1
    return bytes(out)


def unescape(nal):
    """The NAL unit without its emulation prevention bytes, as a decoder reads it."""
    out = bytearray()
    zeros = 0
    for byte in nal:
        if zeros >= 2 and byte == 0x03:
            zeros = 0
            continue
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def main():
    port, units, n, e = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3], 16), int(sys.argv[4], 16)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind(("127.0.0.1", port))
    sock.settimeout(20)
    print("ready", flush=True)
    nals, fu = [], bytearray()
    slices = 0
    while slices < units:
        try:
            packet = sock.recv(65536)
        except socket.timeout:
            break
        payload = packet[12:]
        kind = payload[0] & 0x1F
        if kind == 28:
            if payload[1] & 0x80:
                fu = bytearray([(payload[0] & 0xE0) | (payload[1] & 0x1F)])
            fu += payload[2:]
            if payload[1] & 0x40:
                nals.append(bytes(fu))
        else:
            nals.append(bytes(payload))
        if nals and (nals[-1][0] & 0x1F) in (1, 5) and (not nals[-1] is None):
            slices = sum(1 for x in nals if (x[0] & 0x1F) in (1, 5))
    result = {"slices": 0, "with_sei": 0, "times": [], "tokens": 0, "verified": 0}
    for i, nal in enumerate(nals):
        if (nal[0] & 0x1F) not in (1, 5):
            continue
        result["slices"] += 1
        sei = nals[i - 1] if i > 0 else b""
        if not sei or sei[0] != 0x06 or sei[1] != 0x05:
            continue
        sei = unescape(sei)
        at = sei.find(UUID)
        data = sei[at + 16:-4]
        if not data.startswith(b"VNTO"):
            continue
        result["with_sei"] += 1
        vnto_len = int.from_bytes(data[4:8], "big") - 512
        coded_user_data = data[:8 + vnto_len]
        block = decode_zero_runs(data[8:8 + vnto_len])
        result["times"].append([int.from_bytes(block[8:12], "big"), int.from_bytes(block[12:16], "big")])
        token = data[8 + vnto_len:]
        if token.startswith(b"VNTS"):
            result["tokens"] += 1
            text = token[token.find(b"{UUID="):].decode()
            sig = text[text.find("SIG=") + 4:text.rfind(";}")]
            sig = sig[: len(sig) // 4 * 4]
            m = pow(int.from_bytes(base64.b64decode(sig), "big"), e, n)
            if m == int.from_bytes(hashlib.sha1(nal + coded_user_data).digest(), "big"):
                result["verified"] += 1
    print(json.dumps(result), flush=True)


main()
