#!/usr/bin/python3
"""Generates the Lua modules over the IPC core and the IPC interfaces.

    ipc_lua_gen.py --core OUT.cpp
        the bound functions and constants of the core's flat API, shared by
        vmark_core and every interface module (vmark/lua/CoreBindings.h)
    ipc_lua_gen.py --out DIR [--source-root DIR] DESCRIPTION...
        DIR/vmark_api_<if>.cpp for each interface described in interfaces/ipc/,
        read through ipc_desc.py like the C++ API, whose initiator functions the
        module binds

The emitted code is plain Lua C API wiring; argument checks, error texts,
pointer objects and the table converters live in the runtime library
(vmark/lua/Runtime.h). Files whose content did not change are left untouched.
"""

from __future__ import annotations

import argparse
import os
import sys
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ipc_desc  # noqa: E402
from ipc_desc import Interface, Member  # noqa: E402

NS = "vmark::lua::"
VOID_P = "void *"

# C element types and converter stems of core arrays by letter.
ELEM = {"u": "unsigned int", "i": "int", "b": "unsigned char", "d": "double", "s": "char"}
CONV = {"u": "Uint", "i": "Int", "b": "Bool", "d": "Dbl", "s": "Str"}
FREE = {"u": "uint", "i": "int", "b": "bool", "d": "double", "s": "string"}


@dataclass
class P:
    """One C parameter. kind: ptr str int uint bool dbl arr cb tptr (Lua
    arguments) or optr ostr oint ouint obool odbl oarr (out-parameters)."""
    kind: str
    text: str = ""       # type text of an argument error; C type of enums and callbacks
    letter: str = ""     # element letter of arrays
    release: str = ""    # "always" / "on_success": mark this pointer object released
    consumed: bool = False  # an array argument the call itself releases
    required: bool = False  # NULL (nil or released) answers 1 without a call


@dataclass
class F:
    lua: str
    call: str            # C function called
    params: list[P]
    result: str = "status"  # status cstr ownstr keys intbool void drop uptr:<type> strtable
    prefix_args: tuple[str, ...] = ()  # C arguments put before the bound ones


def ptr(release: str = "") -> P:
    return P("ptr", VOID_P, release=release)


def uuid_arg() -> P:
    """A uuid object that a successful receive consumes."""
    return P("ptr", VOID_P, release="on_success", required=True)


def s_() -> P:
    return P("str", "char const *")


def i_(text: str = "int") -> P:
    return P("int", text)


def u_() -> P:
    return P("uint", "unsigned int")


def b_() -> P:
    return P("bool", "unsigned char")


def d_() -> P:
    return P("dbl", "double const")


def cb(type_name: str) -> P:
    return P("cb", type_name)


def member_in(m: Member) -> P:
    assert not m.type.is_list, "array inputs are not bound"
    return {"u": u_, "i": i_, "b": b_, "d": d_, "s": s_}[m.type.letter]()


def member_out(m: Member) -> P:
    if m.type.is_list:
        return P("oarr", letter=m.type.letter)
    return P({"u": "ouint", "i": "oint", "b": "obool", "d": "odbl", "s": "ostr"}[m.type.letter])


# ------------------------------------------------------------------ wrappers


