#!/usr/bin/python3
"""Generates the class bindings of the bus interfaces.

For each description it writes include/tavik/interfaces/I<Name>Provider.h (the
abstract provider) and <Name>Provider.cpp (the client proxy MsgBus<Name>Provider,
the server <Name>Server and the parameter records, all private to that file).
Files whose content did not change are left untouched, so that a rebuild does
not recompile them.

Usage: dbus_class_gen.py --include-dir DIR --source-dir DIR DESCRIPTION...
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import dbus_desc  # noqa: E402
from dbus_desc import Interface, Method, Type, Value  # noqa: E402

EVENT_HEADER = "tavik/core/Event.h"

_CPP = {
    "b": "bool",
    "y": "unsigned char",
    "n": "short",
    "q": "unsigned short",
    "i": "int",
    "u": "unsigned int",
    "x": "long long",
    "t": "unsigned long long",
    "d": "double",
    "s": "std::string",
    "ab": "std::deque<bool>",
    "ay": "std::vector<unsigned char>",
    "ai": "std::vector<int>",
    "au": "std::vector<unsigned int>",
    "ad": "std::vector<double>",
    "as": "std::vector<std::string>",
}

_ZERO = {"b": "false", "d": "0.0"}


class Names:
    """C++ spellings of one interface's types."""

    def __init__(self, iface: Interface, qualify: bool):
        self.iface = iface
        self.provider = f"I{iface.name}Provider"
        self.qualify = qualify  # records spelled with the provider's name

    def value_type(self, t: Type) -> str:
        if t.is_record:
            return self.record(t.record)
        if t.is_records:
            return f"std::vector<{self.record(t.record)}>"
        return _CPP[t.code]

    def record(self, name: str) -> str:
        return f"{self.provider}::{name}" if self.qualify else name

    def in_param(self, t: Type) -> str:
        cpp = self.value_type(t)
        return cpp if t.is_scalar else f"const {cpp}&"

    def param(self, v: Value) -> str:
        if v.dir == "out":
            return f"{self.value_type(v.type)}&"
        return self.in_param(v.type)


def zero_init(t: Type) -> str:
    """Member initialiser that gives numbers 0, flags false, the rest empty."""
    if t.is_scalar:
        return _ZERO.get(t.code, "0")
    return ""


def event_type(names: Names, sig) -> str:
    types = [names.value_type(a.type) for a in sig.args]
    if not types:
        return "tavik::core::Event0"
    return f"tavik::core::Event{len(types)}<{', '.join(types)}>"


def ievent_type(names: Names, sig) -> str:
    types = [names.value_type(a.type) for a in sig.args]
    if not types:
        return "tavik::core::IEvent0"
    return f"tavik::core::IEvent{len(types)}<{', '.join(types)}>"


def event_member(sig) -> str:
    return f"on_{snake(sig.name)}_"


def snake(name: str) -> str:
    out = []
    for i, c in enumerate(name):
        if c.isupper() and i and (not name[i - 1].isupper() or
                                  (i + 1 < len(name) and name[i + 1].islower())):
            out.append("_")
        out.append(c.lower())
    return "".join(out)


def method_decl(names: Names, m: Method) -> str:
    result = names.value_type(m.result.type) if m.result else "void"
    params = ", ".join(f"{names.param(a)} {a.name}" for a in m.args)
    return f"{result} {m.name}({params}){' const' if m.const else ''}"


def needs_input_record(m: Method) -> bool:
    return len(m.inputs) >= 2 or (m.input_record is not None and len(m.inputs) >= 1)


def input_record_name(m: Method) -> str:
    return m.input_record or f"{m.name}InputParms"


def needs_output_record(m: Method) -> bool:
    return bool(m.outputs)


def output_record_name(m: Method) -> str:
    return f"{m.name}OutputParms"


def check_for_class_binding(iface: Interface) -> None:
    for s in iface.signals:
        if len(s.args) > 2:
            raise dbus_desc.DescriptionError(
                f"{iface.source}: signal {s.name}: the class binding carries at most two "
                "values; put more into a record")
    if iface.options.get("pure") and iface.signals:
        raise dbus_desc.DescriptionError(
            f"{iface.source}: a pure provider has no fields and so cannot have signals")


# ---------------------------------------------------------------------------
# Header


