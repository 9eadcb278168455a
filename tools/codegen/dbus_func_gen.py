#!/usr/bin/python3
"""Generates the plain-function bindings of the bus interfaces (libtavik-cbus).

For each description it writes include/tavik/cbus/<Name>.h (C declarations:
client calls and their _async variants, the operation table and provider
registration, signal listeners and emitters) and <Name>.cpp (their code over
the runtime of tavik/cbus/msgbus.h). Files whose content did not change are
left untouched, so that a rebuild does not recompile them.

Usage: dbus_func_gen.py --include-dir DIR --source-dir DIR DESCRIPTION...
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import dbus_desc  # noqa: E402
from dbus_desc import DescriptionError, Interface, Method, Type, Value  # noqa: E402

SCALARS = {"u": "uint32_t", "i": "int32_t", "b": "dbus_bool_t", "d": "double"}
ARRAYS = ("ab", "ai", "au", "ad", "as")
DBUS_CODES = {
    "s": "DBUS_TYPE_STRING",
    "u": "DBUS_TYPE_UINT32",
    "i": "DBUS_TYPE_INT32",
    "b": "DBUS_TYPE_BOOLEAN",
    "d": "DBUS_TYPE_DOUBLE",
}
ELEMENT_SIZES = {"b": "sizeof(dbus_bool_t)", "i": "sizeof(int32_t)", "u": "sizeof(uint32_t)",
                 "d": "sizeof(double)", "s": "sizeof(char*)"}

# Names a value may not take as a C parameter: keywords of C and C++ and the
# names the generated functions use themselves.
_TAKEN = set("""
auto break case char const continue default do double else enum extern float for goto if
inline int long register restrict return short signed sizeof static struct switch typedef
union unsigned void volatile while bool catch class delete false friend mutable namespace new
operator private protected public template this throw true try typename using virtual
handle user_data done reply connection message record error ops handler
""".split())


@dataclasses.dataclass(frozen=True)
class Param:
    """One value of a member as the function bindings pass it."""

    name: str  # C parameter name
    code: str  # "s", "u", "i", "b", "d" or an array code
    out: bool


def _c_name(name: str) -> str:
    return name + "_" if name in _TAKEN else name


def _flatten(iface: Interface, where: str, v: Value, prefix: str = "") -> list[tuple[str, str]]:
    """(name, code) of the values a description value travels as: a record
    gives its fields, one after the other."""
    name = prefix + v.name
    if v.type.is_record:
        out = []
        for f in iface.record(v.type.record).fields:
            out += _flatten(iface, where, f, name + "_")
        return out
    code = v.type.code
    if v.type.is_records or (code not in SCALARS and code != "s" and code not in ARRAYS):
        raise DescriptionError(f"{iface.source}: {where}: type {v.type.spelling()} of {v.name} "
                               "is not supported by the function bindings")
    return [(name, code)]


def _params(iface: Interface, where: str, values, out: bool) -> list[Param]:
    params = []
    for v in values:
        for name, code in _flatten(iface, where, v):
            params.append(Param(_c_name(name), code, out))
    return params


def ordered_params(iface: Interface, m: Method) -> list[Param]:
    """The method's values in the order of the C parameters: the inputs, then
    one result pointer per result value in reply order, unless the
    description places the result among the arguments."""
    where = f"method {m.name}"
    if m.result is not None and m.result_position is not None:
        values = list(m.args)
        values.insert(m.result_position, m.result)
        return [p for v in values for p in _params(iface, where, [v], v.dir == "out")]
    return (_params(iface, where, m.inputs, False)
            + _params(iface, where, ([m.result] if m.result else []) + list(m.outputs), True))


def request_params(iface: Interface, m: Method) -> list[Param]:
    return _params(iface, f"method {m.name}", m.inputs, False)


def reply_params(iface: Interface, m: Method) -> list[Param]:
    return _params(iface, f"method {m.name}", ([m.result] if m.result else []) + list(m.outputs),
                   True)


def signal_params(iface: Interface, s) -> list[Param]:
    params = _params(iface, f"signal {s.name}", s.args, False)
    for p in params:
        if p.code in ARRAYS:
            raise DescriptionError(f"{iface.source}: signal {s.name}: arrays in signals are not "
                                   "supported by the function bindings")
    return params


def prefix(iface: Interface) -> str:
    return iface.bus_name.replace(".", "_")


# C spellings.

def in_type(code: str) -> str:
    if code == "s":
        return "const char*"
    if code in ARRAYS:
        return "msgbus_array"
    return SCALARS[code]


def client_out_type(code: str) -> str:
    if code == "s":
        return "const char**"
    if code in ARRAYS:
        return "msgbus_array*"
    return SCALARS[code] + "*"


def op_out_type(code: str) -> str:
    if code == "s":
        return "char**"
    if code in ARRAYS:
        return "GArray*"
    return SCALARS[code] + "*"


def decl(ctype: str, name: str) -> str:
    return f"{ctype} {name}"


def client_signature(pfx: str, iface: Interface, m: Method) -> str:
    params = ["msgbus_handle** handle"]
    for p in ordered_params(iface, m):
        params.append(decl(client_out_type(p.code) if p.out else in_type(p.code), p.name))
    return f"int {pfx}_{m.name}({', '.join(params)})"


def async_signature(pfx: str, iface: Interface, m: Method, named: bool) -> str:
    params = ["msgbus_handle**"] + [in_type(p.code) for p in request_params(iface, m)]
    params += ["msgbus_completion", "void*"]
    if named:
        names = ["handle"] + [p.name for p in request_params(iface, m)] + ["done", "user_data"]
        params = [decl(t, n) for t, n in zip(params, names)]
    return f"int {pfx}_{m.name}_async({', '.join(params)})"


def op_typedef(pfx: str, iface: Interface, m: Method) -> str:
    params = [decl(op_out_type(p.code) if p.out else in_type(p.code), p.name)
              for p in ordered_params(iface, m)]
    params.append("void* user_data")
    return f"typedef int (*{pfx}_{m.name}_op)({', '.join(params)});"


def handler_typedef(pfx: str, iface: Interface, s) -> str:
    params = [decl(in_type(p.code), p.name) for p in signal_params(iface, s)]
    params.append("void* user_data")
    return f"typedef int (*{pfx}_{s.name}_cb)({', '.join(params)});"


def notify_signature(pfx: str, iface: Interface, s) -> str:
    params = ["msgbus_handle** handle"]
    params += [decl(in_type(p.code), p.name) for p in signal_params(iface, s)]
    return f"int {pfx}_{s.name}_notify({', '.join(params)})"


def listen_signature(pfx: str, s) -> str:
    return (f"int {pfx}_{s.name}_listen(msgbus_handle** handle, {pfx}_{s.name}_cb handler, "
            "void* user_data)")


def register_signature(pfx: str) -> str:
    return (f"int msgbus_register_{pfx}_provider(msgbus_handle** handle, const {pfx}_ops* ops, "
            "void* user_data)")


def header(iface: Interface, rel_source: str) -> str:
    pfx = prefix(iface)
    out = [
        f"// Generated from {rel_source} by tools/codegen/dbus_func_gen.py: do not edit.",
        "#pragma once",
        "",
        f"// Plain-function binding of {iface.bus_name} on {iface.path}.",
        "// Every function returns 1 for success and 0 for failure, and runs on the",
        "// thread of the default GLib main context (tavik/cbus/msgbus.h).",
        "",
        '#include "tavik/cbus/msgbus.h"',
        "",
        "#ifdef __cplusplus",
        'extern "C" {',
        "#endif",
        "",
    ]
    if iface.methods:
        out += [
            "// Client calls. A method with results waits for the reply (up to 25 s)",
            "// and fills the result pointers, with copies the caller owns: free() a",
            "// string and the elements of a scalar array, dbus_free_string_array() a",
            "// string array. A method without results is sent without asking for a",
            "// reply and gives 1 once queued. The _async variants send nothing and",
            "// give 0.",
        ]
        for m in iface.methods:
            out.append(client_signature(pfx, iface, m) + ";")
            out.append(async_signature(pfx, iface, m, True) + ";")
        out += [
            "",
            "// Provider: one operation per method, in slot order; any entry may be",
            "// null (its calls are answered with an error). An operation receives the",
            "// inputs (strings and array elements valid during the call only), one",
            "// result pointer per result and the user data. It stores a string result",
            "// allocated with malloc() and appends to an array result (strings",
            "// allocated with g_malloc()); the library frees them after the reply.",
        ]
        for m in iface.methods:
            out.append(op_typedef(pfx, iface, m))
        out.append(f"typedef struct {pfx}_ops {{")
        for m in iface.methods:
            out.append(f"  {pfx}_{m.name}_op {m.name};")
        out.append(f"}} {pfx}_ops;")
        out += [
            "// Claims the bus name and serves the object path; `ops` must outlive the",
            "// connection.",
            register_signature(pfx) + ";",
            "",
        ]
    if iface.signals:
        out += [
            "// Signals. A handler receives the values (strings valid during the call",
            "// only) and its user data, in the order of the _listen calls, whoever",
            "// sent the signal. _notify blocks until the signal is written.",
        ]
        for s in iface.signals:
            out.append(handler_typedef(pfx, iface, s))
            out.append(listen_signature(pfx, s) + ";")
            out.append(notify_signature(pfx, iface, s) + ";")
        out.append("")
    out += ["#ifdef __cplusplus", "}", "#endif", ""]
    return "\n".join(out)


def bool_copy(p: Param) -> str:
    return f"{p.name}_value"


def build_list(params: list[Param]) -> str:
    """The building argument list of in-values given as C parameters."""
    items = []
    for p in params:
        if p.code in ARRAYS:
            items.append(f"DBUS_TYPE_ARRAY, {DBUS_CODES[p.code[1]]}, &{p.name}.elements, "
                         f"static_cast<int>({p.name}.count)")
        elif p.code == "b":
            items.append(f"DBUS_TYPE_BOOLEAN, &{bool_copy(p)}")
        else:
            items.append(f"{DBUS_CODES[p.code]}, &{p.name}")
    items.append("DBUS_TYPE_INVALID")
    return ", ".join(items)


def bool_copies(params: list[Param]) -> list[str]:
    # libdbus ends the process on a boolean other than 0 or 1.
    return [f"  const dbus_bool_t {bool_copy(p)} = {p.name} ? 1 : 0;"
            for p in params if p.code == "b"]


def client(pfx: str, iface: Interface, m: Method) -> list[str]:
    function = f"{pfx}_{m.name}"
    ins = request_params(iface, m)
    outs = reply_params(iface, m)
    out = [client_signature(pfx, iface, m) + " {",
           f'  if (!msgbus_check_connected(handle, "{function}"))',
           "    return 0;"]
    if outs:
        nulls = " || ".join(f"{p.name} == nullptr" for p in outs)
        out += [f"  if ({nulls}) {{",
                f'    msgbus_log(G_LOG_LEVEL_CRITICAL, "%s: null result pointer", "{function}");',
                "    return 0;",
                "  }"]
    out += bool_copies(ins)
    call = (f"(*handle)->connection, kPath, kInterface, \"{m.name}\", {build_list(ins)}")
    if not outs:
        out.append(f"  return msgbus_dbus_call({call});")
    else:
        items = []
        for p in outs:
            if p.code in ARRAYS:
                items.append(f"DBUS_TYPE_ARRAY, {DBUS_CODES[p.code[1]]}, &{p.name}->elements, "
                             f"&{p.name}->count")
            else:
                items.append(f"{DBUS_CODES[p.code]}, {p.name}")
        items.append("DBUS_TYPE_INVALID")
        out.append(f"  DBusMessage* reply = msgbus_dbus_call_with_reply({call});")
        out.append(f"  return msgbus_dbus_read_reply(reply, {', '.join(items)});")
    out.append("}")
    out.append("")
    out.append(async_signature(pfx, iface, m, False) + " {")
    out.append("  return 0;")
    out.append("}")
    out.append("")
    return out


def local(p: Param) -> str:
    return ("result_" if p.out else "in_") + p.name


def provider(pfx: str, iface: Interface) -> list[str]:
    out = []
    for m in iface.methods:
        ins = request_params(iface, m)
        outs = reply_params(iface, m)
        out.append(f"void {pfx}_{m.name}_handler(DBusConnection* connection, "
                   "DBusMessage* message, msgbus_provider_record* record) {")
        for p in outs:
            if p.code == "s":
                out.append(f"  char* {local(p)} = nullptr;")
            elif p.code in ARRAYS:
                out.append(f"  GArray* {local(p)} = g_array_new(FALSE, FALSE, "
                           f"{ELEMENT_SIZES[p.code[1]]});")
            else:
                out.append(f"  {SCALARS[p.code]} {local(p)} = 0;")
        read = []
        for p in ins:
            if p.code == "s":
                out.append(f"  const char* {local(p)} = nullptr;")
                read.append(f"DBUS_TYPE_STRING, &{local(p)}")
            elif p.code in ARRAYS:
                out.append(f"  msgbus_array {local(p)} = {{nullptr, 0}};")
                read.append(f"DBUS_TYPE_ARRAY, {DBUS_CODES[p.code[1]]}, &{local(p)}.elements, "
                            f"&{local(p)}.count")
            else:
                out.append(f"  {SCALARS[p.code]} {local(p)} = 0;")
                read.append(f"{DBUS_CODES[p.code]}, &{local(p)}")
        read.append("DBUS_TYPE_INVALID")
        out += ["  DBusError error;",
                "  dbus_error_init(&error);",
                f"  const auto* ops = static_cast<const {pfx}_ops*>(record->ops);",
                f"  if (!dbus_message_get_args(message, &error, {', '.join(read)})) {{",
                "    msgbus_method_unreadable(connection, message, &error);",
                f"  }} else if (ops == nullptr || ops->{m.name} == nullptr) {{",
                f'    msgbus_method_unserved(connection, message, "{m.name}");',
                "  } else {"]
        args = []
        for p in ordered_params(iface, m):
            if not p.out:
                args.append(local(p))
            elif p.code in ARRAYS:
                args.append(local(p))
            else:
                args.append("&" + local(p))
        args.append("record->user_data")
        out.append(f"    ops->{m.name}({', '.join(args)});")
        reply = []
        for p in outs:
            if p.code == "b":
                out.append(f"    {local(p)} = {local(p)} ? 1 : 0;")
            if p.code == "ab":
                out += [f"    for (guint i = 0; i < {local(p)}->len; ++i)",
                        f"      g_array_index({local(p)}, dbus_bool_t, i) = "
                        f"g_array_index({local(p)}, dbus_bool_t, i) ? 1 : 0;"]
            if p.code in ARRAYS:
                out.append(f"    const void* {local(p)}_elements = {local(p)}->data;")
                reply.append(f"DBUS_TYPE_ARRAY, {DBUS_CODES[p.code[1]]}, &{local(p)}_elements, "
                             f"static_cast<int>({local(p)}->len)")
            else:
                reply.append(f"{DBUS_CODES[p.code]}, &{local(p)}")
        reply.append("DBUS_TYPE_INVALID")
        out += [f"    if (!msgbus_dbus_reply(connection, message, {', '.join(reply)}))",
                f'      msgbus_method_unanswerable(connection, message, "{m.name}");',
                "  }"]
        for p in outs:
            if p.code == "s":
                out.append(f"  free({local(p)});")
            elif p.code == "as":
                out += [f"  for (guint i = 0; i < {local(p)}->len; ++i)",
                        f"    g_free(g_array_index({local(p)}, char*, i));"]
            if p.code in ARRAYS:
                out.append(f"  g_array_free({local(p)}, TRUE);")
        for p in ins:
            if p.code == "as":
                out.append(f"  dbus_free_string_array(static_cast<char**>({local(p)}.elements));")
        out += ["}", ""]

    out += [f"DBusHandlerResult {pfx}_message(DBusConnection* connection, DBusMessage* message, "
            "void* data) {",
            "  // Only a method call of this interface (or of none) runs an operation.",
            "  if (!msgbus_is_call_for(message, kPath, kInterface))",
            "    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;",
            "  const char* member = dbus_message_get_member(message);",
            "  auto* record = static_cast<msgbus_provider_record*>(data);"]
    for m in iface.methods:
        out += [f'  if (strcmp(member, "{m.name}") == 0) {{',
                f"    {pfx}_{m.name}_handler(connection, message, record);",
                "    return DBUS_HANDLER_RESULT_HANDLED;",
                "  }"]
    out += ["  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;",
            "}",
            "",
            f"const DBusObjectPathVTable {pfx}_vtable = {{msgbus_provider_unregister, "
            f"{pfx}_message, nullptr, nullptr, nullptr, nullptr}};",
            ""]
    return out


def signal_code(pfx: str, iface: Interface, s) -> tuple[list[str], list[str]]:
    """Internal definitions and exported functions of one signal."""
    name = f"{pfx}_{s.name}"
    params = signal_params(iface, s)
    rule = f"type='signal',interface='{iface.bus_name}',member='{s.name}'"
    internal = [f'const char* const {name}_rule = "{rule}";',
                f"int {name}_filter_added = 0;",
                f"GList* {name}_handlers = nullptr;",
                "",
                f"DBusHandlerResult {name}_filter(DBusConnection*, DBusMessage* message, void*) {{",
                f'  if (!dbus_message_is_signal(message, kInterface, "{s.name}"))',
                "    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;"]
    read = []
    for p in params:
        if p.code == "s":
            internal.append(f"  const char* {local(p)} = nullptr;")
            read.append(f"DBUS_TYPE_STRING, &{local(p)}")
        else:
            internal.append(f"  {SCALARS[p.code]} {local(p)} = 0;")
            read.append(f"{DBUS_CODES[p.code]}, &{local(p)}")
    read.append("DBUS_TYPE_INVALID")
    call_args = ", ".join([local(p) for p in params] + ["record->user_data"])
    internal += ["  DBusError error;",
                 "  dbus_error_init(&error);",
                 f"  if (!dbus_message_get_args(message, &error, {', '.join(read)})) {{",
                 "    msgbus_signal_unreadable(&error);",
                 "    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;",
                 "  }",
                 "  // A handler listening from within a handler is reached in this walk.",
                 f"  for (GList* item = {name}_handlers; item != nullptr; item = item->next) {{",
                 "    auto* record = static_cast<msgbus_signal_handler*>(item->data);",
                 f"    reinterpret_cast<{name}_cb>(record->handler)({call_args});",
                 "  }",
                 "  return DBUS_HANDLER_RESULT_HANDLED;",
                 "}",
                 "",
                 "// Run when the connection drops the filter: a later _listen starts over.",
                 f"void {name}_free(void*) {{",
                 f'  printf("FREE: %s\\n", "{name}");',
                 "  fflush(stdout);",
                 f"  g_list_free_full({name}_handlers, g_free);",
                 f"  {name}_handlers = nullptr;",
                 f"  {name}_filter_added = 0;",
                 "}",
                 ""]
    exported = [listen_signature(pfx, s) + " {",
                f'  if (!msgbus_check_connected(handle, "{name}_listen"))',
                "    return 0;",
                "  if (handler == nullptr) {",
                f'    msgbus_log(G_LOG_LEVEL_CRITICAL, "%s: no handler", "{name}_listen");',
                "    return 0;",
                "  }",
                f"  if (!{name}_filter_added) {{",
                f"    if (!msgbus_add_signal_filter((*handle)->connection, {name}_rule, "
                f"{name}_filter,",
                f"                                  &{name}_filter_added, {name}_free))",
                "      return 0;",
                f"    {name}_filter_added = 1;",
                "  }",
                "  auto* record = g_new0(msgbus_signal_handler, 1);",
                "  record->handler = reinterpret_cast<void (*)(void)>(handler);",
                "  record->user_data = user_data;",
                f"  {name}_handlers = g_list_append({name}_handlers, record);",
                "  return 1;",
                "}",
                "",
                notify_signature(pfx, iface, s) + " {",
                f'  if (!msgbus_check_connected(handle, "{name}_notify"))',
                "    return 0;"]
    exported += bool_copies(params)
    exported += [f"  return msgbus_dbus_emit((*handle)->connection, kPath, kInterface, "
                 f"\"{s.name}\", {build_list(params)});",
                 "}",
                 ""]
    return internal, exported


def source(iface: Interface, rel_source: str) -> str:
    pfx = prefix(iface)
    out = [f"// Generated from {rel_source} by tools/codegen/dbus_func_gen.py: do not edit.",
           "",
           f'#include "tavik/cbus/{iface.name}.h"',
           "",
           "#include <stdio.h>",
           "#include <stdlib.h>",
           "#include <string.h>",
           "",
           '#include "msgbus_internal.h"',
           "",
           "namespace {",
           "",
           f'const char kPath[] = "{iface.path}";',
           f'const char kInterface[] = "{iface.bus_name}";',
           ""]
    exported = []
    for s in iface.signals:
        internal, ex = signal_code(pfx, iface, s)
        out += internal
        exported += ex
    if iface.methods:
        out += provider(pfx, iface)
        for m in iface.methods:
            exported += client(pfx, iface, m)
        exported += [register_signature(pfx) + " {",
                     f'  if (!msgbus_check_connected(handle, "msgbus_register_{pfx}_provider"))',
                     "    return 0;",
                     f'  return msgbus_register_provider(handle, kInterface, kPath, &{pfx}_vtable, '
                     "ops, user_data);",
                     "}",
                     ""]
    out += ["}  // namespace", "", 'extern "C" {', ""]
    out += exported
    out += ['}  // extern "C"', ""]
    return "\n".join(out)


def check_for_function_binding(iface: Interface) -> None:
    """Fails on what the function bindings cannot carry, before any output."""
    for m in iface.methods:
        ordered_params(iface, m)
    for s in iface.signals:
        signal_params(iface, s)


def write_if_changed(path: Path, text: str) -> bool:
    try:
        if path.read_text() == text:
            return False
    except FileNotFoundError:
        pass
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text)
    os.replace(tmp, path)
    return True


def generate(desc_path: str, include_dir: Path, source_dir: Path, rel_to: Path | None) -> None:
    iface = dbus_desc.load(desc_path)
    check_for_function_binding(iface)
    rel = os.path.relpath(desc_path, rel_to) if rel_to else desc_path
    write_if_changed(include_dir / "tavik" / "cbus" / f"{iface.name}.h", header(iface, rel))
    write_if_changed(source_dir / f"{iface.name}.cpp", source(iface, rel))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--include-dir", required=True, type=Path)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--relative-to", type=Path,
                        help="name the descriptions relative to this folder in the output")
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args(argv)
    try:
        for d in args.descriptions:
            generate(d, args.include_dir, args.source_dir, args.relative_to)
    except DescriptionError as e:
        print(f"dbus_func_gen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
