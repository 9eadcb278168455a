"""Tests of the plain-function binding generator.

Run: /usr/bin/python3 -m unittest discover -s tools/codegen -p 'dbus_func_gen_test.py'
"""

import sys
import tempfile
import tomllib
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

import dbus_desc  # noqa: E402
import dbus_func_gen  # noqa: E402

SHAPES = ROOT / "tavik" / "cbus" / "tests" / "CbusShapes.toml"


def parse(text: str) -> dbus_desc.Interface:
    return dbus_desc.parse(tomllib.loads(text), "t.toml")


BASE = 'name = "T"\nbus_name = "com.vantrel.test.t"\n'


class FunctionBindingTest(unittest.TestCase):
    def setUp(self):
        self.iface = dbus_desc.load(SHAPES)
        self.header = dbus_func_gen.header(self.iface, "CbusShapes.toml")
        self.source = dbus_func_gen.source(self.iface, "CbusShapes.toml")

    def test_every_value_shape_has_its_c_parameters(self):
        p = "com_vantrel_test_cbusShapes"
        cases = [
            f"int {p}_Nothing(msgbus_handle** handle);",
            f"typedef int (*{p}_Nothing_op)(void* user_data);",
            # The result comes first among the result pointers (reply order).
            f"int {p}_Scalars(msgbus_handle** handle, const char* text, uint32_t count, "
            "int32_t offset, dbus_bool_t flag, double ratio, const char** outText, "
            "uint32_t* outCount, int32_t* outOffset, dbus_bool_t* outFlag, double* outRatio);",
            f"typedef int (*{p}_Scalars_op)(const char* text, uint32_t count, int32_t offset, "
            "dbus_bool_t flag, double ratio, char** outText, uint32_t* outCount, "
            "int32_t* outOffset, dbus_bool_t* outFlag, double* outRatio, void* user_data);",
            f"int {p}_Arrays(msgbus_handle** handle, msgbus_array texts, msgbus_array flags, "
            "msgbus_array ints, msgbus_array uints, msgbus_array doubles, msgbus_array* outTexts, "
            "msgbus_array* outFlags, msgbus_array* outInts, msgbus_array* outUints, "
            "msgbus_array* outDoubles);",
            f"typedef int (*{p}_Arrays_op)(msgbus_array texts, msgbus_array flags, "
            "msgbus_array ints, msgbus_array uints, msgbus_array doubles, GArray* outTexts, "
            "GArray* outFlags, GArray* outInts, GArray* outUints, GArray* outDoubles, "
            "void* user_data);",
            # A result placed between the inputs stays there on both sides.
            f"int {p}_Middle(msgbus_handle** handle, uint32_t first, uint32_t* result, "
            "uint32_t second);",
            f"typedef int (*{p}_Middle_op)(uint32_t first, uint32_t* result, uint32_t second, "
            "void* user_data);",
            f"int {p}_OneWay_async(msgbus_handle** handle, const char* text, dbus_bool_t flag, "
            "double ratio, msgbus_completion done, void* user_data);",
            f"typedef int (*{p}_Empty_cb)(void* user_data);",
            f"int {p}_Empty_notify(msgbus_handle** handle);",
            # A record travels as its fields.
            f"typedef int (*{p}_Record_cb)(const char* change_bank, uint32_t change_index, "
            "dbus_bool_t change_state, void* user_data);",
            f"int {p}_Values_listen(msgbus_handle** handle, {p}_Values_cb handler, "
            "void* user_data);",
            f"int msgbus_register_{p}_provider(msgbus_handle** handle, const {p}_ops* ops, "
            "void* user_data);",
        ]
        for line in cases:
            with self.subTest(line=line):
                self.assertIn(line, self.header)

    def test_operation_table_in_slot_order(self):
        start = self.header.index("typedef struct com_vantrel_test_cbusShapes_ops {")
        table = self.header[start:self.header.index("}", start)]
        names = [line.split()[-1].rstrip(";") for line in table.splitlines()[1:]]
        self.assertEqual(names, ["Nothing", "Scalars", "Arrays", "Middle", "OneWay", "NoInput"])

    def test_wire_forms_in_the_source(self):
        cases = [
            # Calls without results are sent without waiting.
            'return msgbus_dbus_call((*handle)->connection, kPath, kInterface, "OneWay", '
            "DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag_value, DBUS_TYPE_DOUBLE, &ratio, "
            "DBUS_TYPE_INVALID);",
            # The request carries the inputs in order, whatever the parameter order.
            '"Middle", DBUS_TYPE_UINT32, &first, DBUS_TYPE_UINT32, &second, DBUS_TYPE_INVALID);',
            "const char* const com_vantrel_test_cbusShapes_Empty_rule = \"type='signal',"
            "interface='com.vantrel.test.cbusShapes',member='Empty'\";",
            'printf("FREE: %s\\n", "com_vantrel_test_cbusShapes_Record");',
            "GArray* result_outDoubles = g_array_new(FALSE, FALSE, sizeof(double));",
            "GArray* result_outTexts = g_array_new(FALSE, FALSE, sizeof(char*));",
        ]
        for text in cases:
            with self.subTest(text=text):
                self.assertIn(text, self.source)

    def test_interface_without_methods_has_no_client_or_provider(self):
        iface = parse(BASE + '[[signals]]\nname = "S"\nargs = [{ name = "x", type = "b" }]\n')
        header = dbus_func_gen.header(iface, "t.toml")
        self.assertNotIn("_ops", header)
        self.assertNotIn("msgbus_register_", header)
        self.assertIn("int com_vantrel_test_t_S_notify(msgbus_handle** handle, dbus_bool_t x);",
                      header)

    def test_names_that_are_keywords_are_renamed(self):
        iface = parse(BASE + '[[methods]]\nname = "M"\nargs = [{ name = "default", type = "i" },'
                      ' { name = "handle", type = "s" }]\n')
        self.assertIn("int com_vantrel_test_t_M(msgbus_handle** handle, int32_t default_, "
                      "const char* handle_);", dbus_func_gen.header(iface, "t.toml"))

    def test_refuses_what_the_bindings_cannot_carry(self):
        cases = [
            ('[[methods]]\nname = "M"\nargs = [{ name = "x", type = "y" }]\n', "type y of x"),
            ('[[records]]\nname = "R"\nfields = [{ name = "a", type = "i" }]\n'
             '[[methods]]\nname = "M"\nresult = { type = "a(R)" }\n', "type a(R)"),
            ('[[signals]]\nname = "S"\nargs = [{ name = "x", type = "as" }]\n',
             "arrays in signals"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                with self.assertRaises(dbus_desc.DescriptionError) as raised:
                    dbus_func_gen.check_for_function_binding(parse(BASE + text))
                self.assertIn(expected, str(raised.exception))

    def test_result_position_is_checked(self):
        with self.assertRaises(dbus_desc.DescriptionError) as raised:
            parse(BASE + '[[methods]]\nname = "M"\nargs = [{ name = "a", type = "u" }]\n'
                  'result = { type = "u", position = 2 }\n')
        self.assertIn("result.position", str(raised.exception))

    def test_unchanged_output_is_not_rewritten(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp)
            dbus_func_gen.generate(str(SHAPES), out / "inc", out / "src", None)
            header = out / "inc" / "tavik" / "cbus" / "CbusShapes.h"
            before = header.stat().st_mtime_ns
            self.assertFalse(dbus_func_gen.write_if_changed(header, header.read_text()))
            self.assertEqual(header.stat().st_mtime_ns, before)


if __name__ == "__main__":
    unittest.main()