def header(iface: Interface, rel_source: str) -> str:
    check_for_class_binding(iface)
    n = Names(iface, qualify=False)
    pure = iface.options.get("pure", False)
    out = [f"// Generated from {rel_source} by tools/codegen/dbus_class_gen.py; do not edit.",
           "#pragma once", "",
           "#include <cstdint>", "#include <deque>", "#include <string>", "#include <vector>", ""]
    if iface.signals:
        out.append(f'#include "{EVENT_HEADER}"')
    out += ['#include "tavik/interfaces/InterfaceServer.h"', "",
            "namespace tavik::msgbus {", "class IMsgBus;", "}  // namespace tavik::msgbus", "",
            "namespace tavik::interfaces {", ""]
    out.append(f"// Bus interface \"{iface.bus_name}\" on \"{iface.path}\".")
    out.append("//")
    out.append("// A program that serves the interface implements this class and hands it to")
    out.append("// CreateServer; a program that uses it calls CreateClient and uses the proxy")
    out.append("// as the provider itself. Operations of a proxy block the calling thread up to")
    out.append("// the call time-out; events of a proxy fire on the listen thread of its")
    if pure:
        out.append("// connection. Every operation is pure: an implementation overrides them all.")
    else:
        out.append("// connection. Operations not overridden throw tavik::osa::Exception")
        out.append("// \"unimplemented\".")
    out.append(f"class {n.provider} {{")
    out.append(" public:")
    for e in iface.enums:
        base = f" : {e.underlying}" if e.underlying else ""
        out.append(f"  enum {e.name}{base} {{")
        for name, value in e.values:
            out.append(f"    {name} = {value},")
        out.append("  };")
        out.append("")
    for r in iface.records:
        out += record_struct(n, r.name, r.fields, r.copyable, indent="  ", with_field_ctor=False)
        out.append("")
    if pure:
        out.append(f"  {n.provider}() = default;")
    else:
        out.append(f"  {n.provider}();")
    out.append(f"  virtual ~{n.provider}();")
    out.append(f"  {n.provider}(const {n.provider}&) = delete;")
    out.append(f"  {n.provider}& operator=(const {n.provider}&) = delete;")
    out.append("")
    for m in iface.methods:
        out.append(f"  virtual {method_decl(n, m)}{' = 0' if pure else ''};")
    if iface.methods:
        out.append("")
    for s in iface.signals:
        out.append(f"  {ievent_type(n, s)}& On{s.name}() {{ return {event_member(s)}; }}")
    if iface.options.get("timeout_accessors"):
        out.append("  int GetTimeoutMilliSeconds() const { return timeout_ms_; }")
        out.append("  void SetTimeoutMilliSeconds(int timeout_ms) { timeout_ms_ = timeout_ms; }")
    out.append("")
    out.append("  // A proxy on `bus` (not owned; it must outlive the proxy). Owned by the caller.")
    out.append(f"  static {n.provider}* CreateClient(tavik::msgbus::IMsgBus* bus);")
    out.append(f"  // Claims \"{iface.bus_name}\" on `bus` and serves `provider` there; both must")
    out.append("  // outlive the server, which the caller owns. Throws when the name is taken.")
    out.append(f"  static InterfaceServer* CreateServer(tavik::msgbus::IMsgBus* bus, "
               f"{n.provider}* provider);")
    if not pure:
        out.append("")
        out.append(" protected:")
        out.append("  int timeout_ms_;  // call time-out of the proxy")
        for s in iface.signals:
            out.append(f"  {event_type(n, s)} {event_member(s)};")
    out.append("};")
    out.append("")
    out.append("}  // namespace tavik::interfaces")
    return "\n".join(out) + "\n"


def record_struct(n: Names, name: str, fields, copyable: bool, indent: str,
                  with_field_ctor: bool) -> list[str]:
    i = indent
    out = [f"{i}struct {name} {{"]
    inits = ", ".join(f"{f.name}({zero_init(f.type)})" for f in fields)
    out.append(f"{i}  {name}() : {inits} {{}}")
    if with_field_ctor:
        params = ", ".join(f"{n.in_param(f.type)} {f.name}_arg" for f in fields)
        inits = ", ".join(f"{f.name}({f.name}_arg)" for f in fields)
        out.append(f"{i}  {'explicit ' if len(fields) == 1 else ''}{name}({params}) : {inits} {{}}")
    if not copyable:
        out.append(f"{i}  {name}(const {name}&) = delete;")
        out.append(f"{i}  {name}& operator=(const {name}&) = delete;")
    for f in fields:
        out.append(f"{i}  {n.value_type(f.type)} {f.name};")
    out.append(f"{i}}};")
    return out


