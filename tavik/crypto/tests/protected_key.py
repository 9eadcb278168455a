"""Independent reader and writer of the pass-phrase-protected key format.

read <file> <pass phrase>: prints the stored key text.
write <file> <pass phrase> <text file> [length]: stores the text (NUL added), with
the length field overridden when a length is given.
"""
import hashlib
import os
import subprocess
import sys


def derive(phrase):
    m = hashlib.md5(phrase + phrase).digest()
    return hashlib.sha256(m + m).digest()


def aes(key, data, decrypt, iv=bytes(16)):
    argv = ['openssl', 'enc', '-aes-256-cbc', '-nopad', '-K', key.hex(), '-iv', iv.hex()]
    if decrypt:
        argv.insert(2, '-d')
    return subprocess.run(argv, input=data, capture_output=True, check=True).stdout


def read(path, phrase):
    data = open(path, 'rb').read()
    dec = aes(derive(phrase), data, True)
    plain, chain = bytearray(), 0
    for i in range(0, len(data), 16):
        plain += bytes(b ^ chain for b in dec[i:i + 16])
        chain = data[i + 15]
    assert plain[:4] == b'V100', plain[:4]
    length = int.from_bytes(plain[8:12], 'big')
    assert 12 + length <= len(plain)
    assert plain[12 + length - 1] == 0
    sys.stdout.buffer.write(bytes(plain[12:12 + length - 1]))


def write(path, phrase, text, length=None):
    body = text + b'\0'
    plain = b'V100' + os.urandom(4) + (length if length is not None else len(body)).to_bytes(4, 'big') + body
    plain += bytes(-len(plain) % 16)
    key, out, prev, chain = derive(phrase), bytearray(), bytes(16), 0
    for i in range(0, len(plain), 16):
        block = bytes(b ^ chain for b in plain[i:i + 16])
        prev = aes(key, block, False, prev)[:16]
        out += prev
        chain = prev[15]
    open(path, 'wb').write(out)


if sys.argv[1] == 'read':
    read(sys.argv[2], sys.argv[3].encode())
else:
    write(sys.argv[2], sys.argv[3].encode(), open(sys.argv[4], 'rb').read(),
          int(sys.argv[5]) if len(sys.argv) > 5 else None)