def wrapper(f: F, ident: str) -> list[str]:
    lua_args = [p for p in f.params if not p.kind.startswith("o")]
    n = len(lua_args)
    o = [f"int {ident}(lua_State* L) {{",
         f'  static const char kName[] = "{f.lua}";',
         f"  {NS}CheckArgCount(L, kName, {n}, {n});"]
    index = {}
    arg = 0
    for p in f.params:
        if p.kind.startswith("o"):
            continue
        arg += 1
        index[id(p)] = arg
        test = {
            "ptr": f"{NS}IsPointerArg(L, {arg})",
            "str": f"{NS}IsStringArg(L, {arg})",
            "int": f"{NS}IsNumberArg(L, {arg})",
            "uint": f"{NS}IsNumberArg(L, {arg})",
            "dbl": f"{NS}IsNumberArg(L, {arg})",
            "bool": f"{NS}IsBoolArg(L, {arg})",
            "arr": f"{NS}IsTableArg(L, {arg})",
            "cb": f'{NS}IsTypedPointerArg(L, {arg}, "{p.text}")',
            "tptr": f'{NS}IsTypedPointerArg(L, {arg}, "{p.text}")',
        }[p.kind]
        expected = "table" if p.kind == "arr" else p.text
        o += [f"  if (!{test})", f'    {NS}RaiseArgError(L, kName, {arg}, "{expected}");']
    call_args = list(f.prefix_args)
    frees = []
    pushes = []
    for k, p in enumerate(f.params, 1):
        v = f"v{k}"
        if p.kind in ("ptr", "tptr"):
            ctype = "void*" if p.kind == "ptr" else p.text.replace(" *", "*")
            conv = f"{NS}ToPointer(L, {index[id(p)]})"
            if p.kind == "tptr":
                conv = f"static_cast<{ctype}>({conv})"
            o.append(f"  {ctype} {v} = {conv};")
            if p.required:
                o += [f"  if ({v} == nullptr) {{", "    lua_pushnumber(L, 1);  // as for nil",
                      "    return 1;", "  }"]
        elif p.kind == "str":
            o.append(f"  const char* {v} = {NS}ToString(L, {index[id(p)]});")
        elif p.kind == "int":
            conv = f"{NS}ToInt(L, {index[id(p)]})"
            if p.text != "int":
                o.append(f"  const {p.text} {v} = static_cast<{p.text}>({conv});")
            else:
                o.append(f"  const int {v} = {conv};")
        elif p.kind == "uint":
            o.append(f"  const unsigned int {v} = {NS}ToUnsigned(L, {index[id(p)]});")
        elif p.kind == "bool":
            o.append(f"  const unsigned char {v} = {NS}ToBool(L, {index[id(p)]});")
        elif p.kind == "dbl":
            o.append(f"  const double {v} = {NS}ToDouble(L, {index[id(p)]});")
        elif p.kind == "arr":
            o.append(f"  {ELEM[p.letter]}** {v} = convertTableTo{CONV[p.letter]}Array(L, "
                     f"{index[id(p)]});")
            if not p.consumed:
                frees.append(f"  vmark_core_free_{FREE[p.letter]}_array({v});")
        elif p.kind == "cb":
            o.append(f"  {p.text} {v} = reinterpret_cast<{p.text}>({NS}ToPointer(L, "
                     f"{index[id(p)]}));")
        elif p.kind == "optr":
            o.append(f"  void* {v} = nullptr;")
            pushes.append(f'  {NS}PushPointer(L, {v}, "{p.text or VOID_P}");')
        elif p.kind == "ostr":
            o.append(f"  char* {v} = nullptr;")
            pushes.append(f"  {NS}PushOwnedString(L, {v});")
        elif p.kind == "oint":
            o.append(f"  int {v} = 0;")
            pushes.append(f"  {NS}PushInt(L, {v});")
        elif p.kind == "oenum":
            o.append(f"  {p.text} {v} = static_cast<{p.text}>(0);")
            pushes.append(f"  {NS}PushInt(L, static_cast<int>({v}));")
        elif p.kind == "ouint":
            o.append(f"  unsigned int {v} = 0;")
            pushes.append(f"  {NS}PushUnsigned(L, {v});")
        elif p.kind == "obool":
            o.append(f"  unsigned char {v} = 0;")
            pushes.append(f"  {NS}PushBool(L, {v});")
        elif p.kind == "odbl":
            o.append(f"  double {v} = 0;")
            pushes.append(f"  lua_pushnumber(L, {v});")
        elif p.kind == "oarr":
            o.append(f"  {ELEM[p.letter]}** {v} = nullptr;")
            pushes.append(f"  convert{CONV[p.letter]}ArrayToTable(L, {v});")
        else:
            raise AssertionError(p.kind)
        call_args.append(f"&{v}" if p.kind.startswith("o") else v)
    call = f"{f.call}({', '.join(call_args)})"
    r = f.result
    if r == "status":
        o.append(f"  const int vmark_result = static_cast<int>({call});")
    elif r == "cstr":
        o.append(f"  const char* vmark_result = {call};")
    elif r in ("ownstr",):
        o.append(f"  char* vmark_result = {call};")
    elif r in ("keys", "strtable"):
        o.append(f"  char** vmark_result = {call};")
    elif r == "intbool":
        o.append(f"  const int vmark_result = {call};")
    elif r.startswith("uptr:"):
        o.append(f"  void* vmark_result = {call};")
    elif r == "drop":
        o.append(f"  (void){call};")
    else:
        o.append(f"  {call};")
    o += frees
    for p in f.params:
        if p.release == "always":
            o.append(f"  {NS}MarkReleased(L, {index[id(p)]});")
        elif p.release == "on_success":
            o += ["  if (vmark_result == 0)", f"    {NS}MarkReleased(L, {index[id(p)]});"]
    count = len(pushes)
    if r == "status":
        o.append("  lua_pushnumber(L, vmark_result);")
        count += 1
    elif r == "cstr":
        o.append(f"  {NS}PushString(L, vmark_result);")
        count += 1
    elif r == "ownstr":
        o.append(f"  {NS}PushOwnedString(L, vmark_result);")
        count += 1
    elif r in ("keys", "strtable"):
        o.append("  convertStrArrayToTable(L, vmark_result);")
        count += 1
    elif r == "intbool":
        o.append(f"  {NS}PushBool(L, vmark_result);")
        count += 1
    elif r.startswith("uptr:"):
        o.append(f'  {NS}PushPointer(L, vmark_result, "{r[5:]}");')
        count += 1
    o += pushes
    o += [f"  return {count};", "}", ""]
    return o


