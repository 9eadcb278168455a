#!/usr/bin/python3
"""Generates the C++ IPC API of each interface described in interfaces/ipc/.

For a description <if>.toml it writes
    include/vmark/interfaces/<if>_initiator.h  flat initiator API (C linkage) and I<If>Initiator
    include/vmark/interfaces/<if>_target.h     flat target API, I<If>Target,
                                               VmarkApi<IfCamel>TargetImplBase and ...TargetRun
    src/<if>_initiator.cpp, src/<if>_target.cpp
under the output directory. Files whose content did not change are left
untouched, so that a rebuild does not recompile them. Conversions, list
handling and member reads live in vmark/interfaces/GeneratedSupport.h and
ApiHelpers.h; the code emitted here is the per-interface wiring only.

Usage: ipc_api_gen.py --out DIR [--source-root DIR] DESCRIPTION...
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ipc_desc  # noqa: E402
from ipc_desc import Event, Interface, Member, Method, Type  # noqa: E402

CORE_INTERFACES_HEADER = "vmark/core/Interfaces.h"
CORE_IPC_HEADER = "vmark/core/Ipc.h"
IPC_COOKIE = "ipcCookie"
GEN = "vmark::api::gen::"

ELEM = {"u": "unsigned int", "i": "int", "b": "unsigned char", "d": "double", "s": "char"}
TAG_UPPER = {"s": "STR", "u": "UINT", "i": "INT", "b": "BOOL", "d": "DBL"}
TAG_LOWER = {"s": "char", "u": "unsigned int", "i": "int", "b": "unsigned char", "d": "double"}
READ = {"u": "ReadU", "i": "ReadI", "b": "ReadB", "d": "ReadD", "s": "ReadS"}
PUT = {"u": "PutU", "i": "PutI", "b": "PutB", "d": "PutD", "s": "PutS"}
PRINT = {"u": "%u", "i": "%i", "d": "%f", "s": '\\"%s\\"', "b": "%s"}
VERSION = "__get_target_version__"


def cap(name: str) -> str:
    return name[:1].upper() + name[1:]


def camel(name: str, upper: bool) -> str:
    parts = [p for p in name.split("_") if p]
    text = "".join(cap(p) for p in parts)
    return text if upper else text[:1].lower() + text[1:]


# C spellings of a member in its different roles.
def c_in(t: Type) -> str:
    """Handed in: inputs, send_response outputs, event members to send."""
    if t.is_list:
        return f"{ELEM[t.letter]}**"
    return "const char*" if t.letter == "s" else ELEM[t.letter]


def c_out(t: Type) -> str:
    """A place receiving an output."""
    if t.is_list:
        return f"{ELEM[t.letter]}***"
    return "char**" if t.letter == "s" else f"{ELEM[t.letter]}*"


def c_cb(t: Type) -> str:
    """A value handed to an asynchronous callback."""
    if t.is_list:
        return f"{ELEM[t.letter]}**"
    return "char*" if t.letter == "s" else ELEM[t.letter]


# An event handler receives the members as their sender handed them in.
c_handler = c_in


def c_pulled(t: Type) -> str:
    """A place receiving an input of a pulled command."""
    if t.is_list:
        return f"{ELEM[t.letter]}***"
    return "const char**" if t.letter == "s" else f"{ELEM[t.letter]}*"


def params(members: list[Member], spell, prefix: str = "") -> list[str]:
    return [f"{spell(m.type)} {prefix}{m.name}" for m in members]


def join(items: list[str]) -> str:
    return ", ".join(items)


def read_local(t: Type, v: str, expr: str) -> tuple[str, str]:
    """A string or number read into the local v, and the argument that hands it on."""
    if t.letter == "s":
        return f"    const std::string& {v} = {expr};", f"{v}.c_str()"
    return f"    const {ELEM[t.letter]} {v} = {expr};", v


def read_expr(t: Type, obj: str, name: str, lenient: bool) -> str:
    suffix = "Lenient" if lenient else ""
    function = "ReadA" if t.is_list else READ[t.letter]
    return f'{GEN}{function}{suffix}({obj}, "{name}")'


def put_stmt(t: Type, obj: str, name: str, value: str) -> str:
    if t.is_list:
        return f'{GEN}PutList<{ELEM[t.letter]}>({obj}, "{name}", {value});'
    return f'{GEN}{PUT[t.letter]}({obj}, "{name}", {value});'


def refuse_text(t: Type, name: str, where: str, side: str, indent: str,
                fail: list[str]) -> list[str]:
    """Refuses a NULL string or list, and text that is not UTF-8 (which the
    receiving JSON reader would refuse, losing the whole message)."""
    sep = ":" if t.is_list else ": "
    check = f"{GEN}ValidUtf8List" if t.is_list else f"{GEN}ValidUtf8"
    o = [f"{indent}if ({name} == nullptr) {{",
         f'{indent}  IPC_LOG_WARNING("{side}{sep}%s called with null input pointer {name}", '
         f'"{where}");']
    o += [indent + "  " + line for line in fail]
    o += [f"{indent}}}"]
    if t.letter != "s":
        return o
    o += [f"{indent}if (!{check}({name})) {{",
          f'{indent}  IPC_LOG_WARNING("{side}{sep}%s called with invalid UTF-8 in {name}", '
          f'"{where}");']
    o += [indent + "  " + line for line in fail]
    o += [f"{indent}}}"]
    return o


def is_text(t: Type) -> bool:
    return t.is_list or t.letter == "s"


def zero(t: Type) -> str:
    if t.is_list or t.letter == "s":
        return "nullptr"
    return "0.0" if t.letter == "d" else "0"


class Names:
    def __init__(self, iface: Interface):
        self.i = iface
        self.if_ = iface.name
        self.If = cap(iface.name)
        self.IfCamel = camel(iface.name, True)
        self.initiator = f"I{self.If}Initiator"
        self.target = f"I{self.If}Target"
        self.impl = f"VmarkApi{self.IfCamel}TargetImplBase"
        self.run = f"VmarkApi{self.IfCamel}TargetRun"
        self.api = f"vmark_api_{iface.name}"
        self.table = f"{self.api}_target_methods"

    def callback_type(self, m: Method) -> str:
        return f"{self.api}_{m.name}_method_callback_func_ptr"

    @property
    def version_callback_type(self) -> str:
        return f"{self.api}___get_target_version___method_callback_func_ptr"

    def handler_type(self, e: Event) -> str:
        return f"{self.api}_{e.name}_event_callback_func_ptr"

    def function_type(self, m: Method) -> str:
        return f"{self.api}_{m.name}_function"


def header_line(iface: Interface, root: Path | None) -> str:
    source = Path(iface.source)
    if root is not None:
        try:
            source = source.resolve().relative_to(root.resolve())
        except ValueError:
            pass
    return f"// Generated by tools/codegen/ipc_api_gen.py from {source}; do not edit.\n"


# ---------------------------------------------------------------- constants


def constants_block(n: Names) -> list[str]:
    """The interface's named values, C-compatible, for both headers: integers
    as enumerators, other values as constants; guarded so that a unit may
    include both headers."""
    i = n.i
    if not i.constants:
        return []
    guard = f"{n.api.upper()}_CONSTANTS"
    o = [f"#ifndef {guard}", f"#define {guard}", "// Named values of the interface."]
    enumerators = []
    others = []
    for c in i.constants:
        value = c.value
        if c.type.letter in "uib" and -2**31 <= int(value) < 2**31:
            enumerators.append(f"  {c.name} = {int(value)},")
        elif c.type.letter in "uib":
            others.append(f"static const unsigned int {c.name} = {int(value)}u;")
        elif c.type.letter == "d":
            others.append(f"static const double {c.name} = {float(value)!r};")
        else:
            text = '"' + str(value).replace("\\", "\\\\").replace('"', '\\"') + '"'
            others.append(f"static const char* const {c.name} = {text};")
    if enumerators:
        o += ["enum {"] + enumerators + ["};"]
    o += others
    o += [f"#endif  // {guard}", ""]
    return o


# ---------------------------------------------------------------- initiator


def initiator_header(n: Names, first: str) -> str:
    i = n.i
    out = [first, "#pragma once\n",
           f"// Initiator side of the IPC interface {i.name} (version {i.major}.{i.minor}).",
           "//",
           f"// The flat functions wrap one {n.initiator} object, whose address is the",
           "// cookie. Every output pointer, callback and the cookie must be valid (only",
           "// deinit accepts NULL). Strings handed out are heap copies freed with free;",
           "// lists are freed with the matching vmark_core_free_*_array.\n",
           '#include "vmark/core/Status.h"\n',
           "#ifdef __cplusplus", 'extern "C" {', "#endif\n"]
    out += constants_block(n)
    for m in i.methods:
        if not m.response:
            continue
        out.append(f"typedef void (*{n.callback_type(m)})("
                   + join(["char* identifier", "vmark_core_status status"]
                          + params(m.outputs, c_cb) + ["void* context"]) + ");")
    out.append(f"typedef void (*{n.version_callback_type})(char* identifier, "
               "vmark_core_status status, unsigned int target_major, unsigned int target_minor, "
               "void* context);")
    for e in i.events:
        out.append(f"typedef void (*{n.handler_type(e)})("
                   + join(params(e.members, c_handler) + ["void* context"]) + ");")
    out.append("")
    for line in initiator_flat_decls(n):
        out.append(line + ";")
    out += ["", "#ifdef __cplusplus", '}  // extern "C"', "",
            "#include <map>", "#include <mutex>", "#include <string>", "#include <utility>",
            "#include <vector>", "", '#include "json/elements.h"',
            f'#include "{CORE_INTERFACES_HEADER}"', ""]
    out += initiator_class(n)
    out += ["", "#endif  // __cplusplus", ""]
    return "\n".join(out)


def initiator_flat_decls(n: Names) -> list[str]:
    i, api = n.i, n.api
    decls = [
        f"vmark_core_status {api}_initiator_init(void* log_cookie, void** vmark_cookie, "
        "unsigned char register_events, const char* broker_host)",
        f"vmark_core_status {api}_initiator_deinit(void* vmark_cookie)",
        f"vmark_core_status {api}_get_initiator_version(void* vmark_cookie, unsigned int* major, "
        "unsigned int* minor)",
        (f"void {api}_free_uuid(void* vmark_cookie, void* vmark_handle)"
         if i.free_uuid == "cookie_first" else f"void {api}_free_uuid(void* vmark_handle)"),
    ]
    for m in i.methods:
        ins, outs = params(m.inputs, c_in), params(m.outputs, c_out)
        p = f"{api}_{m.name}"
        if not m.response:
            decls.append(f"vmark_core_status {p}_non_blocking_send("
                         + join(["void* vmark_cookie", "const char* vmark_target"] + ins) + ")")
            continue
        decls += [
            f"vmark_core_status {p}_send("
            + join(["void* vmark_cookie", "const char* vmark_target"] + ins + outs) + ")",
            f"vmark_core_status {p}_send_with_timeout("
            + join(["void* vmark_cookie", "const char* vmark_target", "int vmark_timeout"] + ins
                   + outs) + ")",
            f"vmark_core_status {p}_non_blocking_send("
            + join(["void* vmark_cookie", "const char* vmark_target", "void** vmark_handle"] + ins)
            + ")",
            f"vmark_core_status {p}_receive("
            + join(["void* vmark_cookie", "unsigned char vmark_wait", "const char* vmark_target",
                    "void* vmark_handle"] + outs) + ")",
            f"vmark_core_status {p}_receive_with_timeout("
            + join(["void* vmark_cookie", "const char* vmark_target", "int vmark_timeout",
                    "void* vmark_handle"] + outs) + ")",
            f"vmark_core_status {p}_send_async("
            + join(["void* vmark_cookie", "const char* vmark_target"] + ins
                   + [f"{n.callback_type(m)} vmark_callback", "void* vmark_context"]) + ")",
            f"vmark_core_status {p}_cancel_async(void* vmark_cookie, {n.callback_type(m)} "
            "vmark_callback, void* vmark_context)",
        ]
    v = f"{api}___get_target_version__"
    cb = n.version_callback_type
    decls += [
        f"vmark_core_status {v}_send(void* vmark_cookie, const char* vmark_target, "
        "unsigned int* target_major, unsigned int* target_minor)",
        f"vmark_core_status {v}_non_blocking_send(void* vmark_cookie, const char* vmark_target, "
        "void** vmark_handle)",
        f"vmark_core_status {v}_receive(void* vmark_cookie, unsigned char vmark_wait, "
        "const char* vmark_target, void* vmark_handle, unsigned int* target_major, "
        "unsigned int* target_minor)",
        f"vmark_core_status {v}_send_async(void* vmark_cookie, const char* vmark_target, "
        f"{cb} vmark_callback, void* vmark_context)",
        f"vmark_core_status {v}_cancel_async(void* vmark_cookie, {cb} vmark_callback, "
        "void* vmark_context)",
    ]
    for e in i.events:
        p = f"{api}_{e.name}"
        h = n.handler_type(e)
        decls += [
            f"void {p}_register_event_handler(void* vmark_cookie, {h} vmark_handler, "
            "void* vmark_context)",
            f"void {p}_unregister_event_handler(void* vmark_cookie, {h} vmark_handler)",
            f"void {p}_unregister_event_handler_with_context(void* vmark_cookie, {h} "
            "vmark_handler, void* vmark_context)",
            f"vmark_core_status {p}_receive_event("
            + join(["void* vmark_cookie", "unsigned char vmark_wait"]
                   + params(e.members, c_out)) + ")",
        ]
    decls += [f"void {api}_register_default_callbacks(void* vmark_cookie)",
              f"void {api}_unregister_default_callbacks(void* vmark_cookie)"]
    return decls


def initiator_class(n: Names) -> list[str]:
    i, cls, if_ = n.i, n.initiator, n.if_
    o = [f"// Calls the methods of a target of the interface {i.name} and receives its",
         "// events. Synchronous calls run on the caller's thread and take no lock;",
         "// asynchronous callbacks run on the poll thread of the calling thread's",
         "// connection, event handlers on that of the constructing thread. A callback",
         "// must not start or cancel a call of its own method, a handler must not",
         "// (un)register handlers of its own event: those mutexes are not recursive.",
         f"class {cls} : public vmarkInitiatorInterfaces {{", " public:",
         f"  static constexpr unsigned int kMajorVersion = {i.major};",
         f"  static constexpr unsigned int kMinorVersion = {i.minor};",
         f"  static constexpr unsigned int kPoolSize = {i.pool_size};", "",
         "  // Throws std::runtime_error when the core refuses the initiator or the",
         "  // event subscription fails.",
         f"  {cls}(void* log_cookie, unsigned char register_events, const char* broker_host);",
         f"  ~{cls}() override;",
         f"  {cls}(const {cls}&) = delete;",
         f"  {cls}& operator=(const {cls}&) = delete;", "",
         "  void subclassResponseDispatch(const char* response, char* identifier, char* uuid,",
         "                                json::Object& message) override;"]
    if i.events:
        o.append("  void subclassEventDispatch(const char* event, json::Object& message) override;")
    o.append("")
    for m in i.methods:
        p = f"{if_}_{m.name}"
        ins, outs = params(m.inputs, c_in), params(m.outputs, c_out)
        if not m.response:
            o.append(f"  vmark_core_status {p}_non_blocking_send("
                     + join(["const char* vmark_target"] + ins) + ");")
        else:
            o += [
                f"  vmark_core_status {p}_send("
                + join(["const char* vmark_target", "int vmark_timeout"] + ins + outs) + ");",
                f"  vmark_core_status {p}_non_blocking_send("
                + join(["const char* vmark_target", "void** vmark_handle"] + ins) + ");",
                f"  vmark_core_status {p}_receive("
                + join(["const char* vmark_target", "int vmark_timeout", "void* vmark_handle"]
                       + outs) + ");",
                f"  vmark_core_status {p}_send_async("
                + join(["const char* vmark_target"] + ins
                       + [f"{n.callback_type(m)} vmark_callback", "void* vmark_context"]) + ");",
                f"  vmark_core_status {p}_cancel_async({n.callback_type(m)} vmark_callback, "
                "void* vmark_context);",
                f"  void {if_}{cap(m.name)}Callback(char* vmark_identifier, char* vmark_uuid, "
                "json::Object& vmark_response);",
            ]
        o.append(f"  vmark_core_status {p}_utility_send("
                 + join(["const char* vmark_target", "const char* vmark_uuid"] + ins) + ");")
    v = f"{if_}___get_target_version__"
    cb = n.version_callback_type
    o += [
        f"  vmark_core_status {v}_send(const char* vmark_target, unsigned int* target_major, "
        "unsigned int* target_minor);",
        f"  vmark_core_status {v}_non_blocking_send(const char* vmark_target, void** "
        "vmark_handle);",
        f"  vmark_core_status {v}_receive(unsigned char vmark_wait, const char* vmark_target, "
        "void* vmark_handle, unsigned int* target_major, unsigned int* target_minor);",
        f"  vmark_core_status {v}_send_async(const char* vmark_target, {cb} vmark_callback, "
        "void* vmark_context);",
        f"  vmark_core_status {v}_cancel_async({cb} vmark_callback, void* vmark_context);",
        f"  vmark_core_status {v}_utility_send(const char* vmark_target, const char* vmark_uuid);",
        f"  void {if_}{VERSION}Callback(char* vmark_identifier, char* vmark_uuid, "
        "json::Object& vmark_response);",
        "  void checkVersions(unsigned int target_major, unsigned int target_minor);",
    ]
    for e in i.events:
        p = f"{if_}_{e.name}"
        h = n.handler_type(e)
        o += [
            f"  void {p}_register_event_handler({h} vmark_handler, void* vmark_context);",
            f"  void {p}_unregister_event_handler({h} vmark_handler);",
            f"  void {p}_unregister_event_handler({h} vmark_handler, void* vmark_context);",
            f"  vmark_core_status {p}_receive_event("
            + join(["unsigned char vmark_wait"] + params(e.members, c_out)) + ");",
            f"  void {if_}{cap(e.name)}(json::Object& vmark_event);",
        ]
    o += [
        f"  vmark_core_status {if_}_get_initiator_version(unsigned int* major, "
        "unsigned int* minor);",
        "  void register_default_callbacks();",
        "  void unregister_default_callbacks();", "",
        " private:",
        f"  using ResponseMember = void ({cls}::*)(char*, char*, json::Object&);",
        "  void initializeMethodStructures();",
        "  void initializeEventStructures(unsigned char register_events);", "",
        "  std::map<std::string, ResponseMember> methods_;  // Filled at construction.",
    ]
    for m in i.methods:
        if m.response:
            o += [f"  std::map<std::string, std::pair<{n.callback_type(m)}, void*>> "
                  f"call_{m.name}_pending_;  // Guarded by call_{m.name}_mutex_.",
                  f"  std::mutex call_{m.name}_mutex_;"]
    o += [f"  std::map<std::string, std::pair<{cb}, void*>> version_pending_;  "
          "// Guarded by version_mutex_.",
          "  std::mutex version_mutex_;"]
    if i.events:
        o.append(f"  using EventMember = void ({cls}::*)(json::Object&);")
        o.append("  std::map<std::string, EventMember> events_;  // Filled at construction.")
    for e in i.events:
        o += [f"  std::vector<std::pair<{n.handler_type(e)}, void*>> event_{e.name}_handlers_;  "
              f"// Guarded by event_{e.name}_mutex_.",
              f"  std::mutex event_{e.name}_mutex_;"]
    o.append("};")
    return o


def initiator_source(n: Names, first: str) -> str:
    i, cls, if_, api = n.i, n.initiator, n.if_, n.api
    lenient = i.receive_reading == "lenient"
    o = [first, f'#include "vmark/interfaces/{if_}_initiator.h"', "",
         "#include <cstdio>", "#include <cstdlib>", "#include <exception>",
         "#include <stdexcept>", "#include <string>", "",
         f'#include "{CORE_IPC_HEADER}"', '#include "vmark/interfaces/ApiHelpers.h"',
         '#include "vmark/interfaces/GeneratedSupport.h"', "", "namespace {", "",
         "// Exceptions never cross back into the core's poll thread.",
         "void ResponseTrampoline(char** category, char** identifier, char** uuid, char** payload,",
         "                        void* context) {",
         "  try {",
         f"    static_cast<{cls}*>(context)->initiatorResponseCallback(category, identifier, uuid, "
         "payload);",
         "  } catch (...) {", "  }", "}", ""]
    if i.events:
        o += ["void EventTrampoline(char** category, char** payload, void* context) {",
              "  try {",
              f"    static_cast<{cls}*>(context)->initiatorCallback(category, payload);",
              "  } catch (...) {", "  }", "}", ""]
    for e in i.events:
        fmt, args = [], []
        for mem in e.members:
            v = f"v_{mem.name}"
            if mem.type.is_list:
                fmt.append("%s")
                args.append(f"arraytostring<{ELEM[mem.type.letter]}>({v}, "
                            f"{'true' if mem.type.letter == 's' else 'false'}, "
                            f"{'true' if mem.type.letter == 'b' else 'false'}).c_str()")
            elif mem.type.letter == "b":
                fmt.append("%s")
                args.append(f'{v} != 0 ? "true" : "false"')
            else:
                fmt.append(PRINT[mem.type.letter])
                args.append(v)
        o += [f"void Default{cap(e.name)}Handler("
              + join(params(e.members, c_handler, "v_") + ["void*"]) + ") {",
              f'  std::printf("{if_}:{e.name} fired with params: {", ".join(fmt)}\\n"'
              + "".join(", " + a for a in args) + ");",
              "  std::fflush(stdout);", "}", ""]
    o += ["}  // namespace", ""]

    # Construction and destruction.
    o += [f"{cls}::{cls}(void* log_cookie, unsigned char register_events, const char* broker_host)",
          f"    : vmarkInitiatorInterfaces(log_cookie, kMajorVersion, kMinorVersion, kPoolSize) {{",
          f"  const vmark_core_status status = vmark_core_ipc_initiator_init(log_cookie, broker_host, "
          f"&{IPC_COOKIE});",
          "  if (status != VMARK_CORE_STATUS_NO_ERROR) {",
          f'    const std::string text = "{cls}:failed call to initiator init (" + '
          'std::to_string(static_cast<int>(status)) + ")";',
          '    IPC_LOG_ERR("%s", text.c_str());',
          f"    {IPC_COOKIE} = nullptr;",
          "    throw std::runtime_error(text);", "  }",
          "  // The core connection would outlive a half-built object otherwise.",
          "  try {", "    initializeMethodStructures();",
          "    initializeEventStructures(register_events);",
          "  } catch (...) {",
          f"    vmark_core_ipc_deinit({IPC_COOKIE});",
          f"    {IPC_COOKIE} = nullptr;", "    throw;", "  }", "}", "",
          f"{cls}::~{cls}() {{",
          f"  const vmark_core_status status = vmark_core_ipc_deinit({IPC_COOKIE});",
          "  if (status != VMARK_CORE_STATUS_NO_ERROR)",
          f'    IPC_LOG_ERR("{n.If} Initiator:failed deiniting the initiator cookie (%d)", '
          "static_cast<int>(status));",
          f"  {IPC_COOKIE} = nullptr;", "}", "",
          f"void {cls}::initializeMethodStructures() {{",
          f'  methods_["{VERSION}"] = &{cls}::{if_}{VERSION}Callback;']
    for m in i.methods:
        if m.response:
            o.append(f'  methods_["{cap(m.name)}"] = &{cls}::{if_}{cap(m.name)}Callback;')
    o += ["}", "", f"void {cls}::initializeEventStructures(unsigned char register_events) {{"]
    if i.events:
        o += ["  if (register_events != 0) {",
              "    // The table is complete before the first event can arrive."]
        for e in i.events:
            o.append(f'    events_["{cap(e.name)}"] = &{cls}::{if_}{cap(e.name)};')
        o += [f'    if (vmark_core_ipc_initiator_event_subscribe({IPC_COOKIE}, "{if_}") != '
              "VMARK_CORE_STATUS_NO_ERROR) {",
              '      IPC_LOG_ERR("%s", "initializeEventStructures:failed call to subscribe to events");',
              '      throw std::runtime_error("initializeEventStructures:failed call to subscribe to '
              'events");', "    }",
              "    // The callback takes every event, so it also keeps them for receive_event.",
              "    eventsByCallback();",
              f"    if (vmark_core_ipc_initiator_event_receive_callback({IPC_COOKIE}, "
              "&EventTrampoline, this) != VMARK_CORE_STATUS_NO_ERROR) {",
              '      IPC_LOG_ERR("%s", "initializeEventStructures:failed call to receive callbacks");',
              '      throw std::runtime_error("initializeEventStructures:failed call to receive '
              'callbacks");', "    }", "  }"]
        for e in i.events:
            o.append(f"  event_{e.name}_handlers_.clear();")
    else:
        o.append("  (void)register_events;  // no events: nothing to subscribe")
    o += ["}", ""]

    o += [f"void {cls}::subclassResponseDispatch(const char* response, char* identifier, "
          "char* uuid,",
          "                                          json::Object& message) {",
          "  auto it = methods_.find(response);",
          "  if (it != methods_.end())",
          "    (this->*(it->second))(identifier, uuid, message);", "}", ""]
    if i.events:
        o += [f"void {cls}::subclassEventDispatch(const char* event, json::Object& message) {{",
              "  auto it = events_.find(event);",
              "  if (it != events_.end())",
              "    (this->*(it->second))(message);", "}", ""]

    for m in i.methods:
        o += initiator_method(n, m, lenient)
    o += initiator_version(n)
    for e in i.events:
        o += initiator_event(n, e, lenient)
    o += [f"vmark_core_status {cls}::{if_}_get_initiator_version(unsigned int* major, "
          "unsigned int* minor) {",
          "  if (major == nullptr || minor == nullptr)",
          "    return VMARK_CORE_STATUS_INVALID_PARAMS;",
          "  *major = kMajorVersion;", "  *minor = kMinorVersion;",
          "  return VMARK_CORE_STATUS_NO_ERROR;", "}", "",
          f"void {cls}::register_default_callbacks() {{"]
    for e in i.events:
        o.append(f"  {if_}_{e.name}_register_event_handler(&Default{cap(e.name)}Handler, nullptr);")
    o += ["}", "", f"void {cls}::unregister_default_callbacks() {{"]
    for e in i.events:
        o.append(f"  {if_}_{e.name}_unregister_event_handler(&Default{cap(e.name)}Handler);")
    o += ["}", ""]
    o += initiator_flat(n)
    return "\n".join(o) + "\n"


def build_inputs(n: Names, m: Method, where: str, obj: str) -> list[str]:
    """Puts the inputs into obj; a NULL string or list returns 1."""
    o = []
    for mem in m.inputs:
        if is_text(mem.type):
            o += refuse_text(mem.type, mem.name, where, "Initiator", "  ",
                             ["return VMARK_CORE_STATUS_INVALID_PARAMS;"])
        o.append("  " + put_stmt(mem.type, obj, mem.name, mem.name))
    return o


def read_outputs(members: list[Member], obj: str, lenient: bool, where: str) -> list[str]:
    """Writes members of obj through the caller's places (named after them)."""
    if not members:
        return []
    o = ["  // Every member is read before any place is written: a failure leaves the",
         "  // caller's places as they were."]
    commit = []
    for mem in members:
        expr = read_expr(mem.type, obj, mem.name, lenient)
        v = f"v_{mem.name}"
        if mem.type.is_list:
            elem = ELEM[mem.type.letter]
            o += [f"  vmark::lib::cScopedPointerList<{elem}> {v};",
                  "  {",
                  f"    const vmark_core_status vmark_converted = *{mem.name} != nullptr",
                  "        ? VMARK_CORE_STATUS_INVALID_PARAMS",
                  f"        : convertJsonArrayToList<{elem}>({expr}, {v});",
                  "    if (vmark_converted != VMARK_CORE_STATUS_NO_ERROR) {",
                  f'      IPC_LOG_WARNING("%s:failed converting {TAG_UPPER[mem.type.letter]} array '
                  f'(%d)", "{where}",',
                  "                      static_cast<int>(vmark_converted));",
                  "      return vmark_converted;", "    }", "  }"]
            commit.append(f"  *{mem.name} = {v}.release();")
        elif mem.type.letter == "s":
            o += [f"  {GEN}OwnedText {v};", f"  *{v}.place() = {GEN}Dup({expr});"]
            commit.append(f"  *{mem.name} = {v}.release();")
        else:
            o.append(f"  const {ELEM[mem.type.letter]} {v} = {expr};")
            commit.append(f"  *{mem.name} = {v};")
    return o + commit


