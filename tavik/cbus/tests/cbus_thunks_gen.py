#!/usr/bin/python3
"""Writes the test thunks of the function bindings: for every interface, code
that calls each client function and emitter with sample values, a provider
whose operations log what they receive and answer sample values, and
listeners that log what they receive. The thunks know only the C functions;
what must travel on the wire comes from the tests' own tables.

Sample values depend on the type code and the value's position k in its
message, as in tavik/interfaces/tests/WireTestSupport.h.

Usage: cbus_thunks_gen.py OUTPUT DESCRIPTION...
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools" / "codegen"))

import dbus_desc  # noqa: E402
import dbus_func_gen as g  # noqa: E402

SAMPLE = {"s": "S", "u": "U", "i": "I", "b": "B", "d": "D"}
NUMBER_TYPES = {"ai": "int32_t", "au": "uint32_t", "ad": "double"}


def in_value(p, k):
    """C expression of the sample in-value k (arrays through `keep`)."""
    if p.code in g.ARRAYS:
        return f'keep[{k}].Record("{p.code}", SampleValue("{p.code}", {k}))'
    if p.code == "s":
        return f"texts[{k}].c_str()"
    if p.code == "b":
        return f"static_cast<dbus_bool_t>(B({k}) ? 1 : 0)"
    return f"{SAMPLE[p.code]}({k})"


def to_json(p, expr):
    if p.code == "s":
        return f"Json(std::string({expr}))"
    if p.code == "b":
        return f"Json({expr} != 0)"
    if p.code == "ab":
        return f"Bools({expr})"
    if p.code == "as":
        return f"Texts({expr})"
    if p.code in NUMBER_TYPES:
        return f"Numbers<{NUMBER_TYPES[p.code]}>({expr})"
    return f"Json({expr})"


def method_thunks(iface, m, slot):
    pfx = g.prefix(iface)
    ins = g.request_params(iface, m)
    outs = g.reply_params(iface, m)
    name = f"{pfx}_{m.name}"
    k_in = {p.name: k for k, p in enumerate(ins)}
    k_out = {p.name: k for k, p in enumerate(outs)}
    out = [f"int Call_{name}(msgbus_handle** bus, Json& results) {{",
           f"  ArrayInput keep[{max(len(ins), 1)}];",
           f"  std::string texts[{max(len(ins), 1)}];",
           "  (void)keep;"]
    for p in ins:
        if p.code == "s":
            out.append(f"  texts[{k_in[p.name]}] = S({k_in[p.name]});")
    for p in outs:
        if p.code == "s":
            out.append(f"  const char* r{k_out[p.name]} = nullptr;")
        elif p.code in g.ARRAYS:
            out.append(f"  msgbus_array r{k_out[p.name]} = {{nullptr, 0}};")
        else:
            out.append(f"  {g.SCALARS[p.code]} r{k_out[p.name]} = 0;")
    args = ["bus"]
    for p in g.ordered_params(iface, m):
        args.append(f"&r{k_out[p.name]}" if p.out else in_value(p, k_in[p.name]))
    out.append(f"  const int ok = {name}({', '.join(args)});")
    out.append("  results = Json::array();")
    out.append("  if (ok) {")
    for p in outs:
        out.append(f"    results.push_back({to_json(p, 'r' + str(k_out[p.name]))});")
    out.append("  }")
    for p in outs:
        k = k_out[p.name]
        if p.code == "s":
            out.append(f"  free(const_cast<char*>(r{k}));")
        elif p.code == "as":
            out.append(f"  dbus_free_string_array(static_cast<char**>(r{k}.elements));")
        elif p.code in g.ARRAYS:
            out.append(f"  free(r{k}.elements);")
    out += ["  return ok;", "}", ""]

    params = []
    for p in g.ordered_params(iface, m):
        params.append(f"{g.op_out_type(p.code) if p.out else g.in_type(p.code)} {p.name}")
    params.append("void* user_data")
    out.append(f"int Op_{name}({', '.join(params)}) {{")
    out.append("  auto* log = static_cast<CallLog*>(user_data);")
    values = "".join(", " + to_json(p, p.name) for p in ins)
    out.append(f'  log->Add("{m.name}"{values});')
    out.append(f'  log->Add("slot {m.name}", {slot});')
    for p in outs:
        k = k_out[p.name]
        if p.code == "s":
            out.append(f"  *{p.name} = MallocCopy(S({k}));")
        elif p.code in g.ARRAYS:
            out.append(f'  Fill({p.name}, "{p.code}", SampleValue("{p.code}", {k}));')
        elif p.code == "b":
            out.append(f"  *{p.name} = B({k}) ? 1 : 0;")
        else:
            out.append(f"  *{p.name} = {SAMPLE[p.code]}({k});")
    out += ["  return 1;", "}", ""]
    return out


def signal_thunks(iface, s):
    pfx = g.prefix(iface)
    params = g.signal_params(iface, s)
    name = f"{pfx}_{s.name}"
    out = [f"int Notify_{name}(msgbus_handle** bus) {{"]
    args = ["bus"]
    for k, p in enumerate(params):
        if p.code == "s":
            out.append(f"  const std::string t{k} = S({k});")
            args.append(f"t{k}.c_str()")
        else:
            args.append(in_value(p, k))
    out += [f"  return {name}_notify({', '.join(args)});", "}", ""]
    hparams = [f"{g.in_type(p.code)} {p.name}" for p in params] + ["void* user_data"]
    values = "".join(", " + to_json(p, p.name) for p in params)
    out += [f"int On_{name}({', '.join(hparams)}) {{",
            f'  static_cast<CallLog*>(user_data)->Add("{s.name}"{values});',
            "  return 0;",
            "}",
            "",
            f"int Listen_{name}(msgbus_handle** bus, CallLog* log) {{",
            f"  return {name}_listen(bus, On_{name}, log);",
            "}",
            ""]
    return out


def generate(descriptions):
    out = ["// Generated by tavik/cbus/tests/cbus_thunks_gen.py: do not edit.",
           "",
           '#include "CbusThunks.h"',
           ""]
    for d in descriptions:
        iface = dbus_desc.load(d)
        out.append(f'#include "tavik/cbus/{iface.name}.h"')
    out += ["", "namespace tavik::cbus::testing {", "namespace {", "",
            "using namespace tavik::interfaces::wiretest;  // NOLINT: samples", ""]
    entries = []
    for d in descriptions:
        iface = dbus_desc.load(d)
        pfx = g.prefix(iface)
        members = []
        for slot, m in enumerate(iface.methods, 1):
            out += method_thunks(iface, m, slot)
            members.append(f'{{"{m.name}", Call_{pfx}_{m.name}, nullptr, nullptr}}')
        for s in iface.signals:
            out += signal_thunks(iface, s)
            members.append(f'{{"{s.name}", nullptr, Notify_{pfx}_{s.name}, '
                           f'Listen_{pfx}_{s.name}}}')
        register = "nullptr"
        if iface.methods:
            ops = ", ".join(f"Op_{pfx}_{m.name}" for m in iface.methods)
            out += [f"int Register_{pfx}(msgbus_handle** bus, CallLog* log) {{",
                    f"  static const {pfx}_ops kOps = {{{ops}}};",
                    f"  return msgbus_register_{pfx}_provider(bus, &kOps, log);",
                    "}", ""]
            register = f"Register_{pfx}"
        entries.append(f'  {{"{iface.bus_name}", {register},\n   {{' +
                       ",\n    ".join(members) + "}},")
    out += ["}  // namespace", "",
            "const std::vector<InterfaceThunks>& AllThunks() {",
            "  static const std::vector<InterfaceThunks> kThunks{"]
    out += entries
    out += ["  };", "  return kThunks;", "}", "", "}  // namespace tavik::cbus::testing", ""]
    return "\n".join(out)


def main(argv):
    text = generate(argv[2:])
    path = Path(argv[1])
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