# ---------------------------------------------------------------------------
# Source


def stream_operators(n: Names, type_name: str, fields, static: bool) -> list[str]:
    pre = "[[maybe_unused]] static " if static else "[[maybe_unused]] "
    out = [f"{pre}tavik::msgbus::MsgBusMsg& operator<<(tavik::msgbus::MsgBusMsg& msg, "
           f"const {type_name}& value) {{"]
    for f in fields:
        out.append(f"  msg << value.{f.name};")
    out += ["  return msg;", "}", ""]
    out.append(f"{pre}tavik::msgbus::MsgBusMsgArgumentReader& operator>>("
               f"tavik::msgbus::MsgBusMsgArgumentReader& reader, {type_name}& value) {{")
    for f in fields:
        out.append(f"  reader >> value.{f.name};")
    out += ["  return reader;", "}", ""]
    return out


def sequence_operators(type_name: str, static: bool) -> list[str]:
    pre = "[[maybe_unused]] static " if static else "[[maybe_unused]] "
    return [
        "// A sequence of records travels as an int count followed by each record's fields.",
        f"{pre}tavik::msgbus::MsgBusMsg& operator<<(tavik::msgbus::MsgBusMsg& msg, "
        f"const std::vector<{type_name}>& values) {{",
        "  msg << static_cast<int>(values.size());",
        "  for (const auto& value : values) msg << value;",
        "  return msg;",
        "}",
        "",
        f"{pre}tavik::msgbus::MsgBusMsgArgumentReader& operator>>("
        f"tavik::msgbus::MsgBusMsgArgumentReader& reader, std::vector<{type_name}>& values) {{",
        "  int count = 0;",
        "  reader >> count;",
        "  values.clear();",
        "  // The count is not trusted: a reply that holds fewer records than it",
        "  // announces fails on the first missing field instead of allocating.",
        "  for (int i = 0; i < count; ++i) {",
        f"    {type_name} value;",
        "    reader >> value;",
        "    values.push_back(std::move(value));",
        "  }",
        "  return reader;",
        "}",
        "",
    ]


def uses_sequence(iface: Interface, record: str) -> bool:
    values = []
    for m in iface.methods:
        values += list(m.args) + ([m.result] if m.result else [])
    for s in iface.signals:
        values += list(s.args)
    for r in iface.records:
        values += list(r.fields)
    return any(v.type.is_records and v.type.record == record for v in values)


def source(iface: Interface, rel_source: str) -> str:
    check_for_class_binding(iface)
    q = Names(iface, qualify=True)
    P = q.provider
    pure = iface.options.get("pure", False)
    out = [f"// Generated from {rel_source} by tools/codegen/dbus_class_gen.py; do not edit.",
           f'#include "tavik/interfaces/{P}.h"', "",
           "#include <string>", "#include <utility>", "#include <vector>", "",
           '#include "tavik/interfaces/BindingSupport.h"', "",
           "namespace tavik::interfaces {", ""]

    # Public records: their operators live in this namespace (found through the
    # record's own namespace), private to this file.
    for r in iface.records:
        out += stream_operators(q, q.record(r.name), r.fields, static=True)
        if uses_sequence(iface, r.name):
            out += sequence_operators(q.record(r.name), static=True)

    if not pure:
        out.append(f"{P}::{P}() : timeout_ms_(5000) {{}}")
        out.append("")
    out.append(f"{P}::~{P}() = default;")
    out.append("")
    if not pure:
        for m in iface.methods:
            params = ", ".join(f"{q.param(a)} /*{a.name}*/" for a in m.args)
            result = q.value_type(m.result.type) if m.result else "void"
            out.append(f"{result} {P}::{m.name}({params}){' const' if m.const else ''} {{")
            out.append("  throw tavik::osa::Exception(std::string(tavik::osa::Exception::kUnimplemented));")
            out.append("}")
            out.append("")

    out.append("namespace {")
    out.append("")
    out.append("using tavik::msgbus::CreateHandler;")
    out.append("using tavik::core::CreateDelegate;")
    out.append("")
    out.append(f'constexpr const char* kBusName = "{iface.bus_name}";')
    out.append(f'constexpr const char* kObjectPath = "{iface.path}";')
    out.append("")

    # Parameter records.
    for m in iface.methods:
        if needs_input_record(m):
            name = input_record_name(m)
            out += record_struct(q, name, m.inputs, True, indent="", with_field_ctor=True)
            out.append("")
            out += stream_operators(q, name, m.inputs, static=False)
        if needs_output_record(m):
            name = output_record_name(m)
            fields = ([m.result] if m.result else []) + list(m.outputs)
            out += record_struct(q, name, fields, True, indent="", with_field_ctor=False)
            out.append("")
            out += stream_operators(q, name, fields, static=False)

    out += client(iface, q)
    out += server(iface, q)
    out.append("}  // namespace")
    out.append("")
    out.append(f"{P}* {P}::CreateClient(tavik::msgbus::IMsgBus* bus) {{")
    out.append(f"  return new MsgBus{iface.name}Provider(bus);")
    out.append("}")
    out.append("")
    out.append(f"InterfaceServer* {P}::CreateServer(tavik::msgbus::IMsgBus* bus, {P}* provider) {{")
    out.append(f"  return new {iface.name}Server(bus, provider);")
    out.append("}")
    out.append("")
    out.append("}  // namespace tavik::interfaces")
    return "\n".join(out) + "\n"


