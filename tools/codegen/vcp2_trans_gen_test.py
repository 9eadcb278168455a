"""Tests of the peripheral transaction generator."""

from __future__ import annotations

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import vcp2_desc  # noqa: E402
import vcp2_trans_gen  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SHAPES = ROOT / "vcp2" / "message" / "tests" / "shapes_7ff0.toml"


def generated(c: vcp2_desc.PeripheralClass) -> tuple[str, str]:
    files = vcp2_trans_gen.generate([c], Path("/out"), ROOT)
    texts = {p.name: t for p, t in files.items()}
    return texts[f"vcp2trans_{c.key}.h"], texts[f"vcp2trans_{c.key}.cpp"]


class TransactionGeneratorTest(unittest.TestCase):
    def test_shapes_of_arguments_and_callbacks(self):
        header, source = generated(vcp2_desc.load(SHAPES))
        for expected in [
                # Byte-array outputs come back in a buffer the call allocates.
                "int vcp2trans_shapes_7ff0_get_name(void* vcp2_handle, vcp2_address "
                "vcp2_peripheral_addr, vcp2_error_shapes_7ff0_error** vcp2_error_out, uint8_t index, "
                "uint8_t** name);",
                # Byte-array inputs as pointers to the whole block; no reserved fields.
                "int vcp2trans_shapes_7ff0_write_block_async(void* vcp2_handle, vcp2_address "
                "vcp2_peripheral_addr, vcp2trans_shapes_7ff0_write_block_callback vcp2_callback, "
                "void* vcp2_context, uint8_t index, const uint8_t* block);",
                "typedef void (*vcp2trans_shapes_7ff0_read_window_callback)(void* vcp2_handle, "
                "vcp2_address vcp2_peripheral_addr, vcp2_error_shapes_7ff0_error* vcp2_error, "
                "uint8_t* window, void* vcp2_context);",
                "typedef void (*vcp2trans_shapes_7ff0_moved_callback)(void* vcp2_handle, "
                "vcp2_address vcp2_peripheral_addr, int32_t position, uint16_t mask, "
                "void* vcp2_context);",
                "int vcp2trans_shapes_7ff0_ping(void* vcp2_handle, vcp2_address vcp2_peripheral_addr, "
                "vcp2_error_shapes_7ff0_error** vcp2_error_out);",
                "void _internal_shapes_7ff0_tick_callback(void* vcp2_handle, vcp2_message* vcp2_frame);",
                "int vcp2trans_shapes_7ff0_register_default_callbacks(",
        ]:
            self.assertIn(expected, header)
        # An output named like an input gets its own name.
        self.assertIn("uint32_t tail, int16_t* delta_out, int32_t* total_out, vcp2_address* peer)",
                      header)
        self.assertIn('"shapes_7ff0:moved fired at peripheral address 0x%04X context %p\\n"', source)
        self.assertIn('"Failed calling callback for %s", "set_offsets"', source)
        self.assertIn("*name = static_cast<uint8_t*>(std::calloc(21, sizeof(uint8_t)));", source)
        self.assertIn("vcp2trans_common_register_default_callbacks(vcp2_handle", source)
        # A failed transport registration takes the appended pair out again.
        self.assertIn("entries.erase(std::next(it).base());", source)

    def test_keeping_the_event_pair_is_a_description_option(self):
        c = vcp2_desc.load(SHAPES)
        c.keep_event_pair_on_failure = True
        _, source = generated(c)
        self.assertNotIn("entries.erase(std::next(it).base());", source)

    def test_class_without_operations_or_events_gets_default_registration(self):
        with tempfile.TemporaryDirectory() as directory:
            path = Path(directory) / "bare_0100.toml"
            path.write_text('name = "bare"\nid = 0x0100\napi = { major = 0, minor = 1 }\n')
            header, source = generated(vcp2_desc.load(path))
        self.assertIn("int vcp2trans_bare_0100_register_default_callbacks(void* vcp2_handle, "
                      "vcp2_address vcp2_peripheral_addr);", header)
        self.assertIn("(void)vcp2_handle;", source)

    def test_common_class_registers_its_own_defaults_only(self):
        _, source = generated(vcp2_desc.load(ROOT / "interfaces" / "vcp2" / "common.toml"))
        self.assertNotIn("vcp2trans_common_register_default_callbacks(vcp2_handle", source)
        self.assertIn('"common:reset_occurred fired at peripheral address 0x%04X context %p\\n"',
                      source)


if __name__ == "__main__":
    unittest.main()
