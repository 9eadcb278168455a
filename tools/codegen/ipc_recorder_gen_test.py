"""Tests of the recording test target generator (tools/codegen/ipc_recorder_gen.py)."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ipc_api_gen  # noqa: E402
import ipc_desc  # noqa: E402
import ipc_recorder_gen  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def load(text: str) -> ipc_desc.Interface:
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / "x.toml"
        path.write_text(textwrap.dedent(text))
        return ipc_desc.load(path)


class RecorderGeneratorTest(unittest.TestCase):
    def test_methods_record_inputs_and_answer_scalar_outputs(self):
        iface = load("""
            name = "probe"
            version = { major = 1, minor = 0 }
            [[methods]]
            name = "set_pair"
            inputs = [{ name = "a", type = "u" }, { name = "names", type = "s[]" }]
            [[methods]]
            name = "get_values"
            inputs = [{ name = "k", type = "i" }]
            outputs = [{ name = "x", type = "d" }, { name = "l", type = "u[]" },
                       { name = "s", type = "s" }]
        """)
        text = ipc_recorder_gen.recorder_header(iface, "// first\n")
        # One table entry per method, in declaration order.
        table = text[text.index("kMethods = {"):text.index("};")]
        self.assertLess(table.index("&Do_set_pair"), table.index("&Do_get_values"))
        # Lists are journalled as such and answered empty; scalars in order.
        self.assertIn('Call("set_pair", {Text(a), "[list]"}, vmark_out)', text)
        self.assertIn("ParseD(vmark_out[0], x);", text)
        self.assertNotIn("vmark_out[1]", text)
        self.assertIn("ParseS(vmark_out[2], s);", text)
        self.assertIn("class ProbeRecorder : public RecordingTarget", text)

    @unittest.skipUnless(os.environ.get("IPC_GEN_CXX_INCLUDES") and shutil.which("c++"),
                         "needs the include directories of the IPC libraries")
    def test_every_interfaces_recorder_compiles_cleanly(self):
        with tempfile.TemporaryDirectory() as directory:
            out = Path(directory)
            lines = []
            for description in sorted((ROOT / "interfaces" / "ipc").glob("*.toml")):
                iface = ipc_desc.load(description)
                files = {**ipc_api_gen.generate(iface, out), **ipc_recorder_gen.generate(iface, out)}
                for file, content in files.items():
                    ipc_api_gen.write_if_changed(file, content)
                lines.append(f'#include "vmark/test/{iface.name}_recorder.h"')
            source = out / "all.cpp"
            source.write_text("\n".join(lines) + "\n")
            includes = [f"-I{out / 'include'}", f"-I{ROOT / 'vmark' / 'interfaces' / 'tests'}"] + [
                f"-I{d}" for d in os.environ["IPC_GEN_CXX_INCLUDES"].split(":") if d]
            result = subprocess.run(
                ["c++", "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                 *includes, str(source)], capture_output=True, text=True, check=False)
            self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