def input_value(m: Method) -> str:
    """The expression that carries a method's input on the client side."""
    if needs_input_record(m):
        args = ", ".join(a.name for a in m.inputs)
        return f"{input_record_name(m)}({args})"
    return m.inputs[0].name


def client(iface: Interface, q: Names) -> list[str]:
    P = q.provider
    cls = f"MsgBus{iface.name}Provider"
    pure = iface.options.get("pure", False)
    out = [f"// Client proxy: every operation is one bus call to \"{iface.bus_name}\".",
           f"class {cls} : public {P} {{", " public:",
           f"  explicit {cls}(tavik::msgbus::IMsgBus* bus)",
           "      : bus_(bus), selector_(kBusName, kObjectPath, kBusName)"]
    if pure:
        out[-1] += ", timeout_ms_(5000)"
    if iface.signals:
        out[-1] += ", handlers_(bus)"
    out[-1] += " {"
    for s in iface.signals:
        ev = event_type(q, s)
        out.append(f"    handlers_.AddHandler(kBusName, \"{s.name}\",")
        out.append(f"                         CreateHandler(CreateDelegate(&{event_member(s)}, "
                   f"&{ev}::FireEvent)),")
        out.append("                         tavik::msgbus::MessageKind::kSignal);")
    out.append("  }")
    out.append(f"  ~{cls}() override {{ bus_ = nullptr; }}")
    out.append("")
    for m in iface.methods:
        out.append(f"  {method_decl(q, m)} override {{")
        if m.oneway:
            if m.inputs:
                out.append(f"    tavik::msgbus::MsgBusUtil::CallMethod(bus_, selector_, \"{m.name}\", "
                           f"{input_value(m)});")
            else:
                out.append(f"    tavik::msgbus::MsgBusUtil::CallMethod(bus_, selector_, \"{m.name}\");")
        else:
            if needs_output_record(m):
                rtype = output_record_name(m)
            else:
                rtype = q.value_type(m.result.type)
            out.append(f"    {rtype} reply{{}};")
            if m.inputs:
                out.append(f"    tavik::msgbus::MsgBusUtil::CallMethodWithReturn(reply, bus_, selector_, "
                           f"\"{m.name}\", {input_value(m)}, timeout_ms_);")
            else:
                out.append(f"    tavik::msgbus::MsgBusUtil::CallMethodWithReturn(reply, bus_, selector_, "
                           f"\"{m.name}\", timeout_ms_);")
            if needs_output_record(m):
                for o in m.outputs:
                    out.append(f"    {o.name} = std::move(reply.{o.name});")
                if m.result:
                    out.append(f"    return std::move(reply.{m.result.name});")
            else:
                out.append("    return reply;")
        out.append("  }")
        out.append("")
    out.append(" private:")
    out.append("  tavik::msgbus::IMsgBus* bus_;")
    out.append("  tavik::msgbus::MsgBusObjectSelector selector_;")
    if pure:
        out.append("  int timeout_ms_;")
    if iface.signals:
        out.append("  tavik::msgbus::MessageHandlerCollection handlers_;")
    out.append("};")
    out.append("")
    return out