def initiator_method(n: Names, m: Method, lenient: bool) -> list[str]:
    cls, if_ = n.initiator, n.if_
    p = f"{if_}_{m.name}"
    ins, outs = params(m.inputs, c_in), params(m.outputs, c_out)
    in_names = [x.name for x in m.inputs]
    out_names = [x.name for x in m.outputs]
    o = [f"vmark_core_status {cls}::{p}_utility_send("
         + join(["const char* vmark_target", "const char* vmark_uuid"] + ins) + ") {",
         "  json::Object vmark_command;",
         f'  vmark_command["command"] = json::String(std::string("{cap(m.name)}"));']
    o += build_inputs(n, m, f"{p}_utility_send", "vmark_command")
    o += [f'  return basicSendCommand("{if_}", vmark_target, vmark_uuid, vmark_command);', "}", ""]
    if not m.response:
        o += [f"vmark_core_status {cls}::{p}_non_blocking_send("
              + join(["const char* vmark_target"] + ins) + ") {",
              "  char* vmark_uuid = generateUUID();",
              "  vmark_core_status vmark_status = VMARK_CORE_STATUS_IPC_FAILED;",
              "  try {",
              f"    vmark_status = {p}_utility_send("
              + join(["vmark_target", "vmark_uuid"] + in_names) + ");",
              "  } catch (...) {", "  }",
              "  freeUUID(vmark_uuid);", "  return vmark_status;", "}", ""]
        return o
    o += [f"vmark_core_status {cls}::{p}_send("
          + join(["const char* vmark_target", "int vmark_timeout"] + ins + outs) + ") {",
          "  char* vmark_uuid = generateUUID();",
          "  vmark_core_status vmark_status = VMARK_CORE_STATUS_IPC_FAILED;",
          "  try {",
          f"    vmark_status = {p}_utility_send("
          + join(["vmark_target", "vmark_uuid"] + in_names) + ");",
          "    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR)",
          f"      vmark_status = {p}_receive("
          + join(["vmark_target", "vmark_timeout", "vmark_uuid"] + out_names) + ");",
          "  } catch (...) {",
          "    vmark_status = VMARK_CORE_STATUS_IPC_FAILED;", "  }",
          "  // A successful receive has already released the request's UUID.",
          "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)",
          "    freeUUID(vmark_uuid);", "  return vmark_status;", "}", "",
          f"vmark_core_status {cls}::{p}_non_blocking_send("
          + join(["const char* vmark_target", "void** vmark_handle"] + ins) + ") {",
          "  if (vmark_handle == nullptr)", "    return VMARK_CORE_STATUS_INVALID_PARAMS;",
          "  char* vmark_uuid = generateUUID();", "  *vmark_handle = vmark_uuid;",
          f"  return {p}_utility_send(" + join(["vmark_target", "vmark_uuid"] + in_names) + ");",
          "}", "",
          f"vmark_core_status {cls}::{p}_receive("
          + join(["const char* vmark_target", "int vmark_timeout", "void* vmark_handle"] + outs)
          + ") {",
          "  char* vmark_uuid = static_cast<char*>(vmark_handle);",
          "  json::Object vmark_response;",
          f'  const vmark_core_status vmark_status = basicReceiveResponse(vmark_timeout, "{if_}", '
          f'vmark_target, vmark_uuid, "{cap(m.name)}", vmark_response);',
          "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_status;"]
    o += read_outputs(m.outputs, "vmark_response", lenient, f"{p}_receive")
    o += ["  freeUUID(vmark_uuid);", "  return VMARK_CORE_STATUS_NO_ERROR;", "}", "",
          f"vmark_core_status {cls}::{p}_send_async("
          + join(["const char* vmark_target"] + ins
                 + [f"{n.callback_type(m)} vmark_callback", "void* vmark_context"]) + ") {",
          "  const vmark_core_status vmark_registered = "
          f"vmark_core_ipc_initiator_response_receive_callback({IPC_COOKIE}, &ResponseTrampoline, "
          "this);",
          "  if (vmark_registered != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_registered;",
          f"  std::lock_guard<std::mutex> vmark_lock(call_{m.name}_mutex_);",
          "  char* vmark_uuid = generateUUID();",
          "  vmark_core_status vmark_status = VMARK_CORE_STATUS_IPC_FAILED;",
          "  try {",
          f"    call_{m.name}_pending_[vmark_uuid] = std::make_pair(vmark_callback, vmark_context);",
          f"    vmark_status = {p}_utility_send(" + join(["vmark_target", "vmark_uuid"] + in_names)
          + ");",
          "  } catch (...) {",
          f"    call_{m.name}_pending_.erase(vmark_uuid);", "    freeUUID(vmark_uuid);", "    throw;",
          "  }",
          "  // A request that never left is answered by no one: forget it.",
          "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)",
          f"    call_{m.name}_pending_.erase(vmark_uuid);",
          "  freeUUID(vmark_uuid);", "  return vmark_status;", "}", "",
          f"vmark_core_status {cls}::{p}_cancel_async({n.callback_type(m)} vmark_callback, "
          "void* vmark_context) {",
          f"  std::lock_guard<std::mutex> vmark_lock(call_{m.name}_mutex_);",
          f"  for (auto it = call_{m.name}_pending_.begin(); it != call_{m.name}_pending_.end();) {{",
          "    if (it->second.first == vmark_callback && it->second.second == vmark_context)",
          f"      it = call_{m.name}_pending_.erase(it);", "    else", "      ++it;", "  }",
          "  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]
    # Asynchronous response.
    name = f"{if_}{cap(m.name)}Callback"
    o += [f"void {cls}::{name}(char* vmark_identifier, char* vmark_uuid, "
          "json::Object& vmark_response) {",
          "  try {",
          f"    std::lock_guard<std::mutex> vmark_lock(call_{m.name}_mutex_);",
          f"    auto vmark_entry = call_{m.name}_pending_.find(vmark_uuid);",
          f"    if (vmark_entry == call_{m.name}_pending_.end()) {{",
          f'      IPC_LOG_WARNING("received a callback for {cap(m.name)} but no initiator callback '
          'was registered");',
          "      return;", "    }",
          "    const vmark_core_status vmark_status = static_cast<vmark_core_status>(",
          f'        {GEN}ReadU(vmark_response, "status"));']
    call_args = []
    for mem in m.outputs:
        v = f"v_{mem.name}"
        if mem.type.is_list:
            o.append(f"    vmark::lib::cScopedPointerList<{ELEM[mem.type.letter]}> {v};")
            call_args.append(f"{v}.get()")
        elif mem.type.letter == "s":
            o.append(f"    {GEN}OwnedText {v};")
            call_args.append(f"{v}.release()")
        else:
            o.append(f"    {ELEM[mem.type.letter]} {v} = {zero(mem.type)};")
            call_args.append(v)
    if m.outputs:
        o.append("    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {")
        for mem in m.outputs:
            v = f"v_{mem.name}"
            expr = read_expr(mem.type, "vmark_response", mem.name, False)
            if mem.type.is_list:
                o += [f"      const vmark_core_status vmark_converted_{mem.name} = "
                      f"convertJsonArrayToList<{ELEM[mem.type.letter]}>({expr}, {v});",
                      f"      if (vmark_converted_{mem.name} != VMARK_CORE_STATUS_NO_ERROR) {{",
                      f'        IPC_LOG_WARNING("%s failed converting {TAG_LOWER[mem.type.letter]} '
                      f'array (%d)", "{name}",',
                      f"                        static_cast<int>(vmark_converted_{mem.name}));",
                      "        return;", "      }"]
            elif mem.type.letter == "s":
                o.append(f"      *{v}.place() = {GEN}Dup({expr});")
            else:
                o.append(f"      {v} = {expr};")
        o.append("    }")
    o += ["    // One answer per request: the entry goes before its completion runs.",
          "    const auto vmark_completion = vmark_entry->second;",
          f"    call_{m.name}_pending_.erase(vmark_entry);",
          "    // A call sent without a completion function is answered to no one.",
          "    if (vmark_completion.first == nullptr)", "      return;",
          "    vmark_completion.first(" + join(["vmark_identifier", "vmark_status"] + call_args
                                              + ["vmark_completion.second"]) + ");",
          "  } catch (...) {",
          f'    IPC_LOG_ERR("Threw an exception in function %s", "{name}");', "  }", "}", ""]
    return o


def initiator_version(n: Names) -> list[str]:
    cls, if_ = n.initiator, n.if_
    v = f"{if_}___get_target_version__"
    cb = n.version_callback_type
    name = f"{if_}{VERSION}Callback"
    return [
        f"vmark_core_status {cls}::{v}_utility_send(const char* vmark_target, "
        "const char* vmark_uuid) {",
        "  json::Object vmark_command;",
        f'  vmark_command["command"] = json::String(std::string("{VERSION}"));',
        f'  {GEN}PutU(vmark_command, "initiator_major", kMajorVersion);',
        f'  {GEN}PutU(vmark_command, "initiator_minor", kMinorVersion);',
        f'  return basicSendCommand("{if_}", vmark_target, vmark_uuid, vmark_command);', "}", "",
        f"vmark_core_status {cls}::{v}_send(const char* vmark_target, unsigned int* target_major, "
        "unsigned int* target_minor) {",
        "  char* vmark_uuid = generateUUID();",
        "  vmark_core_status vmark_status = VMARK_CORE_STATUS_IPC_FAILED;",
        "  try {",
        f"    vmark_status = {v}_utility_send(vmark_target, vmark_uuid);",
        "    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR)",
        f"      vmark_status = {v}_receive(1, vmark_target, vmark_uuid, target_major, "
        "target_minor);",
        "  } catch (...) {", "    vmark_status = VMARK_CORE_STATUS_IPC_FAILED;", "  }",
        "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    freeUUID(vmark_uuid);",
        "  return vmark_status;", "}", "",
        f"vmark_core_status {cls}::{v}_non_blocking_send(const char* vmark_target, "
        "void** vmark_handle) {",
        "  if (vmark_handle == nullptr)", "    return VMARK_CORE_STATUS_INVALID_PARAMS;",
        "  char* vmark_uuid = generateUUID();", "  *vmark_handle = vmark_uuid;",
        f"  return {v}_utility_send(vmark_target, vmark_uuid);", "}", "",
        f"vmark_core_status {cls}::{v}_receive(unsigned char vmark_wait, const char* vmark_target, "
        "void* vmark_handle,",
        "    unsigned int* target_major, unsigned int* target_minor) {",
        "  char* vmark_uuid = static_cast<char*>(vmark_handle);",
        "  json::Object vmark_response;",
        "  const vmark_core_status vmark_status = basicReceiveResponse(vmark_wait != 0 ? 5000 : 0, "
        f'"{if_}", vmark_target,',
        f'      vmark_uuid, "{VERSION}", vmark_response);',
        "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_status;",
        f'  *target_major = {GEN}ReadU(vmark_response, "target_major");',
        f'  *target_minor = {GEN}ReadU(vmark_response, "target_minor");',
        "  checkVersions(*target_major, *target_minor);",
        "  freeUUID(vmark_uuid);", "  return VMARK_CORE_STATUS_NO_ERROR;", "}", "",
        f"vmark_core_status {cls}::{v}_send_async(const char* vmark_target, {cb} vmark_callback, "
        "void* vmark_context) {",
        "  const vmark_core_status vmark_registered = "
        f"vmark_core_ipc_initiator_response_receive_callback({IPC_COOKIE}, &ResponseTrampoline, "
        "this);",
        "  if (vmark_registered != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_registered;",
        "  std::lock_guard<std::mutex> vmark_lock(version_mutex_);",
        "  char* vmark_uuid = generateUUID();",
        "  vmark_core_status vmark_status = VMARK_CORE_STATUS_IPC_FAILED;",
        "  try {",
        "    version_pending_[vmark_uuid] = std::make_pair(vmark_callback, vmark_context);",
        f"    vmark_status = {v}_utility_send(vmark_target, vmark_uuid);",
        "  } catch (...) {", "    version_pending_.erase(vmark_uuid);", "    freeUUID(vmark_uuid);",
        "    throw;", "  }",
        "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    version_pending_.erase(vmark_uuid);",
        "  freeUUID(vmark_uuid);", "  return vmark_status;", "}", "",
        f"vmark_core_status {cls}::{v}_cancel_async({cb} vmark_callback, void* vmark_context) {{",
        "  std::lock_guard<std::mutex> vmark_lock(version_mutex_);",
        "  for (auto it = version_pending_.begin(); it != version_pending_.end();) {",
        "    if (it->second.first == vmark_callback && it->second.second == vmark_context)",
        "      it = version_pending_.erase(it);", "    else", "      ++it;", "  }",
        "  return VMARK_CORE_STATUS_NO_ERROR;", "}", "",
        f"void {cls}::{name}(char* vmark_identifier, char* vmark_uuid, "
        "json::Object& vmark_response) {",
        "  try {",
        "    std::lock_guard<std::mutex> vmark_lock(version_mutex_);",
        "    auto vmark_entry = version_pending_.find(vmark_uuid);",
        "    if (vmark_entry == version_pending_.end()) {",
        f'      IPC_LOG_WARNING("received a callback for {VERSION} but no initiator callback was '
        'registered");',
        "      return;", "    }",
        "    const vmark_core_status vmark_status = static_cast<vmark_core_status>(",
        f'        {GEN}ReadU(vmark_response, "status"));',
        "    const auto vmark_completion = vmark_entry->second;",
        "    version_pending_.erase(vmark_entry);",
        "    if (vmark_completion.first == nullptr)", "      return;",
        "    unsigned int v_target_major = 0;", "    unsigned int v_target_minor = 0;",
        "    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {",
        f'      v_target_major = {GEN}ReadU(vmark_response, "target_major");',
        f'      v_target_minor = {GEN}ReadU(vmark_response, "target_minor");',
        "      checkVersions(v_target_major, v_target_minor);", "    }",
        "    vmark_completion.first(vmark_identifier, vmark_status, v_target_major, v_target_minor,",
        "                           vmark_completion.second);",
        "  } catch (...) {",
        f'    IPC_LOG_ERR("Threw an exception in function %s", "{name}");', "  }", "}", "",
        f"void {cls}::checkVersions(unsigned int target_major, unsigned int target_minor) {{",
        "  if (target_major != kMajorVersion || target_minor != kMinorVersion)",
        f'    IPC_LOG_ERR("{n.If} Initiator (version %d:%d) queried Target (version %d:%d)",',
        "                static_cast<int>(kMajorVersion), static_cast<int>(kMinorVersion),",
        "                static_cast<int>(target_major), static_cast<int>(target_minor));",
        "}", ""]


def initiator_event(n: Names, e: Event, lenient: bool) -> list[str]:
    cls, if_ = n.initiator, n.if_
    p = f"{if_}_{e.name}"
    h = n.handler_type(e)
    name = f"{if_}{cap(e.name)}"
    o = [f"void {cls}::{p}_register_event_handler({h} vmark_handler, void* vmark_context) {{",
         f"  std::lock_guard<std::mutex> vmark_lock(event_{e.name}_mutex_);",
         f"  event_{e.name}_handlers_.emplace_back(vmark_handler, vmark_context);", "}", "",
         f"void {cls}::{p}_unregister_event_handler({h} vmark_handler) {{",
         f"  std::lock_guard<std::mutex> vmark_lock(event_{e.name}_mutex_);",
         f"  std::erase_if(event_{e.name}_handlers_, [&](const auto& entry) {{ "
         "return entry.first == vmark_handler; });", "}", "",
         f"void {cls}::{p}_unregister_event_handler({h} vmark_handler, void* vmark_context) {{",
         f"  std::lock_guard<std::mutex> vmark_lock(event_{e.name}_mutex_);",
         f"  std::erase_if(event_{e.name}_handlers_, [&](const auto& entry) {{",
         "    return entry.first == vmark_handler && entry.second == vmark_context;", "  });",
         "}", "",
         f"vmark_core_status {cls}::{p}_receive_event("
         + join(["unsigned char vmark_wait"] + params(e.members, c_out)) + ") {",
         "  json::Object vmark_event;",
         f'  const vmark_core_status vmark_status = basicReceiveEvent(vmark_wait, "{if_}", '
         f'"{cap(e.name)}", vmark_event);',
         "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_status;"]
    o += read_outputs(e.members, "vmark_event", lenient, f"{p}_receive_event")
    o += ["  return VMARK_CORE_STATUS_NO_ERROR;", "}", "",
          f"void {cls}::{name}(json::Object& vmark_event) {{", "  try {"]
    args = []
    for mem in e.members:
        v = f"v_{mem.name}"
        expr = read_expr(mem.type, "vmark_event", mem.name, False)
        if mem.type.is_list:
            o += [f"    vmark::lib::cScopedPointerList<{ELEM[mem.type.letter]}> {v};",
                  f"    const vmark_core_status vmark_converted_{mem.name} = "
                  f"convertJsonArrayToList<{ELEM[mem.type.letter]}>({expr}, {v});",
                  f"    if (vmark_converted_{mem.name} != VMARK_CORE_STATUS_NO_ERROR) {{",
                  f'      IPC_LOG_WARNING("%s failed converting {TAG_LOWER[mem.type.letter]} array '
                  f'(%d)", "{name}",',
                  f"                      static_cast<int>(vmark_converted_{mem.name}));",
                  "      return;", "    }"]
            args.append(f"{v}.get()")
        else:
            line, arg = read_local(mem.type, v, expr)
            o.append(line)
            args.append(arg)
    o += [f"    std::lock_guard<std::mutex> vmark_lock(event_{e.name}_mutex_);",
          f"    for (const auto& vmark_entry : event_{e.name}_handlers_) {{",
          "      if (vmark_entry.first != nullptr)",
          "        vmark_entry.first(" + join(args + ["vmark_entry.second"]) + ");", "    }",
          "  } catch (...) {",
          f'    IPC_LOG_ERR("Threw an exception in function %s", "{name}");', "  }", "}", ""]
    return o


def initiator_flat(n: Names) -> list[str]:
    i, cls, if_, api = n.i, n.initiator, n.if_, n.api
    self_ = f"static_cast<{cls}*>(vmark_cookie)"

    # A NULL cookie is refused with 1 (or ignored where there is no status).
    def guarded(decl: str, body: str, fail: str = "VMARK_CORE_STATUS_IPC_FAILED") -> list[str]:
        return [decl + " {", "  if (vmark_cookie == nullptr)",
                "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  try {", f"    return {body};",
                "  } catch (...) {", f"    return {fail};", "  }", "}", ""]

    def silent(decl: str, body: str) -> list[str]:
        return [decl + " {", "  if (vmark_cookie == nullptr)", "    return;", "  try {",
                f"    {body};", "  } catch (...) {", "  }", "}", ""]

    decls = iter(initiator_flat_decls(n))
    o = ['extern "C" {', ""]
    o += [next(decls) + " {", "  if (vmark_cookie == nullptr)",
          "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  try {",
          f"    *vmark_cookie = new {cls}(log_cookie, register_events, broker_host);",
          "  } catch (...) {", "    return VMARK_CORE_STATUS_ALLOC_FAILED;", "  }",
          "  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]
    o += [next(decls) + " {", "  try {", f"    delete {self_};", "  } catch (...) {",
          "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  }",
          "  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]
    o += guarded(next(decls), f"{self_}->{if_}_get_initiator_version(major, minor)")
    if i.free_uuid == "cookie_first":
        o += [next(decls) + " {", "  (void)vmark_cookie;", "  std::free(vmark_handle);", "}", ""]
    else:
        o += [next(decls) + " {", "  std::free(vmark_handle);", "}", ""]
    for m in i.methods:
        p = f"{if_}_{m.name}"
        ins = [x.name for x in m.inputs]
        outs = [x.name for x in m.outputs]
        if not m.response:
            o += guarded(next(decls), f"{self_}->{p}_non_blocking_send("
                         + join(["vmark_target"] + ins) + ")")
            continue
        o += guarded(next(decls), f"{self_}->{p}_send("
                     + join(["vmark_target", "5000"] + ins + outs) + ")")
        o += guarded(next(decls), f"{self_}->{p}_send("
                     + join(["vmark_target", "vmark_timeout"] + ins + outs) + ")")
        o += guarded(next(decls), f"{self_}->{p}_non_blocking_send("
                     + join(["vmark_target", "vmark_handle"] + ins) + ")")
        o += guarded(next(decls), f"{self_}->{p}_receive("
                     + join(["vmark_target", "vmark_wait != 0 ? 5000 : 0", "vmark_handle"] + outs)
                     + ")")
        o += guarded(next(decls), f"{self_}->{p}_receive("
                     + join(["vmark_target", "vmark_timeout", "vmark_handle"] + outs) + ")")
        o += guarded(next(decls), f"{self_}->{p}_send_async("
                     + join(["vmark_target"] + ins + ["vmark_callback", "vmark_context"]) + ")")
        o += guarded(next(decls), f"{self_}->{p}_cancel_async(vmark_callback, vmark_context)")
    v = f"{if_}___get_target_version__"
    o += guarded(next(decls), f"{self_}->{v}_send(vmark_target, target_major, target_minor)")
    o += guarded(next(decls), f"{self_}->{v}_non_blocking_send(vmark_target, vmark_handle)")
    o += guarded(next(decls), f"{self_}->{v}_receive(vmark_wait, vmark_target, vmark_handle, "
                 "target_major, target_minor)")
    o += guarded(next(decls), f"{self_}->{v}_send_async(vmark_target, vmark_callback, "
                 "vmark_context)")
    o += guarded(next(decls), f"{self_}->{v}_cancel_async(vmark_callback, vmark_context)")
    for e in i.events:
        p = f"{if_}_{e.name}"
        o += silent(next(decls), f"{self_}->{p}_register_event_handler(vmark_handler, "
                    "vmark_context)")
        o += silent(next(decls), f"{self_}->{p}_unregister_event_handler(vmark_handler)")
        o += silent(next(decls), f"{self_}->{p}_unregister_event_handler(vmark_handler, "
                    "vmark_context)")
        o += guarded(next(decls), f"{self_}->{p}_receive_event("
                     + join(["vmark_wait"] + [x.name for x in e.members]) + ")")
    if i.events:
        o += silent(next(decls), f"{self_}->register_default_callbacks()")
        o += silent(next(decls), f"{self_}->unregister_default_callbacks()")
    else:
        for _ in range(2):
            o += [next(decls) + " {", "  (void)vmark_cookie;  // no events", "}", ""]
    o += ['}  // extern "C"']
    return o


# ---------------------------------------------------------------- target


def method_fn_params(m: Method) -> list[str]:
    return params(m.inputs, c_in) + params(m.outputs, c_out)


def target_header(n: Names, first: str) -> str:
    i, if_, api = n.i, n.if_, n.api
    o = [first, "#pragma once\n",
         f"// Target side of the IPC interface {i.name} (version {i.major}.{i.minor}): the",
         f"// flat target API over one {n.target} object (whose address is the handle),",
         "// the class a service implements and the runner that serves it.\n",
         "#include <atomic>", "#include <map>", "#include <memory>", "#include <mutex>",
         "#include <shared_mutex>", "#include <string>",
         "", '#include "json/elements.h"', f'#include "{CORE_INTERFACES_HEADER}"',
         '#include "vmark/core/Logging.h"', '#include "vmark/core/Status.h"', ""]
    o += constants_block(n)
    o += ["// Method functions: inputs, then the places of the outputs, then the callback",
         "// context. Scalar outputs start at 0; a string output is handed back from",
         "// malloc (strdup), a list from the core's list allocation; both are freed",
         "// by the generated code after the response is sent."]
    for m in i.methods:
        o.append(f"typedef vmark_core_status (*{n.function_type(m)})("
                 + join(method_fn_params(m) + ["void* context"]) + ");")
    o += ["", "// One function per method in declaration order; NULL answers status 8.",
          f"struct {n.table} {{"]
    for m in i.methods:
        o.append(f"  {n.function_type(m)} {m.name};")
    o += ["};", ""]
    for line in target_flat_decls(n):
        o.append(line + ";")
    o += ["", f"// Serves the interface {i.name} under one target identifier. In callback",
          "// style every command is dispatched on the core's poll thread of the target,",
          "// one at a time; pull-style functions run on the caller's thread (commands",
          "// only on the creating thread). Responses and events may be sent from any",
          "// thread.",
          f"class {n.target} : public vmarkTargetInterfaces {{", " public:",
          f"  static constexpr unsigned int kMajorVersion = {i.major};",
          f"  static constexpr unsigned int kMinorVersion = {i.minor};",
          f"  static constexpr unsigned int kPoolSize = {i.pool_size};", "",
          "  // Pull style. Throws std::runtime_error when the core refuses the target.",
          f"  {n.target}(void* log_cookie, const char* target_identifier, const char* broker_host);",
          "  // Callback style. Throws std::runtime_error for a NULL table or when the",
          "  // core refuses the target or its callback.",
          f"  {n.target}(void* log_cookie, const {n.table}* methods, const char* target_identifier,",
          "              void* context, const char* broker_host);",
          f"  ~{n.target}() override;",
          f"  {n.target}(const {n.target}&) = delete;",
          f"  {n.target}& operator=(const {n.target}&) = delete;", "",
          "  void subclassCommandDispatch(const char* command, char* initiatorAddress, char* uuid,",
          "                               json::Object& message) override;",
          "  void set_callback_context(void* context) { context_ = context; }", ""]
    for m in i.methods:
        p = f"{if_}_{m.name}"
        o.append(f"  vmark_core_status {p}_receive_command("
                 + join(["unsigned char vmark_wait", "char** vmark_address", "char** vmark_uuid"]
                        + params(m.inputs, c_pulled)) + ");")
        if m.response:
            o.append(f"  vmark_core_status {p}_send_response("
                     + join(["const char* vmark_address", "const char* vmark_uuid",
                             "vmark_core_status vmark_status"] + params(m.outputs, c_in)) + ");")
    for e in i.events:
        o.append(f"  vmark_core_status {if_}_{e.name}_send_event("
                 + join(params(e.members, c_in)) + ");")
    o += ["", "  void _privateGetVersion(char* vmark_address, char* vmark_uuid, "
          "json::Object& vmark_command);"]
    for m in i.methods:
        o.append(f"  void {if_}{m.name}(char* vmark_address, char* vmark_uuid, "
                 "json::Object& vmark_command);")
    o += ["", " private:",
          f"  using CommandMember = void ({n.target}::*)(char*, char*, json::Object&);",
          "  std::map<std::string, CommandMember> commands_;  // Filled at construction.",
          f"  {n.table} methods_{{}};  // Filled at construction.",
          "  std::atomic<void*> context_{nullptr};", "};", ""]
    # Implementation base.
    o += [f"// What a service of the interface {i.name} implements. The method operations",
          "// run on the target's poll thread; sendEvent* may be called from any thread",
          "// and answers 10 while no target is registered.",
          f"class {n.impl} {{", " public:",
          f"  explicit {n.impl}(void* log_cookie) : log_cookie_(log_cookie) {{}}",
          f"  virtual ~{n.impl}() = default;"]
    for m in i.methods:
        o.append(f"  virtual vmark_core_status {camel(m.name, False)}("
                 + join(method_fn_params(m)) + ") = 0;")
    o += ["  // Logs through the logging cookie; the logging call's status.",
          "  virtual vmark_core_status log(vmark_core_log_priority priority, const char* format, "
          "...) const",
          "      __attribute__((format(printf, 3, 4)));", "",
          "  void setTargetCookie(void* handle);"]
    for e in i.events:
        o.append(f"  vmark_core_status sendEvent{camel(e.name, True)}("
                 + join(params(e.members, c_in)) + ") const;")
    o += ["", " protected:", "  mutable std::shared_mutex mutex_;",
          "  void* target_ = nullptr;  // Guarded by mutex_.", "  void* log_cookie_;", "};", ""]
    # Runner.
    o += [f"// Registers a target in callback style under an identifier and forwards",
          "// every command to the implementation; unregisters on destruction.",
          f"class {n.run} {{", " public:",
          f'  // Throws std::runtime_error("Failed to initialize {if_} target").',
          f"  {n.run}(const std::string& target_identifier, void* log_cookie,",
          f"          std::shared_ptr<{n.impl}> impl);",
          f"  virtual ~{n.run}();",
          f"  {n.run}(const {n.run}&) = delete;",
          f"  {n.run}& operator=(const {n.run}&) = delete;",
          "  // Logs through the runner's logging cookie; the logging call's status.",
          "  virtual vmark_core_status log(vmark_core_log_priority priority, const char* format, "
          "...) const",
          "      __attribute__((format(printf, 3, 4)));", ""]
    for m in i.methods:
        o.append(f"  static vmark_core_status cb{camel(m.name, True)}("
                 + join(method_fn_params(m) + ["void* context"]) + ");")
    o += ["", " private:", "  void* target_ = nullptr;", "  void* log_cookie_;",
          f"  std::shared_ptr<{n.impl}> impl_;", "};", ""]
    return "\n".join(o)


def target_flat_decls(n: Names) -> list[str]:
    i, api = n.i, n.api
    d = [f"vmark_core_status {api}_register_callback_target(const char* target_identifier, "
         f"void* log_cookie, void** vmark_handle, const {n.table}* methods, void* context, "
         "const char* broker_host)",
         f"vmark_core_status {api}_register_target(const char* target_identifier, "
         "void* log_cookie, void** vmark_handle, const char* broker_host)",
         f"vmark_core_status {api}_unregister_target(void* vmark_handle)",
         f"void {api}_set_callback_context(void* vmark_handle, void* context)"]
    for m in i.methods:
        p = f"{api}_{m.name}"
        d.append(f"vmark_core_status {p}_receive_command("
                 + join(["void* vmark_handle", "unsigned int vmark_wait", "char** vmark_address",
                         "char** vmark_uuid"] + params(m.inputs, c_pulled)) + ")")
        if m.response:
            d.append(f"vmark_core_status {p}_send_response("
                     + join(["void* vmark_handle", "const char* vmark_address",
                             "const char* vmark_uuid", "vmark_core_status vmark_status"]
                            + params(m.outputs, c_in)) + ")")
    for e in i.events:
        d.append(f"vmark_core_status {api}_{e.name}_send_event("
                 + join(["void* vmark_handle"] + params(e.members, c_in)) + ")")
    return d


def target_source(n: Names, first: str) -> str:
    i, cls, if_, api = n.i, n.target, n.if_, n.api
    lenient = i.receive_reading == "lenient"
    o = [first, f'#include "vmark/interfaces/{if_}_target.h"', "",
         "#include <cstdarg>", "#include <cstdlib>", "#include <exception>", "#include <new>",
         "#include <stdexcept>", "#include <string>", "#include <utility>", "",
         f'#include "{CORE_IPC_HEADER}"',
         '#include "vmark/interfaces/ApiHelpers.h"', '#include "vmark/interfaces/GeneratedSupport.h"',
         "", "namespace {", "",
         "// Exceptions never cross back into the core's poll thread.",
         "void CommandTrampoline(char** address, char** uuid, char** payload, void* context) {",
         "  try {", f"    static_cast<{cls}*>(context)->targetCallback(address, uuid, payload);",
         "  } catch (...) {", "  }", "}", "", "}  // namespace", "",
         f"{cls}::{cls}(void* log_cookie, const char* target_identifier, const char* broker_host)",
         "    : vmarkTargetInterfaces(log_cookie, kMajorVersion, kMinorVersion, kPoolSize) {",
         f'  const vmark_core_status status = vmark_core_ipc_target_init(log_cookie, broker_host, '
         f'"{if_}",',
         f"                                                              target_identifier, "
         f"&{IPC_COOKIE});",
         "  if (status != VMARK_CORE_STATUS_NO_ERROR) {",
         f'    const std::string text = "{cls}:failed call to target init (" + '
         'std::to_string(static_cast<int>(status)) + ")";',
         '    IPC_LOG_ERR("%s", text.c_str());', f"    {IPC_COOKIE} = nullptr;",
         "    throw std::runtime_error(text);", "  }", "}", "",
         f"{cls}::{cls}(void* log_cookie, const {n.table}* methods, const char* target_identifier,",
         "                 void* context, const char* broker_host)",
         "    : vmarkTargetInterfaces(log_cookie, kMajorVersion, kMinorVersion, kPoolSize) {",
         "  if (methods == nullptr) {", f"    {IPC_COOKIE} = nullptr;",
         f'    throw std::runtime_error("{cls}: providers is NULL");', "  }",
         "  context_ = context;",
         f'  commands_["{VERSION}"] = &{cls}::_privateGetVersion;']
    for m in i.methods:
        o.append(f'  commands_["{cap(m.name)}"] = &{cls}::{if_}{m.name};')
    o += ["  // A NULL entry stays NULL here and is answered as an unsupported function.",
          "  methods_ = *methods;",
          f'  vmark_core_status status = vmark_core_ipc_target_init(log_cookie, broker_host, "{if_}",',
          f"                                                        target_identifier, "
          f"&{IPC_COOKIE});",
          "  if (status == VMARK_CORE_STATUS_NO_ERROR)",
          f"    status = vmark_core_ipc_target_command_receive_callback({IPC_COOKIE}, "
          "&CommandTrampoline, this);",
          "  if (status != VMARK_CORE_STATUS_NO_ERROR) {",
          f"    if ({IPC_COOKIE} != nullptr)", f"      vmark_core_ipc_deinit({IPC_COOKIE});",
          f"    {IPC_COOKIE} = nullptr;",
          f'    throw std::runtime_error("{cls}: failed to receive callback");', "  }", "}", "",
          f"{cls}::~{cls}() {{",
          f"  const vmark_core_status status = vmark_core_ipc_deinit({IPC_COOKIE});",
          "  if (status != VMARK_CORE_STATUS_NO_ERROR)",
          f'    IPC_LOG_ERR("{n.If} Target:failed deiniting the target cookie (%d)", '
          "static_cast<int>(status));",
          f"  {IPC_COOKIE} = nullptr;", "}", "",
          f"void {cls}::subclassCommandDispatch(const char* command, char* initiatorAddress, "
          "char* uuid,",
          "                                      json::Object& message) {",
          "  // An unknown command gets no response: the initiator's wait runs out.",
          "  auto it = commands_.find(command);", "  if (it != commands_.end())",
          "    (this->*(it->second))(initiatorAddress, uuid, message);", "}", "",
          f"void {cls}::_privateGetVersion(char* vmark_address, char* vmark_uuid, "
          "json::Object& vmark_command) {",
          "  json::Object vmark_response;",
          "  vmark_core_status vmark_status = VMARK_CORE_STATUS_NO_ERROR;", "  try {",
          f'    vmark_response["response"] = json::String(std::string("{VERSION}"));',
          f'    const unsigned int v_major = {GEN}ReadU(vmark_command, "initiator_major");',
          f'    const unsigned int v_minor = {GEN}ReadU(vmark_command, "initiator_minor");',
          "    if (v_major != kMajorVersion || v_minor != kMinorVersion)",
          f'      IPC_LOG_ERR("{n.If} Target (version %d:%d) queried by Initiator (version %d:%d)",',
          "                  static_cast<int>(kMajorVersion), static_cast<int>(kMinorVersion),",
          "                  static_cast<int>(v_major), static_cast<int>(v_minor));",
          f'    {GEN}PutU(vmark_response, "target_major", kMajorVersion);',
          f'    {GEN}PutU(vmark_response, "target_minor", kMinorVersion);',
          "  } catch (...) {", "    vmark_status = VMARK_CORE_STATUS_IPC_FAILED;", "  }",
          "  sendResponse(vmark_address, vmark_uuid, vmark_response, vmark_status);", "}", ""]
    for m in i.methods:
        o += target_dispatch(n, m)
        o += target_pull(n, m, lenient)
    for e in i.events:
        o += target_event(n, e)
    o += target_flat(n)
    o += impl_and_run(n)
    return "\n".join(o) + "\n"


def target_dispatch(n: Names, m: Method) -> list[str]:
    cls, if_ = n.target, n.if_
    name = f"{if_}{m.name}"
    o = [f"void {cls}::{name}(char* vmark_address, char* vmark_uuid, json::Object& vmark_command) {{",
         "  json::Object vmark_response;",
         "  vmark_core_status vmark_status = VMARK_CORE_STATUS_NO_ERROR;"]
    # Outputs live outside the try block: they are freed after the response went.
    for mem in m.outputs:
        v = f"out_{mem.name}"
        if mem.type.is_list:
            o.append(f"  vmark::lib::cScopedPointerList<{ELEM[mem.type.letter]}> {v};")
        elif mem.type.letter == "s":
            o.append(f"  {GEN}OwnedText {v};")
        else:
            o.append(f"  {ELEM[mem.type.letter]} {v} = {zero(mem.type)};")
    o += ["  try {",
          f'    vmark_response["response"] = json::String({GEN}ReadS(vmark_command, "command"));']
    args = []
    for mem in m.inputs:
        v = f"in_{mem.name}"
        expr = read_expr(mem.type, "vmark_command", mem.name, False)
        if mem.type.is_list:
            o += [f"    vmark::lib::cScopedPointerList<{ELEM[mem.type.letter]}> {v};",
                  "    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {",
                  f"      vmark_status = convertJsonArrayToList<{ELEM[mem.type.letter]}>({expr}, {v});",
                  "      if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)",
                  f'        IPC_LOG_WARNING("%s failed converting {TAG_LOWER[mem.type.letter]} array '
                  f'(%d)", "{name}",',
                  "                        static_cast<int>(vmark_status));", "    }"]
            args.append(f"{v}.get()")
        else:
            line, arg = read_local(mem.type, v, expr)
            o.append(line)
            args.append(arg)
    for mem in m.outputs:
        v = f"out_{mem.name}"
        if mem.type.is_list:
            args.append(f"{v}.getPointer()")
        elif mem.type.letter == "s":
            args.append(f"{v}.place()")
        else:
            args.append(f"&{v}")
    o += ["    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {",
          f"      vmark_status = methods_.{m.name} != nullptr",
          f"                         ? methods_.{m.name}(" + join(args + ["context_.load()"]) + ")",
          "                         : static_cast<vmark_core_status>("
          "vmarkInterfaceFunctionNotImplemented());", "    }"]
    if m.response:
        for mem in m.outputs:
            v = f"out_{mem.name}"
            if mem.type.is_list:
                o += ["    if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {",
                      f"      if ({v}.get() == nullptr) {{",
                      "        vmark_status = VMARK_CORE_STATUS_ALLOC_FAILED;"]
                if mem.type.letter == "s":
                    o += [f"      }} else if (!{GEN}ValidUtf8List({v}.get())) {{",
                          f'        IPC_LOG_WARNING("Target:%s called with invalid UTF-8 in '
                          f'{mem.name}", "{name}");',
                          "        vmark_status = VMARK_CORE_STATUS_INVALID_PARAMS;"]
                o += ["      } else {",
                      "        " + put_stmt(mem.type, "vmark_response", mem.name, f"{v}.get()"),
                      "      }", "    }"]
            elif mem.type.letter == "s":
                o += [f"    if ({v}.get() == nullptr) {{",
                      f'      IPC_LOG_WARNING("Target: %s called with null input pointer {mem.name}", '
                      f'"{name}");',
                      "      vmark_status = VMARK_CORE_STATUS_INVALID_PARAMS;",
                      f"    }} else if (!{GEN}ValidUtf8({v}.get())) {{",
                      f'      IPC_LOG_WARNING("Target: %s called with invalid UTF-8 in {mem.name}", '
                      f'"{name}");',
                      "      vmark_status = VMARK_CORE_STATUS_INVALID_PARAMS;",
                      "    } else {",
                      "      " + put_stmt(mem.type, "vmark_response", mem.name, f"{v}.get()"),
                      "    }"]
            else:
                o.append("    " + put_stmt(mem.type, "vmark_response", mem.name, v))
    o += ["    if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)",
          f'      IPC_LOG_WARNING("{n.If} Target: %s failed callback function (%d)", "{name}",',
          "                      static_cast<int>(vmark_status));",
          "  } catch (...) {"]
    if m.response:
        o += ["    vmark_status = VMARK_CORE_STATUS_IPC_FAILED;", "  }",
              "  sendResponse(vmark_address, vmark_uuid, vmark_response, vmark_status);", "}", ""]
    else:
        o += [f'    IPC_LOG_ERR("{n.If} Target: %s failed trying to send reponse (%d)", "{name}",',
              "                static_cast<int>(VMARK_CORE_STATUS_IPC_FAILED));", "  }",
              "  (void)vmark_address;", "  (void)vmark_uuid;", "}", ""]
    return o


def target_pull(n: Names, m: Method, lenient: bool) -> list[str]:
    cls, if_ = n.target, n.if_
    p = f"{if_}_{m.name}"
    o = [f"vmark_core_status {cls}::{p}_receive_command("
         + join(["unsigned char vmark_wait", "char** vmark_address", "char** vmark_uuid"]
                + params(m.inputs, c_pulled)) + ") {",
         "  json::Object vmark_command;",
         f'  const vmark_core_status vmark_status = basicReceiveCommand(vmark_wait, "{cap(m.name)}", '
         "vmark_address,",
         "                                                             vmark_uuid, vmark_command);",
         "  if (vmark_status != VMARK_CORE_STATUS_NO_ERROR)", "    return vmark_status;"]
    o += read_outputs(m.inputs, "vmark_command", lenient, f"{p}_receive_command")
    o += ["  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]
    if not m.response:
        return o
    o += [f"vmark_core_status {cls}::{p}_send_response("
          + join(["const char* vmark_address", "const char* vmark_uuid",
                  "vmark_core_status vmark_status"] + params(m.outputs, c_in)) + ") {",
          "  json::Object vmark_response;",
          f'  vmark_response["response"] = json::String(std::string("{cap(m.name)}"));',
          "  // \"status\" before the outputs; sendResponse sets its value in place.",
          f'  {GEN}PutU(vmark_response, "status", static_cast<unsigned int>(vmark_status));']
    if m.outputs:
        o.append("  if (vmark_status == VMARK_CORE_STATUS_NO_ERROR) {")
        for mem in m.outputs:
            if is_text(mem.type):
                o += refuse_text(mem.type, mem.name, f"{p}_send_response", "Initiator", "    ",
                                 ["return VMARK_CORE_STATUS_INVALID_PARAMS;"])
            o.append("    " + put_stmt(mem.type, "vmark_response", mem.name, mem.name))
        o.append("  }")
    o += ["  return sendResponse(vmark_address, vmark_uuid, vmark_response, vmark_status);", "}",
          ""]
    return o


def target_event(n: Names, e: Event) -> list[str]:
    cls, if_ = n.target, n.if_
    p = f"{if_}_{e.name}"
    o = [f"vmark_core_status {cls}::{p}_send_event(" + join(params(e.members, c_in)) + ") {",
         "  json::Object vmark_event;", "  try {",
         f'    vmark_event["event"] = json::String(std::string("{cap(e.name)}"));']
    for mem in e.members:
        if is_text(mem.type):
            o += refuse_text(mem.type, mem.name, f"{p}_send_event", "Initiator", "    ",
                             ["return VMARK_CORE_STATUS_INVALID_PARAMS;"])
        o.append("    " + put_stmt(mem.type, "vmark_event", mem.name, mem.name))
    o += ["  } catch (...) {", "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  }",
          "  return sendEvent(vmark_event);", "}", ""]
    return o


def target_flat(n: Names) -> list[str]:
    i, cls, if_ = n.i, n.target, n.if_
    self_ = f"static_cast<{cls}*>(vmark_handle)"
    decls = iter(target_flat_decls(n))

    def guarded(decl: str, body: str) -> list[str]:
        return [decl + " {", "  if (vmark_handle == nullptr)",
                "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  try {", f"    return {body};",
                "  } catch (...) {", "    return VMARK_CORE_STATUS_IPC_FAILED;", "  }", "}", ""]

    def create(decl: str, args: str) -> list[str]:
        return [decl + " {", "  if (vmark_handle == nullptr)",
                "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  try {",
                f"    *vmark_handle = new {cls}({args});", "  } catch (...) {",
                "    return VMARK_CORE_STATUS_ALLOC_FAILED;", "  }",
                "  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]

    o = create(next(decls), "log_cookie, methods, target_identifier, context, broker_host")
    o += create(next(decls), "log_cookie, target_identifier, broker_host")
    o += [next(decls) + " {", "  try {", f"    delete {self_};", "  } catch (...) {",
          "    return VMARK_CORE_STATUS_INVALID_PARAMS;", "  }",
          "  return VMARK_CORE_STATUS_NO_ERROR;", "}", ""]
    o += [next(decls) + " {", "  if (vmark_handle != nullptr)",
          f"    {self_}->set_callback_context(context);", "}", ""]
    for m in i.methods:
        p = f"{if_}_{m.name}"
        o += guarded(next(decls), f"{self_}->{p}_receive_command("
                     + join(["static_cast<unsigned char>(vmark_wait & 0xFFu)", "vmark_address",
                             "vmark_uuid"] + [x.name for x in m.inputs]) + ")")
        if m.response:
            o += guarded(next(decls), f"{self_}->{p}_send_response("
                         + join(["vmark_address", "vmark_uuid", "vmark_status"]
                                + [x.name for x in m.outputs]) + ")")
    for e in i.events:
        o += guarded(next(decls), f"{self_}->{if_}_{e.name}_send_event("
                     + join([x.name for x in e.members]) + ")")
    return o


def impl_and_run(n: Names) -> list[str]:
    i, if_, api = n.i, n.if_, n.api
    o = [f"vmark_core_status {n.impl}::log(vmark_core_log_priority priority, const char* format, "
         "...) const {",
         "  va_list arguments;", "  va_start(arguments, format);",
         "  const vmark_core_status status = vmark_core_logging_logv(log_cookie_, priority, format, "
         "arguments);",
         "  va_end(arguments);", "  return status;", "}", "",
         f"void {n.impl}::setTargetCookie(void* handle) {{",
         "  std::unique_lock<std::shared_mutex> lock(mutex_);", "  target_ = handle;", "}", ""]
    for e in i.events:
        names = [x.name for x in e.members]
        o += [f"vmark_core_status {n.impl}::sendEvent{camel(e.name, True)}("
              + join(params(e.members, c_in)) + ") const {",
              "  std::shared_lock<std::shared_mutex> lock(mutex_);",
              "  if (target_ == nullptr)", "    return VMARK_CORE_STATUS_DISABLED_TARGET;",
              f"  return {api}_{e.name}_send_event(" + join(["target_"] + names) + ");", "}", ""]
    o += [f"{n.run}::{n.run}(const std::string& target_identifier, void* log_cookie,",
          f"    std::shared_ptr<{n.impl}> impl)",
          "    : log_cookie_(log_cookie), impl_(std::move(impl)) {",
          f"  {n.table} methods{{}};"]
    for m in i.methods:
        o.append(f"  methods.{m.name} = &{n.run}::cb{camel(m.name, True)};")
    o += [f"  if ({api}_register_callback_target(target_identifier.c_str(), log_cookie_, &target_, "
          "&methods, this,",
          "                                  nullptr) != VMARK_CORE_STATUS_NO_ERROR)",
          f'    throw std::runtime_error("Failed to initialize {if_} target");',
          "  impl_->setTargetCookie(target_);", "}", "",
          f"{n.run}::~{n.run}() {{",
          "  impl_->setTargetCookie(nullptr);",
          f"  {api}_unregister_target(target_);", "  target_ = nullptr;", "  impl_.reset();", "}",
          "",
          f"vmark_core_status {n.run}::log(vmark_core_log_priority priority, const char* format, "
          "...) const {",
          "  va_list arguments;", "  va_start(arguments, format);",
          "  const vmark_core_status status = vmark_core_logging_logv(log_cookie_, priority, format, "
          "arguments);",
          "  va_end(arguments);", "  return status;", "}", ""]
    for m in i.methods:
        cb = f"cb{camel(m.name, True)}"
        names = [x.name for x in m.inputs] + [x.name for x in m.outputs]
        o += [f"vmark_core_status {n.run}::{cb}("
              + join(method_fn_params(m) + ["void* context"]) + ") {",
              f"  auto* self = static_cast<{n.run}*>(context);", "  try {",
              f"    return self->impl_->{camel(m.name, False)}(" + join(names) + ");",
              "  } catch (const std::bad_alloc& error) {",
              f'    self->log(VMARK_CORE_LOG_PRIORITY_CRIT, "%s: bad_alloc, %s.", "{cb}", '
              "error.what());",
              "    return VMARK_CORE_STATUS_ALLOC_FAILED;",
              "  } catch (const std::exception& error) {",
              f'    self->log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: exception caught, %s.", "{cb}", '
              "error.what());",
              "    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;",
              "  } catch (...) {",
              '    self->log(VMARK_CORE_LOG_PRIORITY_ERR, "Unknown exception caught in api method '
              'handler.");',
              "    return VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;", "  }", "}", ""]
    return o


# ---------------------------------------------------------------- driver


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


def generate(iface: Interface, out: Path, root: Path | None = None) -> dict[Path, str]:
    n = Names(iface)
    first = header_line(iface, root)
    inc = out / "include" / "vmark" / "interfaces"
    src = out / "src"
    return {
        inc / f"{iface.name}_initiator.h": initiator_header(n, first),
        inc / f"{iface.name}_target.h": target_header(n, first),
        src / f"{iface.name}_initiator.cpp": initiator_source(n, first),
        src / f"{iface.name}_target.cpp": target_source(n, first),
    }


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--source-root", type=Path)
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args(argv)
    try:
        interfaces = [ipc_desc.load(path) for path in args.descriptions]
    except ipc_desc.DescriptionError as error:
        print(f"ipc_api_gen: {error}", file=sys.stderr)
        return 1
    for iface in interfaces:
        for path, text in generate(iface, args.out, args.source_root).items():
            write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
