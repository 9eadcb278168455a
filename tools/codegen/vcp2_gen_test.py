"""Tests of the peripheral class description reader and the codec generator."""

from __future__ import annotations

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import vcp2_codec_gen  # noqa: E402
import vcp2_desc  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SHAPES = ROOT / "vcp2" / "message" / "tests" / "shapes_7ff0.toml"

HEAD = 'name = "x"\nid = 0x0100\napi = { major = 0, minor = 1 }\n'


def op(name: str, opcode: int, command: str = "", response: str = "") -> str:
    text = f'[[operations]]\nname = "{name}"\nopcode = {opcode}\n'
    if command:
        text += f"command = [{command}]\n"
    if response:
        text += f"response = [{response}]\n"
    return text


def load_text(text: str, file_name: str = "x_0100.toml") -> vcp2_desc.PeripheralClass:
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / file_name
        path.write_text(text)
        return vcp2_desc.load(path)


class DescriptionTest(unittest.TestCase):
    def test_reads_every_shape_of_the_test_class(self):
        c = vcp2_desc.load(SHAPES)
        self.assertEqual((c.key, c.major, c.minor), ("shapes_7ff0", 3, 14))
        sizes = {op.name: [f.type.size for f in op.command] for op in c.operations}
        self.assertEqual(sizes["write_block"], [1, 16])
        self.assertEqual(sizes["ping"], [])
        offsets = c.operations[3]
        self.assertEqual([f.name for f in offsets.command if f.reserved], ["reserved", "reserved2"])
        self.assertTrue(offsets.command[2].type.signed)
        self.assertEqual([str(f.type) for f in c.operations[2].response], ["bytes[22]"])
        self.assertEqual([(e.name, bool(e.detail)) for e in c.errors],
                         [("out_of_range", True), ("jammed", False)])
        self.assertEqual(c.values[1].name, "VCP2_SHAPES_BLOCK_SIZE")

    def test_refuses_slips_in_the_catalogue(self):
        u8 = '{ name = "a", type = "u8", offset = 0 }'
        cases = [
            (HEAD + op("m", 0x20, '{ name = "a", type = "u8", offset = 0 }, '
                                  '{ name = "b", type = "u16", offset = 2 }'),
             "packed position is 1"),
            (HEAD + op("m", 0x20, '{ name = "a", type = "u16", offset = 1 }'),
             "packed position is 0"),
            (HEAD + op("m", 0x20, '{ name = "a", type = "u8", offset = 0 }, '
                                  '{ name = "b", type = "bytes[22]", offset = 1 }'),
             "past the 22-byte payload"),
            (HEAD + '[[errors]]\nname = "e"\nid = 40\ndetail = ['
             '{ name = "a", type = "u16", offset = 0 }, '
             '{ name = "b", type = "bytes[17]", offset = 2 }]\n', "past the 18-byte payload"),
            (HEAD + op("m", 0x20) + op("n", 0x20), "opcode 0x20 of 'n' repeats 'm'"),
            (HEAD + op("m", 0x1f), "opcode 0x1f outside the range of a class"),
            (HEAD + '[[events]]\nname = "e"\nid = 0x21\n[[events]]\nname = "f"\nid = 0x21\n',
             "event id 0x21 of 'f' repeats 'e'"),
            (HEAD + '[[events]]\nname = "e"\nid = 0x01\n', "outside the range of a class"),
            (HEAD + '[[errors]]\nname = "e"\nid = 33\n[[errors]]\nname = "f"\nid = 33\n',
             "error id 33 of 'f' repeats 'e'"),
            (HEAD + '[[errors]]\nname = "e"\nid = 31\n', "error id 0x1f outside"),
            (HEAD + op("m", 0x20, u8) + op("m", 0x21), "operation 'm' twice"),
            (HEAD + op("m", 0x20, '{ name = "a", type = "u24", offset = 0 }'), "unknown type"),
            (HEAD + op("m", 0x20, '{ name = "a", type = "u8", offset = 0, ctype = "vcp2_address" }'),
             "does not fit"),
            (HEAD + op("m", 0x20, '{ name = "default", type = "u8", offset = 0 }'), "reserved"),
            (HEAD + op("m", 0x20, '{ name = "vcp2_msg", type = "u8", offset = 0 }'), "reserved"),
            (HEAD + '[[values]]\nname = "lower"\nvalue = 1\n', "bad value name"),
            ('name = "common"\nid = 1\napi = { major = 0, minor = 1 }\n', "has no id"),
            ('name = "common"\napi = { major = 0, minor = 1 }\n' + op("m", 0x20),
             "outside the range of the common class"),
            (HEAD + 'extra = 1\n', "unknown keys ['extra']"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                with self.assertRaises(vcp2_desc.DescriptionError) as caught:
                    load_text(text)
                self.assertIn(expected, str(caught.exception))

    def test_every_description_of_the_tree_loads(self):
        paths = sorted((ROOT / "interfaces" / "vcp2").glob("*.toml"))
        classes = vcp2_desc.load_all(paths)
        for path, c in zip(paths, classes):
            self.assertEqual(c.key, path.stem)


class CatalogueTest(unittest.TestCase):
    """Totals of the class catalogue: a missing operation or field shows here."""

    @classmethod
    def setUpClass(cls):
        paths = sorted((ROOT / "interfaces" / "vcp2").glob("*.toml"))
        cls.classes = vcp2_desc.load_all(paths)
        cls.by_key = {c.key: c for c in cls.classes}

    def count(self, which, classes=None) -> int:
        return sum(which(c) for c in (classes or self.classes))

    def test_classes_operations_events_and_errors(self):
        devices = [c for c in self.classes if not c.is_common]
        self.assertEqual(len(devices), 49)
        self.assertEqual(sum(c.is_common for c in self.classes), 1)
        self.assertEqual(self.count(lambda c: len(c.operations)), 264)
        self.assertEqual(self.count(lambda c: len(c.operations), devices), 254)
        self.assertEqual(self.count(lambda c: len(c.events)), 21)
        self.assertEqual(self.count(lambda c: len(c.events), devices), 19)
        self.assertEqual(self.count(lambda c: len(c.errors)), 33)
        self.assertEqual(self.count(lambda c: len(c.errors), devices), 20)

    def test_payload_structures_and_records(self):
        self.assertEqual(self.count(lambda c: sum(bool(o.command) for o in c.operations)), 251)
        self.assertEqual(self.count(lambda c: sum(bool(o.response) for o in c.operations)), 143)
        self.assertEqual(self.count(lambda c: sum(bool(e.fields) for e in c.events)), 21)
        self.assertEqual(self.count(lambda c: sum(bool(e.detail) for e in c.errors)), 8)
        self.assertEqual(len(self.classes), 50)  # one error record each

    def test_constant_families(self):
        values = [v for c in self.classes for v in c.values]
        names = [v.name for v in values]
        self.assertEqual(len(names), len(set(names)))
        self.assertEqual(sum(n.startswith("VCP2_PERIPHERAL_DEVICE_ID_") for n in names), 37)
        self.assertEqual(sum(not n.startswith("VCP2_") for n in names), 81)
        self.assertEqual(sum(n.startswith("VCP2_GPI_") or n == "VCP2_MAX_ALIASES" for n in names), 8)
        self.assertEqual(sum(n.startswith("VCP2_ROUTER_TRANSPORT_") for n in names), 3)
        self.assertEqual(len(names) - 37 - 81 - 8 - 3, 40)  # the class values
        params = {v.name: v.value for v in self.by_key["imgctrl_0006"].values}
        self.assertEqual((params["GENERAL_MODE"], params["LOOP_ENABLE_BAYER"]), (0x0100, 0xF008))
        ids = sorted(c.id for c in self.classes if not c.is_common)
        self.assertEqual((ids[0], ids[-1]), (0x0000, 0x0032))
        self.assertNotIn(0x001E, ids)
        self.assertNotIn(0x002D, ids)

    def test_function_counts_per_catalogue_part(self):
        def functions(*keys):
            return sum(len(vcp2_codec_gen.functions(self.by_key[k])) for k in keys)

        self.assertEqual(functions("alarm_0004", "relay_0005", "alarm_0017", "alarm_diagnostic_0018",
                                   "relay_0019"), 93)
        self.assertEqual(functions("eeprom_0003", "eeprom_raw_0012", "eeprom_partition_table_0013",
                                   "bulk_dump_000c"), 97)
        self.assertEqual(functions("linear_actuator_000d", "linear_actuator_0028",
                                   "angular_actuator_000e", "calibration_0015"), 84)
        self.assertEqual(functions("router_0000"), 35)
        self.assertEqual(functions("led_0001", "button_0002", "switch_0027"), 9 + 11 + 11)

    def test_irregular_layouts_survive(self):
        def op(key, name):
            return next(o for o in self.by_key[key].operations if o.name == name)

        def offsets(fields):
            return {f.name: f.offset for f in fields}

        self.assertEqual(offsets(op("eeprom_raw_0012", "read").command)["index"], 1)
        self.assertEqual(offsets(op("linear_actuator_000d", "move_steps").command)["index"], 1)
        self.assertEqual(offsets(op("imgctrl_0006", "set_focus_region").command)["index"], 8)
        self.assertEqual((op("power_policy_0014", "set_max_peripheral_power").opcode,
                          op("power_policy_002c", "set_max_peripheral_power").opcode), (0x20, 0x21))
        self.assertEqual(op("calibration_0015", "run_zoom_range_home_measurement").opcode, 0x81)
        self.assertEqual(str(op("linear_actuator_000d", "get_home_position").response[-1].type),
                         "u16")
        self.assertFalse(self.by_key["eeprom_0003"].operations)
        self.assertFalse(self.by_key["angular_actuator_000e"].operations)
        self.assertTrue(all(not f.type.signed for o in self.by_key["triangle_overlay_002b"].operations
                            for f in o.command + o.response))


class GeneratorTest(unittest.TestCase):
    def generate(self) -> dict[str, str]:
        c = vcp2_desc.load(SHAPES)
        files = vcp2_codec_gen.generate([c], Path("/out"), ROOT, "all.h")
        return {p.name: t for p, t in files.items()}

    def test_emits_the_families_with_c_linkage(self):
        texts = self.generate()
        self.assertEqual(sorted(texts), ["all.h", "vcp2_shapes_7ff0.cpp", "vcp2_shapes_7ff0.h"])
        header = texts["vcp2_shapes_7ff0.h"]
        self.assertTrue(header.startswith("// Generated by tools/codegen/vcp2_codec_gen.py from "
                                          "vcp2/message/tests/shapes_7ff0.toml"))
        for expected in [
                "#define VCP2_SHAPES_7FF0_PERIPHERAL_ID 0x7ff0",
                "#define VCP2_SHAPES_7FF0_COMMAND_PING 0x7f",
                "#define VCP2_SHAPES_7FF0_ERROR_JAMMED 34",
                "#define VCP2_SHAPES_BLOCK_SIZE 16",
                "extern const vcp2_version vcp2_shapes_7ff0_api_version;",
                "void vcp2_shapes_7ff0_initialize_set_offsets_command(vcp2_message* vcp2_msg, "
                "vcp2_address vcp2_peripheral_addr, uint8_t index, int16_t delta, int32_t total, "
                "vcp2_version firmware, uint32_t tail);",
                "int vcp2_shapes_7ff0_retrieve_get_name_response(const vcp2_message* vcp2_msg, "
                "uint8_t* name);",
                "void vcp2_shapes_7ff0_initialize_out_of_range_error(const vcp2_message* vcp2_cmd, "
                "vcp2_message* vcp2_rsp, vcp2_address vcp2_error_peripheral_addr, uint16_t value, "
                "int16_t min, uint16_t max);",
                "  vcp2_error_payload_shapes_7ff0_out_of_range out_of_range;",
                "  uint16_t reserved2;",
        ]:
            self.assertIn(expected, header)
        # No command decoder for a command without payload; no encoder for
        # common errors in a class.
        self.assertNotIn("retrieve_ping_command", header)
        self.assertNotIn("initialize_busy_error", header)
        self.assertEqual(texts["vcp2_shapes_7ff0.cpp"].count('extern "C"'),
                         5 + 5 + 1 + 2 + 4 + 5 + 2 + 2)

    def test_rewrites_only_changed_files(self):
        with tempfile.TemporaryDirectory() as directory:
            target = Path(directory) / "a.h"
            vcp2_codec_gen.write_if_changed(target, "one")
            before = target.stat().st_mtime_ns
            vcp2_codec_gen.write_if_changed(target, "one")
            self.assertEqual(target.stat().st_mtime_ns, before)
            vcp2_codec_gen.write_if_changed(target, "two")
            self.assertEqual(target.read_text(), "two")


if __name__ == "__main__":
    unittest.main()