def function_table(name: str, functions: list[F], idents: list[str]) -> list[str]:
    o = [f"const {NS}Function {name}[] = {{"]
    o += [f'    {{"{f.lua}", &{ident}}},' for f, ident in zip(functions, idents)]
    return o + ["};", ""]


def write_if_changed(path: Path, text: str) -> None:
    try:
        if path.read_text() == text:
            return
    except OSError:
        pass
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text)
    os.replace(temporary, path)


# ------------------------------------------------------------------ the core

SETTING_KINDS = [("string", "s"), ("json", "s"), ("int", "i"), ("bool", "b"), ("double", "d"),
                 ("arrayofstring", "as"), ("arrayofint", "ai"), ("arrayofbool", "ab"),
                 ("arrayofdouble", "ad")]

CORE_CONSTANTS = (
    [(f"VMARK_CORE_STATUS_{n}", v) for v, n in enumerate(
        ["NO_ERROR", "INVALID_PARAMS", "ALLOC_FAILED", "MULTI_THREAD_ACCESS", "IPC_FAILED",
         "INCORRECT_SETTING_TYPE", "SETTING_NOT_PRESENT", "INTERNAL_EXCEPTION_CAUGHT",
         "UNSUPPORTED_FUNCTION", "REMOTE_FUNCTION_FAILURE", "DISABLED_TARGET"])]
    + [(f"VMARK_CORE_LOG_PRIORITY_{n}", v) for v, n in enumerate(
        ["EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG", "AUDIT",
         "NOTSET"])]
    + [(f"VMARK_CORE_SETTING_TYPE_{n}", v) for v, n in enumerate(
        ["STRING", "JSON", "INT", "BOOL", "DOUBLE", "ARRAYOFSTRING", "ARRAYOFINT", "ARRAYOFBOOL",
         "ARRAYOFDOUBLE", "UNKNOWN"])])


def setting_in(code: str) -> P:
    if code.startswith("a"):
        return P("arr", letter=code[1])
    return {"s": s_, "i": i_, "b": b_, "d": d_}[code]()


def setting_out(code: str) -> list[P]:
    if code.startswith("a"):
        return [P("oarr", letter=code[1]), P("oint")]
    return [P({"s": "ostr", "i": "oint", "b": "obool", "d": "odbl"}[code])]


