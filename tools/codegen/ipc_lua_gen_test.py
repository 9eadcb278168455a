"""Tests of the Lua module generator (tools/codegen/ipc_lua_gen.py)."""

from __future__ import annotations

import re
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ipc_desc  # noqa: E402
import ipc_lua_gen  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def load(text: str) -> ipc_desc.Interface:
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / "x.toml"
        path.write_text(textwrap.dedent(text))
        return ipc_desc.load(path)


class LuaGeneratorTest(unittest.TestCase):
    def test_core_tables(self):
        source = ipc_lua_gen.core_source()
        core = source[source.index("kCore[] = {"):source.index("kArrays[] = {")]
        arrays = source[source.index("kArrays[] = {"):source.index("kConstants[] = {")]
        self.assertEqual(core.count("{\"vmark_core_"), 70)
        self.assertEqual(arrays.count("{\"vmark_core_"), 10)
        self.assertEqual(source.count('{"VMARK_CORE_'), 31)
        # Logging never hands the text to a format.
        self.assertIn("vmark::lua::LogVerbatim(v1, v2, v3)", source)
        # The deinit calls release their pointer object whatever the status.
        body = source[source.index("int Core_vmark_core_ipc_deinit("):]
        self.assertIn("MarkReleased(L, 1);", body[:body.index("\n}\n")])

    def test_every_module_has_the_function_count_of_its_interface(self):
        for path in sorted((ROOT / "interfaces" / "ipc").glob("*.toml")):
            with self.subTest(path=path.name):
                iface = ipc_desc.load(path)
                functions = ipc_lua_gen.interface_functions(iface)
                self.assertEqual(80 + len(functions),
                                 91 + 7 * len(iface.methods) + 4 * len(iface.events))
                source = ipc_lua_gen.interface_source(iface, path.name)
                self.assertEqual(len(re.findall(r'^    \{"k', source, re.M)), len(iface.constants))

    def test_module_wiring(self):
        iface = load("""
            name = "demo_if"
            version = { major = 1, minor = 2 }
            [[methods]]
            name = "get"
            inputs = [{ name = "index", type = "u" }, { name = "on", type = "b" }]
            outputs = [{ name = "names", type = "s[]" }, { name = "ids", type = "u[]" }]
            [[events]]
            name = "changed"
            members = [{ name = "what", type = "s" }]
            [[constants]]
            name = "kDemoIfOff"
            type = "i"
            value = -1
            """)
        source = ipc_lua_gen.interface_source(iface, "demo_if.toml")
        for expected in [
            'int luaopen_vmark_api_demo_if(lua_State* L)',
            'int luaopen_vmark_api_demo_if_user(lua_State* L)',
            'const char luaopen_vmark_api_demo_if_luacode[] = "";',
            '{"kDemoIfOff", -1},',
            # The uuid object alone; a consumed uuid is released.
            'vmark_api_demo_if_free_uuid(nullptr, v1);',
            "  if (vmark_result == 0)\n    vmark::lua::MarkReleased(L, 4);",
            "  if (v4 == nullptr) {\n    lua_pushnumber(L, 1);  // as for nil",
            # Inputs checked, then converted; outputs as tables.
            'RaiseArgError(L, kName, 3, "unsigned int");',
            'RaiseArgError(L, kName, 4, "unsigned char");',
            "convertStrArrayToTable(L, v5);", "convertUintArrayToTable(L, v6);",
            '"vmark_api_demo_if_get_method_callback_func_ptr"',
            '"vmark_api_demo_if_changed_event_callback_func_ptr"',
        ]:
            self.assertIn(expected, source)

    def test_refusals(self):
        no_response = load("""
            name = "x"
            version = { major = 0, minor = 1 }
            [[methods]]
            name = "fire"
            response = false
            """)
        with self.assertRaises(ipc_desc.DescriptionError):
            ipc_lua_gen.interface_source(no_response, "x.toml")
        text_constant = load("""
            name = "x"
            version = { major = 0, minor = 1 }
            [[methods]]
            name = "get"
            [[constants]]
            name = "kName"
            type = "s"
            value = "a"
            """)
        with self.assertRaises(ipc_desc.DescriptionError):
            ipc_lua_gen.interface_source(text_constant, "x.toml")


if __name__ == "__main__":
    unittest.main()
