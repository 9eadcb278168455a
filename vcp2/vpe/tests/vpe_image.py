"""Reads and writes partitioned EEPROM images, written from the format's
tables alone (independent of the library), for the library's tests.

  vpe_image.py dump IMAGE
  vpe_image.py make IMAGE SIZE OFFSET:SIZE:ID:t|u ... [tag=ID:HEX ...]

make lays both table copies (version 0.3) and puts the tags, in order, into
the first tagged partition.
"""
import struct
import sys


def checksum(data):
    return sum(data) & 0xFFFFFFFF


def table_ok(table, device_size):
    if checksum(table[:252]) != struct.unpack_from("<I", table, 252)[0]:
        return False
    return table[:3] == b"PT1" and struct.unpack_from("<I", table, 8)[0] <= device_size


def entries(table):
    for i in range(20):
        pid, tagged, _, offset, size = struct.unpack_from("<HBBII", table, 12 + 12 * i)
        if size == 0:
            return
        yield i, pid, tagged != 0, offset, size


def dump(path):
    image = open(path, "rb").read()
    copies = [image[0:256], image[256:512]]
    good = [table_ok(c, len(image)) for c in copies]
    current = None
    if good[0]:
        current = 0
    if good[1] and (current is None or copies[1][6:8] > copies[0][6:8]):
        current = 1
    if current is None:
        print("no valid table")
        return
    table = copies[current]
    print("table location=%d size=%d version=%d.%d" % (
        table[3], struct.unpack_from("<I", table, 8)[0], table[6], table[7]))
    for i, pid, tagged, offset, size in entries(table):
        line = "partition %d id=%d %s offset=%d size=%d" % (
            i, pid, "tagged" if tagged else "untagged", offset, size)
        if not tagged:
            print(line)
            continue
        header = image[offset:offset + 16]
        if (len(header) < 16 or header[:4] != b"PHD1"
                or checksum(header[:14]) & 0xFFFF != struct.unpack_from("<H", header, 14)[0]
                or struct.unpack_from("<I", header, 4)[0] != size):
            print(line + " unformatted")
            continue
        used = struct.unpack_from("<H", header, 10)[0]
        print(line + " used_tags=%d" % used)
        for n in range(used):
            entry = image[offset + 16 + 8 * n:offset + 24 + 8 * n]
            tag_id, data_offset, tag_size, entry_sum = struct.unpack("<HHHH", entry)
            if checksum(entry[:6]) & 0xFFFF != entry_sum:
                print("tag #%d bad entry" % n)
                continue
            at = offset + data_offset
            size_copy, sum_copy, data_sum = struct.unpack_from("<HHI", image, at)
            data = image[at + 8:at + 8 + tag_size]
            if size_copy != tag_size or sum_copy != entry_sum or checksum(data) != data_sum:
                print("tag %d bad data" % tag_id)
                continue
            print("tag %d size=%d offset=%d data=%s" % (tag_id, tag_size, data_offset, data.hex()))


def make(path, device_size, specs):
    image = bytearray(b"\xff" * device_size)
    parts = [s for s in specs if not s.startswith("tag=")]
    tags = [s[4:] for s in specs if s.startswith("tag=")]
    table = bytearray(256)
    table[0:3] = b"PT1"
    table[3:8] = bytes([0, 0, 19, 0, 3])
    struct.pack_into("<I", table, 8, device_size)
    tagged_partition = None
    for i, part in enumerate(parts):
        offset, size, pid, kind = part.split(":")
        offset, size, pid = int(offset, 0), int(size, 0), int(pid, 0)
        struct.pack_into("<HBBII", table, 12 + 12 * i, pid, kind == "t", 0, offset, size)
        if kind == "t" and tagged_partition is None:
            tagged_partition = (offset, size, pid)
    struct.pack_into("<I", table, 252, checksum(table[:252]))
    image[0:256] = table
    image[256:512] = table
    if tagged_partition is not None:
        offset, size, pid = tagged_partition
        data_offset = size
        for n, tag in enumerate(tags):
            tag_id, hex_data = tag.split(":")
            data = bytes.fromhex(hex_data)
            data += bytes(-len(data) % 4 or (4 if not data else 0))
            data_offset -= len(data) + 8
            entry = bytearray(struct.pack("<HHH", int(tag_id, 0), data_offset, len(data)))
            entry += struct.pack("<H", checksum(entry) & 0xFFFF)
            image[offset + 16 + 8 * n:offset + 24 + 8 * n] = entry
            at = offset + data_offset
            image[at:at + 8] = struct.pack("<HHI", len(data), struct.unpack_from("<H", entry, 6)[0],
                                           checksum(data))
            image[at + 8:at + 8 + len(data)] = data
        header = bytearray(b"PHD1" + struct.pack("<IHHH", size, pid, len(tags), 0))
        header += struct.pack("<H", checksum(header) & 0xFFFF)
        image[offset:offset + 16] = header
    open(path, "wb").write(image)


def main(argv):
    if len(argv) >= 3 and argv[1] == "dump":
        dump(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "make":
        make(argv[2], int(argv[3], 0), argv[4:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