def core_functions() -> list[F]:
    c = "vmark_core_"
    status = "vmark_core_status"
    priority = "vmark_core_log_priority"
    fs = [
        F(c + "status_to_string", c + "status_to_string", [i_(status)], "cstr"),
        F(c + "init", c + "init", []),
        F(c + "deinit", c + "deinit", []),
        F(c + "ipc_initiator_init", c + "ipc_initiator_init", [ptr(), s_(), P("optr")]),
        F(c + "ipc_target_init", c + "ipc_target_init", [ptr(), s_(), s_(), s_(), P("optr")]),
        F(c + "ipc_deinit", c + "ipc_deinit", [ptr("always")]),
        F(c + "ipc_initiator_command_send", c + "ipc_initiator_command_send",
          [ptr(), s_(), s_(), s_(), s_()]),
        F(c + "ipc_initiator_response_receive", c + "ipc_initiator_response_receive",
          [ptr(), i_(), P("ostr"), P("ostr"), P("ostr"), P("ostr")]),
        F(c + "ipc_initiator_event_receive", c + "ipc_initiator_event_receive",
          [ptr(), u_(), P("ostr"), P("ostr")]),
        F(c + "ipc_initiator_event_subscribe", c + "ipc_initiator_event_subscribe", [ptr(), s_()]),
        F(c + "ipc_initiator_event_unsubscribe", c + "ipc_initiator_event_unsubscribe",
          [ptr(), s_()]),
        F(c + "ipc_target_command_receive", c + "ipc_target_command_receive",
          [ptr(), u_(), P("ostr"), P("ostr"), P("ostr")]),
        F(c + "ipc_target_response_send", c + "ipc_target_response_send",
          [ptr(), s_(), s_(), s_()]),
        F(c + "ipc_target_event_send", c + "ipc_target_event_send", [ptr(), s_()]),
    ]
    for name, cb_type in [("ipc_initiator_response_receive_callback",
                           "initiator_response_receive_callback"),
                          ("ipc_initiator_event_receive_callback",
                           "initiator_event_receive_callback"),
                          ("ipc_target_command_receive_callback",
                           "target_command_receive_callback")]:
        fs.append(F(c + name, c + name, [ptr(), cb(cb_type), ptr()]))
    fs += [
        F(c + "logging_init", c + "logging_init", [s_(), P("optr")]),
        F(c + "logging_deinit", c + "logging_deinit", [ptr("always")]),
        F(c + "logging_is_priority_active", c + "logging_is_priority_active",
          [ptr(), i_(priority), P("oint")]),
        F(c + "logging_log", NS + "LogVerbatim", [ptr(), i_(priority), s_()]),
        F(c + "settings_init", c + "settings_init", [s_()]),
        F(c + "settings_deinit", c + "settings_deinit", []),
        F(c + "configuration_init", c + "configuration_init", [s_()]),
        F(c + "configuration_deinit", c + "configuration_deinit", []),
    ]
    for kind, code in SETTING_KINDS:
        fs.append(F(f"{c}settings_set_default_{kind}_value", f"{c}settings_set_default_{kind}_value",
                    [s_(), setting_in(code)]))
    for kind, code in SETTING_KINDS:
        fs.append(F(f"{c}settings_set_{kind}_value", f"{c}settings_set_{kind}_value",
                    [s_(), setting_in(code)]))
    for store in ("settings", "configuration"):
        for kind, code in SETTING_KINDS:
            fs.append(F(f"{c}{store}_get_{kind}_value", f"{c}{store}_get_{kind}_value",
                        [s_()] + setting_out(code)))
    for store in ("settings", "configuration"):
        fs += [
            F(f"{c}{store}_get_all_keys", f"{c}{store}_get_all_keys", [], "keys"),
            F(f"{c}{store}_get_type", f"{c}{store}_get_type",
              [s_(), P("oenum", "vmark_core_settings_type")]),
            F(f"{c}{store}_does_key_exist", f"{c}{store}_does_key_exist", [s_()], "intbool"),
        ]
    fs += [
        F(c + "settings_delete_key", c + "settings_delete_key", [s_()]),
        F(c + "debug_settings_dump", c + "debug_settings_dump", [], "drop"),
        F(c + "debug_get_setting_path", c + "debug_get_setting_path", [], "ownstr"),
    ]
    return fs


def array_functions() -> list[F]:
    c = "vmark_core_"
    fs = []
    for name, letter, text in [("bool", "b", "unsigned char **"), ("uint", "u", "unsigned int **"),
                               ("int", "i", "int **"), ("double", "d", "double **")]:
        fs.append(F(f"{c}alloc_{name}_array", f"{c}alloc_{name}_array", [u_()], f"uptr:{text}"))
    fs.append(F(c + "alloc_string_array", c + "alloc_string_array", [u_()], "strtable"))
    for name, letter in [("bool", "b"), ("uint", "u"), ("int", "i"), ("double", "d")]:
        fs.append(F(f"{c}free_{name}_array", f"{c}free_{name}_array",
                    [P("arr", letter=letter, consumed=True)], "void"))
    fs.append(F(c + "free_string_array", c + "free_string_array",
                [P("tptr", "char **", release="always")], "void"))
    return fs


