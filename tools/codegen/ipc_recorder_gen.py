#!/usr/bin/python3
"""Generates recording test targets of the IPC interfaces in interfaces/ipc/.

For a description <if>.toml it writes include/vmark/test/<if>_recorder.h
under the output directory: the class vmark::test::<IfCamel>Recorder, a
callback-style target of the interface under one identifier whose every
method records its call ("<identifier> <method> <input> ...") in the journal
of vmark::test::RecordingTarget (vmark/interfaces/tests/RecordingTarget.h)
and answers with the status and output values that the test scripted for
the call. Tests build with it; nothing of it ships.

Usage: ipc_recorder_gen.py --out DIR [--source-root DIR] DESCRIPTION...
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ipc_api_gen  # noqa: E402
import ipc_desc  # noqa: E402
from ipc_desc import Interface, Member, Method  # noqa: E402

# How an output is read from a scripted text, per scalar type.
PARSE = {"u": "ParseU", "i": "ParseI", "b": "ParseB", "d": "ParseD", "s": "ParseS"}


def input_params(m: Method) -> list[str]:
    return ipc_api_gen.params(m.inputs, ipc_api_gen.c_in)


def output_params(m: Method) -> list[str]:
    return ipc_api_gen.params(m.outputs, ipc_api_gen.c_out)


def method_function(n: ipc_api_gen.Names, m: Method) -> list[str]:
    args = input_params(m) + output_params(m) + ["void* vmark_context"]
    o = [f"  static vmark_core_status Do_{m.name}({ipc_api_gen.join(args)}) {{"]
    texts = []
    for member in m.inputs:
        if member.type.is_list:
            texts.append('"[list]"')
        else:
            texts.append(f"Text({member.name})")
    o.append("    std::vector<std::string> vmark_out;")
    o.append(f'    const vmark_core_status vmark_status = Self(vmark_context).Call("{m.name}", '
             f"{{{', '.join(texts)}}}, vmark_out);")
    for index, member in enumerate(m.outputs):
        if member.type.is_list:
            o.append(f"    (void){member.name};  // lists are answered empty")
            continue
        o.append(f"    if (vmark_out.size() > {index})")
        o.append(f"      {PARSE[member.type.letter]}(vmark_out[{index}], {member.name});")
    o += ["    return vmark_status;", "  }"]
    return o


def recorder_header(iface: Interface, first: str) -> str:
    n = ipc_api_gen.Names(iface)
    cls = f"{n.IfCamel}Recorder"
    o = [first, "#pragma once\n",
         f"// A recording test target of the IPC interface {iface.name}.\n",
         "#include <string>", "#include <vector>", "",
         '#include "RecordingTarget.h"',
         f'#include "vmark/interfaces/{iface.name}_target.h"', "",
         "namespace vmark::test {", "",
         f"// A target of {iface.name} under one identifier; see RecordingTarget.",
         f"class {cls} : public RecordingTarget {{", " public:",
         f"  {cls}(Journal& journal, const std::string& identifier)",
         "      : RecordingTarget(journal, identifier) {",
         f"    static const {n.table} kMethods = {{"]
    o += [f"        &Do_{m.name}," for m in iface.methods]
    o += ["    };",
          f"    registered_ = {n.api}_register_callback_target(identifier.c_str(), nullptr, "
          "&handle_, &kMethods, this, nullptr) == 0;", "  }",
          f"  ~{cls}() override {{",
          "    if (registered_)",
          f"      {n.api}_unregister_target(handle_);", "  }",
          f"  {cls}(const {cls}&) = delete;",
          f"  {cls}& operator=(const {cls}&) = delete;", "",
          f'  static constexpr const char* kCategory = "{iface.name}";', "",
          " private:"]
    for m in iface.methods:
        o += method_function(n, m)
    o += ["};", "", "}  // namespace vmark::test", ""]
    return "\n".join(o)


def generate(iface: Interface, out: Path, root: Path | None = None) -> dict[Path, str]:
    first = ipc_api_gen.header_line(iface, root).replace(
        "ipc_api_gen.py", "ipc_recorder_gen.py")
    return {out / "include" / "vmark" / "test" / f"{iface.name}_recorder.h":
            recorder_header(iface, first)}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--source-root", type=Path)
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args(argv)
    try:
        interfaces = [ipc_desc.load(path) for path in args.descriptions]
    except ipc_desc.DescriptionError as error:
        print(f"ipc_recorder_gen: {error}", file=sys.stderr)
        return 1
    for iface in interfaces:
        for path, text in generate(iface, args.out, args.source_root).items():
            ipc_api_gen.write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