def server(iface: Interface, q: Names) -> list[str]:
    P = q.provider
    cls = f"{iface.name}Server"
    out = [f"// Server: claims \"{iface.bus_name}\", serves the provider on the listen thread",
           "// of its connection and sends the provider's events as signals.",
           f"class {cls} : public InterfaceServer {{", " public:",
           f"  {cls}(tavik::msgbus::IMsgBus* bus, {P}* provider)",
           "      : InterfaceServer(bus, kBusName), provider_(provider), handlers_(bus) {",
           "    try {"]
    for s in iface.signals:
        out.append(f"      provider_->On{s.name}().AddDelegate(CreateDelegate(this, &{cls}::Send{s.name}));")
    by_name = {m.name: m for m in iface.methods}
    order = iface.options.get("server_order") or [m.name for m in iface.methods]
    for name in order:
        m = by_name[name]
        if needs_input_record(m) or needs_output_record(m):
            target = f"CreateDelegate(this, &{cls}::Serve{m.name})"
        else:
            target = f"CreateDelegate(provider_, &{P}::{m.name})"
        out.append(f"      handlers_.AddHandler(kBusName, \"{m.name}\", CreateHandler({target}),")
        out.append("                           tavik::msgbus::MessageKind::kMethodCall);")
    out.append("    } catch (...) {")
    out.append("      Withdraw();")
    out.append("      throw;")
    out.append("    }")
    out.append("  }")
    out.append(f"  ~{cls}() override {{")
    out.append("    Withdraw();")
    out.append("    // Handlers go before the provider pointer: unregistering waits for a call")
    out.append("    // being served, and none arrives afterwards to find the pointer cleared.")
    out.append("    handlers_.Clear();")
    out.append("    provider_ = nullptr;")
    out.append("  }")
    out.append("")
    out.append(" private:")
    out.append("  void Withdraw() noexcept {")
    for s in iface.signals:
        out.append("    try {")
        out.append(f"      provider_->On{s.name}().RemoveDelegate(this);")
        out.append("    } catch (...) {")
        out.append("    }")
    if not iface.signals:
        out.append("    // No signals: nothing subscribed.")
    out.append("  }")
    out.append("")
    for s in iface.signals:
        params = ", ".join(f"{q.in_param(a.type)} {a.name}" for a in s.args)
        args = "".join(f", {a.name}" for a in s.args)
        out.append(f"  void Send{s.name}({params}) {{")
        out.append(f"    tavik::msgbus::MsgBusUtil::SendSignal(GetBus(), kBusName, kObjectPath, "
                   f"\"{s.name}\"{args});")
        out.append("  }")
        out.append("")
    for m in iface.methods:
        if not (needs_input_record(m) or needs_output_record(m)):
            continue
        if needs_input_record(m):
            in_name = input_record_name(m)
            param = f"{in_name} in"
        elif m.inputs:
            param = f"{q.value_type(m.inputs[0].type)} {m.inputs[0].name}"
        else:
            param = ""
        call_args = []
        for a in m.args:
            if a.dir == "out":
                call_args.append(f"out.{a.name}")
            elif needs_input_record(m):
                call_args.append(f"in.{a.name}")
            else:
                call_args.append(a.name)
        call = f"provider_->{m.name}({', '.join(call_args)})"
        if needs_output_record(m):
            out_name = output_record_name(m)
            out.append(f"  {out_name} Serve{m.name}({param}) {{")
            out.append(f"    {out_name} out;")
            if m.result:
                out.append(f"    out.{m.result.name} = {call};")
            else:
                out.append(f"    {call};")
            out.append("    return out;")
        else:
            result = q.value_type(m.result.type) if m.result else "void"
            out.append(f"  {result} Serve{m.name}({param}) {{")
            out.append(f"    {'return ' if m.result else ''}{call};")
        out.append("  }")
        out.append("")
    out.append(f"  {P}* provider_;")
    out.append("  tavik::msgbus::MessageHandlerCollection handlers_;")
    out.append("};")
    out.append("")
    return out


# ---------------------------------------------------------------------------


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
    rel = os.path.relpath(desc_path, rel_to) if rel_to else desc_path
    write_if_changed(include_dir / "tavik" / "interfaces" / f"I{iface.name}Provider.h",
                     header(iface, rel))
    write_if_changed(source_dir / f"{iface.name}Provider.cpp", source(iface, rel))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--include-dir", required=True, type=Path)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--relative-to", type=Path,
                        help="name inputs relative to this folder in the first line")
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args(argv)
    try:
        for d in args.descriptions:
            generate(d, args.include_dir, args.source_dir, args.relative_to)
    except (dbus_desc.DescriptionError, OSError) as e:
        print(f"dbus_class_gen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