def core_source() -> str:
    core, arrays = core_functions(), array_functions()
    assert len(core) == 70 and len(arrays) == 10 and len(CORE_CONSTANTS) == 31
    o = ["// Generated by tools/codegen/ipc_lua_gen.py; do not edit.",
         '#include "vmark/lua/CoreBindings.h"', "",
         '#include "vmark/core/Ipc.h"', '#include "vmark/core/Logging.h"',
         '#include "vmark/core/Settings.h"', '#include "vmark/core/Status.h"', "",
         "namespace {", ""]
    idents = [f"Core_{f.lua}" for f in core]
    aidents = [f"Array_{f.lua}" for f in arrays]
    for f, ident in zip(core, idents):
        o += wrapper(f, ident)
    for f, ident in zip(arrays, aidents):
        o += wrapper(f, ident)
    o += function_table("kCore", core, idents)
    o += function_table("kArrays", arrays, aidents)
    o.append(f"const {NS}Constant kConstants[] = {{")
    o += [f'    {{"{name}", {value}}},' for name, value in CORE_CONSTANTS]
    o += ["};", "", "}  // namespace", "", "namespace vmark::lua {", "",
          "FunctionList CoreFunctions() { return {kCore, sizeof kCore / sizeof kCore[0]}; }",
          "FunctionList ArrayFunctions() { return {kArrays, sizeof kArrays / sizeof kArrays[0]}; }",
          "ConstantList CoreConstants() {",
          "  return {kConstants, sizeof kConstants / sizeof kConstants[0]};", "}", "",
          "}  // namespace vmark::lua", ""]
    return "\n".join(o)


# ------------------------------------------------------------- an interface


def interface_functions(i: Interface) -> list[F]:
    api = f"vmark_api_{i.name}"
    free_prefix = ("nullptr",) if i.free_uuid == "cookie_first" else ()
    fs = [
        F(f"{api}_initiator_init", f"{api}_initiator_init", [ptr(), P("optr"), b_(), s_()]),
        F(f"{api}_initiator_deinit", f"{api}_initiator_deinit", [ptr("always")]),
        F(f"{api}_get_initiator_version", f"{api}_get_initiator_version",
          [ptr(), P("ouint"), P("ouint")]),
        F(f"{api}_free_uuid", f"{api}_free_uuid", [ptr("always")], "void", free_prefix),
        F(f"{api}_register_default_callbacks", f"{api}_register_default_callbacks", [ptr()],
          "void"),
        F(f"{api}_unregister_default_callbacks", f"{api}_unregister_default_callbacks", [ptr()],
          "void"),
    ]
    v = f"{api}___get_target_version__"
    vcb = f"{v}_method_callback_func_ptr"
    fs += [
        F(f"{v}_send", f"{v}_send", [ptr(), s_(), P("ouint"), P("ouint")]),
        F(f"{v}_non_blocking_send", f"{v}_non_blocking_send", [ptr(), s_(), P("optr")]),
        F(f"{v}_receive", f"{v}_receive",
          [ptr(), b_(), s_(), uuid_arg(), P("ouint"), P("ouint")]),
        F(f"{v}_send_async", f"{v}_send_async", [ptr(), s_(), cb(vcb), ptr()]),
        F(f"{v}_cancel_async", f"{v}_cancel_async", [ptr(), cb(vcb), ptr()]),
    ]
    for m in i.methods:
        if not m.response:
            raise ipc_desc.DescriptionError(
                f"{i.source}: method {m.name!r} without response has no Lua binding")
        p = f"{api}_{m.name}"
        mcb = f"{p}_method_callback_func_ptr"
        ins = [member_in(x) for x in m.inputs]

        def outs():
            return [member_out(x) for x in m.outputs]

        fs += [
            F(f"{p}_send", f"{p}_send", [ptr(), s_()] + ins + outs()),
            F(f"{p}_send_with_timeout", f"{p}_send_with_timeout",
              [ptr(), s_(), i_()] + [member_in(x) for x in m.inputs] + outs()),
            F(f"{p}_non_blocking_send", f"{p}_non_blocking_send",
              [ptr(), s_(), P("optr")] + [member_in(x) for x in m.inputs]),
            F(f"{p}_receive", f"{p}_receive", [ptr(), b_(), s_(), uuid_arg()] + outs()),
            F(f"{p}_receive_with_timeout", f"{p}_receive_with_timeout",
              [ptr(), s_(), i_(), uuid_arg()] + outs()),
            F(f"{p}_send_async", f"{p}_send_async",
              [ptr(), s_()] + [member_in(x) for x in m.inputs] + [cb(mcb), ptr()]),
            F(f"{p}_cancel_async", f"{p}_cancel_async", [ptr(), cb(mcb), ptr()]),
        ]
    for e in i.events:
        p = f"{api}_{e.name}"
        h = f"{p}_event_callback_func_ptr"
        fs += [
            F(f"{p}_register_event_handler", f"{p}_register_event_handler",
              [ptr(), cb(h), ptr()], "void"),
            F(f"{p}_unregister_event_handler", f"{p}_unregister_event_handler", [ptr(), cb(h)],
              "void"),
            F(f"{p}_unregister_event_handler_with_context",
              f"{p}_unregister_event_handler_with_context", [ptr(), cb(h), ptr()], "void"),
            F(f"{p}_receive_event", f"{p}_receive_event",
              [ptr(), b_()] + [member_out(x) for x in e.members]),
        ]
    return fs


