"""Tests of the peripheral Lua binding generator (tools/codegen/vcp2_lua_gen.py)."""

from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import vcp2_desc  # noqa: E402
import vcp2_lua_gen  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def classes() -> dict[str, vcp2_desc.PeripheralClass]:
    paths = sorted((ROOT / "interfaces" / "vcp2").glob("*.toml"))
    return {c.key: c for c in vcp2_desc.load_all(paths)}


class Vcp2LuaGeneratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.classes = classes()
        cls.sources = {k: vcp2_lua_gen.generate(c) for k, c in cls.classes.items()}

    def count(self, text: str) -> int:
        return sum(s.count(text) for s in self.sources.values())

    def test_family_counts(self):
        self.assertEqual(len(self.classes), 50)
        self.assertEqual(self.count("_async_lua\", lua_"), 264)
        self.assertEqual(self.count("_async\", lua_"), 264)
        self.assertEqual(self.count("_register_callback_lua\", lua_"), 21)
        self.assertEqual(self.count("_unregister_callback_lua\", lua_"), 21)
        self.assertEqual(self.count("_register_default_callbacks\", lua_"), 50)

    def test_error_builders(self):
        # Classes without class errors print the FAIL line on the blocking path.
        self.assertIn("NoClassErrors", self.sources["led_0001"])
        self.assertNotIn("NoClassErrors", self.sources["common"])
        calibration = self.sources["calibration_0015"]
        self.assertIn('case 34: vcp2lua::SetDetailU16(L, record, "efl_cal_value")', calibration)
        self.assertIn('case 35: vcp2lua::SetDetailU16(L, record, "z_cal_value")', calibration)
        self.assertNotIn("case 36:", calibration)
        # Asynchronous results: the class builder only for the five classes
        # with class errors, the common builder elsewhere.
        with_class = {k for k, s in self.sources.items()
                      if f"__process_vcp2trans_{k}_error);" in s}
        self.assertEqual(with_class, {"bulk_dump_000c", "eeprom_raw_0012",
                                      "eeprom_partition_table_0013", "calibration_0015",
                                      "auto_back_focus_0020"})

    def test_narrowing_and_refusals(self):
        led = self.sources["led_0001"]
        # Unsigned inputs go through ToUnsigned (refuses negatives) and are
        # truncated to their width by the cast.
        self.assertIn("uint8_t in0 = static_cast<uint8_t>(vmark::lua::ToUnsigned(L, 3));", led)
        wb = self.sources["white_balance_001b"]
        self.assertIn("int16_t in1 = static_cast<int16_t>(vmark::lua::ToInt(L, 4));", wb)
        # A refused asynchronous call releases its context.
        self.assertIn("if (rc != 0) vcp2lua::ReleaseOperation(L, op);", led)

    def test_structures_and_codec_families(self):
        # With the frame's ten structures, every codec structure has a class.
        structs = [s for c in self.classes.values() for s in vcp2_lua_gen.class_structs(c)]
        self.assertEqual(len(structs) + 10, 533)
        self.assertEqual(len({name for name, _, _ in structs}), len(structs))
        unions = {name for name, kind, _ in structs if kind == "union"}
        self.assertEqual(unions, {f"vcp2_error_{k}_error_data" for k in self.classes})
        for family, count in (("_command\", lua_vcp2_", 264 + 251), ("_response\", lua_vcp2_", 528),
                              ("_event\", lua_vcp2_", 42), ("_error\", lua_vcp2_", 33 + 50),
                              ("_retrieve_error\", lua_", 50), ("{\"internal_", 285)):
            self.assertEqual(self.count(family), count, family)

    def test_scripts_give_the_response_frame_first(self):
        led = self.sources["led_0001"]
        self.assertIn("vcp2_led_0001_initialize_get_state_response(cmd, rsp, in0, in1, in2);", led)
        cal = self.sources["calibration_0015"]
        self.assertIn("vcp2_calibration_0015_initialize_efl_out_of_range_error(cmd, rsp, addr, "
                      "in0, in1, in2);", cal)


if __name__ == "__main__":
    unittest.main()
