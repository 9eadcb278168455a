"""Tests of the bus description loader and the class binding generator.

Run: /usr/bin/python3 -m unittest discover -s tools/codegen -p 'dbus_*test.py'
"""

import os
import sys
import tempfile
import tomllib
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

import dbus_class_gen  # noqa: E402
import dbus_desc  # noqa: E402


def parse(text: str) -> dbus_desc.Interface:
    return dbus_desc.parse(tomllib.loads(text), "t.toml")


BASE = 'name = "T"\nbus_name = "com.vantrel.test.t"\n'


class DescriptionTest(unittest.TestCase):
    def test_rejects_bad_descriptions_with_place(self):
        cases = [
            ('name = "T"\nbus_name = "nodots"\n', "bus_name"),
            (BASE + 'path = "/a//b"\n', "path"),
            (BASE + '[[methods]]\nname = "M"\nargs = [{ name = "x", type = "z" }]\n',
             "unknown type"),
            (BASE + '[[methods]]\nname = "M"\nresult = { type = "i" }\noneway = true\n',
             "one-way"),
            (BASE + '[[methods]]\nname = "M"\noneway = false\n', "always one-way"),
            (BASE + '[[methods]]\nname = "M"\nresult = { type = "(Nope)" }\n',
             "unknown record"),
            (BASE + '[[methods]]\nname = "M"\n[[methods]]\nname = "M"\n', "declared twice"),
            (BASE + '[[methods]]\nname = "M"\nargs = [{ name = "a", type = "i" }, '
             '{ name = "a", type = "i" }]\n', "duplicate"),
            (BASE + '[[methods]]\nname = "M"\nargs = [{ name = "a", type = "i", dir = "io" }]\n',
             "dir"),
            (BASE + '[options]\nfast = true\n', "unknown option"),
            (BASE + '[options]\nserver_order = ["X"]\n', "server_order"),
            (BASE + 'colour = 1\n', "unknown key"),
            (BASE + '[[records]]\nname = "R"\nfields = []\n', "at least one field"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                with self.assertRaises(dbus_desc.DescriptionError) as ctx:
                    parse(text)
                self.assertIn("t.toml", str(ctx.exception))
                self.assertIn(expected, str(ctx.exception))

    def test_path_defaults_to_bus_name_with_slashes(self):
        self.assertEqual(parse(BASE).path, "/com/vantrel/test/t")

    def test_wire_signatures_flatten_records(self):
        iface = dbus_desc.load(ROOT / "tavik/interfaces/tests/Shapes.toml")
        methods = {m.name: m for m in iface.methods}
        expected = {
            "Echo": ("s", "s"),
            "Sum": ("iud", "d"),
            "Split": ("i", "bsu"),
            "Lookup": ("su", "bbad"),
            "GetBoth": ("", "is"),
            "Query": ("", "i"),
            "Store": ("iab", ""),
            "Connect": ("sii", "si"),
            "Reset": ("", ""),
        }
        for name, (request, reply) in expected.items():
            with self.subTest(name=name):
                self.assertEqual(iface.request_signature(methods[name]), request)
                self.assertEqual(iface.reply_signature(methods[name]), reply)
        self.assertTrue(methods["Reset"].oneway)
        self.assertTrue(methods["Store"].oneway)
        self.assertFalse(methods["GetBoth"].oneway)

    def test_catalogue_descriptions_load(self):
        for path in sorted((ROOT / "interfaces/dbus").glob("*.toml")):
            with self.subTest(path=path.name):
                iface = dbus_desc.load(path)
                dbus_class_gen.header(iface, path.name)
                dbus_class_gen.source(iface, path.name)


class ClassGeneratorTest(unittest.TestCase):
    def test_provider_declares_operations_in_slot_order_with_constness(self):
        iface = dbus_desc.load(ROOT / "tavik/interfaces/tests/Shapes.toml")
        text = dbus_class_gen.header(iface, "Shapes.toml")
        decls = [line.strip() for line in text.splitlines() if line.strip().startswith("virtual ")]
        self.assertEqual(decls[0], "virtual ~IShapesProvider();")
        self.assertEqual(decls[1], "virtual std::string Echo(const std::string& text) const;")
        self.assertEqual(decls[3],
                         "virtual bool Split(int input, std::string& text, unsigned int& code) "
                         "const;")
        self.assertEqual(decls[5], "virtual void GetBoth(int& first, std::string& second);")
        self.assertEqual(decls[6], "virtual std::vector<Item> Query();")
        self.assertEqual(len(decls), 1 + len(iface.methods))
        self.assertIn("tavik::core::Event2<int, bool> on_change_;", text)
        self.assertIn("tavik::core::IEvent0& OnTick()", text)
        self.assertTrue(text.startswith("// Generated from Shapes.toml"))

    def test_records_and_handlers_follow_the_operation_shape(self):
        iface = dbus_desc.load(ROOT / "tavik/interfaces/tests/Shapes.toml")
        text = dbus_class_gen.source(iface, "Shapes.toml")
        self.assertIn("struct SumInputParms {", text)
        self.assertIn("struct SplitOutputParms {", text)
        self.assertIn("struct ConnectParams {", text)
        self.assertNotIn("ConnectInputParms", text)
        self.assertNotIn("EchoInputParms", text)
        # The output record holds the result first, then the out-parameters.
        start = text.index("struct LookupOutputParms {")
        body = text[start:text.index("};", start)]
        self.assertLess(body.index("bool polarity;"), body.index("bool enabled;"))
        self.assertLess(body.index("bool enabled;"), body.index("std::vector<double> values;"))

    def test_enum_takes_a_fixed_underlying_type(self):
        iface = parse(BASE + '[[enums]]\nname = "G"\nunderlying = "std::uint32_t"\n'
                      'values = [{ name = "kA", value = 1 }]\n'
                      '[[enums]]\nname = "H"\nvalues = [{ name = "kB", value = 2 }]\n')
        header = dbus_class_gen.header(iface, "t.toml")
        self.assertIn("enum G : std::uint32_t {", header)
        self.assertIn("enum H {", header)
        with self.assertRaises(dbus_desc.DescriptionError):
            parse(BASE + '[[enums]]\nname = "G"\nunderlying = "long"\nvalues = []\n')

    def test_pure_provider_and_options(self):
        iface = parse(BASE + '[options]\npure = true\ntimeout_accessors = false\n'
                      'server_order = ["B", "A"]\n'
                      '[[methods]]\nname = "A"\nresult = { type = "i" }\n'
                      '[[methods]]\nname = "B"\nresult = { type = "i" }\n')
        header = dbus_class_gen.header(iface, "t.toml")
        self.assertIn("virtual int A() = 0;", header)
        self.assertNotIn("timeout_ms_", header)
        source = dbus_class_gen.source(iface, "t.toml")
        self.assertIn("timeout_ms_(5000)", source)
        self.assertLess(source.index('"B", CreateHandler'), source.index('"A", CreateHandler'))
        # A pure provider's comment must not promise an "unimplemented" fallback.
        self.assertNotIn("unimplemented", header)
        self.assertNotIn("Operations not overridden", header)

    def test_server_unregisters_handlers_before_clearing_provider(self):
        iface = parse(BASE + '[[methods]]\nname = "Sum"\n'
                      'args = [{ name = "a", type = "i" }, { name = "b", type = "i" }]\n')
        source = dbus_class_gen.source(iface, "t.toml")
        dtor = source[source.index("~TServer() override {"):]
        dtor = dtor[:dtor.index("  }")]
        self.assertIn("handlers_.Clear();", dtor)
        self.assertLess(dtor.index("handlers_.Clear();"), dtor.index("provider_ = nullptr;"))

    def test_rejects_signal_of_three_values(self):
        iface = parse(BASE + '[[signals]]\nname = "S"\nargs = [{ name = "a", type = "i" }, '
                      '{ name = "b", type = "i" }, { name = "c", type = "i" }]\n')
        with self.assertRaises(dbus_desc.DescriptionError):
            dbus_class_gen.header(iface, "t.toml")

    def test_rewrites_only_changed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            inc, src = Path(tmp, "inc"), Path(tmp, "src")
            desc = ROOT / "interfaces/dbus/Restart.toml"
            self.assertEqual(dbus_class_gen.main(
                ["--include-dir", str(inc), "--source-dir", str(src), str(desc)]), 0)
            header = inc / "tavik/interfaces/IRestartProvider.h"
            os.utime(header, (1, 1))
            dbus_class_gen.main(["--include-dir", str(inc), "--source-dir", str(src), str(desc)])
            self.assertEqual(header.stat().st_mtime, 1)
            header.write_text("stale")
            dbus_class_gen.main(["--include-dir", str(inc), "--source-dir", str(src), str(desc)])
            self.assertNotEqual(header.read_text(), "stale")

    def test_bad_description_fails_without_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = Path(tmp, "bad.toml")
            bad.write_text('name = "bad"\nbus_name = "com.x"\n[[methods]]\nname = "M"\n'
                           'result = { type = "q?" }\n')
            self.assertEqual(dbus_class_gen.main(
                ["--include-dir", tmp, "--source-dir", tmp, str(bad)]), 1)
            self.assertFalse(Path(tmp, "badProvider.cpp").exists())

    def test_file_name_must_match_interface_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            wrong = Path(tmp, "restart.toml")
            wrong.write_text('name = "Restart"\nbus_name = "com.vantrel.system.restart"\n')
            with self.assertRaises(dbus_desc.DescriptionError) as ctx:
                dbus_desc.load(wrong)
            self.assertIn("Restart.toml", str(ctx.exception))


if __name__ == "__main__":
    unittest.main()