def constant_value(c) -> str:
    if c.type.letter == "b":
        return "1" if c.value else "0"
    if c.type.letter == "s":
        raise ipc_desc.DescriptionError(f"constant {c.name!r}: text constants have no Lua form")
    return repr(float(c.value)) if c.type.letter == "d" else str(int(c.value))


def interface_source(i: Interface, source: str) -> str:
    api = f"vmark_api_{i.name}"
    fs = interface_functions(i)
    idents = [f"Bound_{f.lua}" for f in fs]
    o = [f"// Generated by tools/codegen/ipc_lua_gen.py from {source}; do not edit.",
         f"// The Lua module {api}: the core functions and an initiator of the",
         f"// interface {i.name}.", "",
         f'#include "vmark/interfaces/{i.name}_initiator.h"', '#include "vmark/lua/CoreBindings.h"',
         '#include "vmark/lua/Runtime.h"', "", "namespace {", ""]
    for f, ident in zip(fs, idents):
        o += wrapper(f, ident)
    o += function_table("kFunctions", fs, idents)
    o.append(f"const {NS}Constant kConstants[] = {{")
    o += [f'    {{"{c.name}", {constant_value(c)}}},' for c in i.constants]
    o += ['    {"", 0},  // keeps the array non-empty', "};", "", "}  // namespace", "",
          'extern "C" {', "",
          f'__attribute__((visibility("default"))) extern const char luaopen_{api}_luacode[];',
          f'const char luaopen_{api}_luacode[] = "";', "",
          f'__attribute__((visibility("default"))) int luaopen_{api}_user(lua_State* L) {{',
          f"  return {NS}RunUserCode(L, luaopen_{api}_luacode);", "}", "",
          f'__attribute__((visibility("default"))) int luaopen_{api}(lua_State* L) {{',
          f"  const {NS}FunctionList functions[] = {{",
          f"      {NS}CoreFunctions(), {NS}ArrayFunctions(),",
          "      {kFunctions, sizeof kFunctions / sizeof kFunctions[0]}};",
          f"  const {NS}ConstantList constants[] = {{",
          f"      {NS}CoreConstants(), {{kConstants, sizeof kConstants / sizeof kConstants[0] - 1}}}};",
          f'  return {NS}OpenModule(L, "{api}", functions, 3, constants, 2, &luaopen_{api}_user);',
          "}", "", '}  // extern "C"', ""]
    return "\n".join(o)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--core", type=Path)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--source-root", type=Path)
    parser.add_argument("descriptions", nargs="*")
    args = parser.parse_args(argv)
    if args.core is not None:
        write_if_changed(args.core, core_source())
    if args.descriptions and args.out is None:
        parser.error("--out is needed with descriptions")
    try:
        for path in args.descriptions:
            iface = ipc_desc.load(path)
            source = Path(path)
            if args.source_root is not None:
                try:
                    source = source.resolve().relative_to(args.source_root.resolve())
                except ValueError:
                    pass
            write_if_changed(args.out / f"vmark_api_{iface.name}.cpp",
                             interface_source(iface, str(source)))
    except ipc_desc.DescriptionError as error:
        print(f"ipc_lua_gen: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
