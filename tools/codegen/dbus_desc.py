"""Loads and checks the bus interface descriptions of interfaces/dbus/.

The model is neutral: it tells what travels on the bus and in which order,
so that every generator of the bus family (class bindings, plain-function
bindings) can read the same description. Standard library only.
"""

from __future__ import annotations

import dataclasses
import re
import tomllib
from pathlib import Path

BASIC_CODES = "bynqixtuds"
ARRAY_CODES = ("ab", "ay", "ai", "au", "ad", "as")

_IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_RECORD_TYPE = re.compile(r"^(a?)\(([A-Za-z_][A-Za-z0-9_]*)\)$")
_BUS_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+$")
_PATH = re.compile(r"^(/[A-Za-z0-9_]+)+$")


class DescriptionError(Exception):
    """A description that cannot be used, with the file and the place."""


@dataclasses.dataclass(frozen=True)
class Type:
    """A value's type: a D-Bus code, a record or a sequence of records."""

    code: str  # "i", "as", ... or "record" / "records"
    record: str | None = None

    @property
    def is_record(self) -> bool:
        return self.code == "record"

    @property
    def is_records(self) -> bool:
        return self.code == "records"

    @property
    def is_scalar(self) -> bool:
        return len(self.code) == 1 and self.code != "s"

    def spelling(self) -> str:
        if self.code == "record":
            return f"({self.record})"
        if self.code == "records":
            return f"a({self.record})"
        return self.code


@dataclasses.dataclass(frozen=True)
class Value:
    name: str
    type: Type
    dir: str = "in"  # "in" or "out" (method arguments only)


@dataclasses.dataclass(frozen=True)
class Record:
    name: str
    fields: tuple[Value, ...]
    copyable: bool


@dataclasses.dataclass(frozen=True)
class Enum:
    name: str
    values: tuple[tuple[str, int], ...]
    underlying: str | None = None  # fixed integer type, e.g. "std::uint32_t"


@dataclasses.dataclass(frozen=True)
class Method:
    name: str
    const: bool
    args: tuple[Value, ...]
    result: Value | None
    oneway: bool
    input_record: str | None
    # Where the result stands among the arguments for bindings that pass it
    # as a parameter: after the first `result_position` arguments. None: the
    # binding's own default (after the inputs).
    result_position: int | None = None

    @property
    def inputs(self) -> tuple[Value, ...]:
        return tuple(a for a in self.args if a.dir == "in")

    @property
    def outputs(self) -> tuple[Value, ...]:
        return tuple(a for a in self.args if a.dir == "out")


@dataclasses.dataclass(frozen=True)
class Signal:
    name: str
    args: tuple[Value, ...]


@dataclasses.dataclass(frozen=True)
class Interface:
    source: str  # the description's path as given to the loader
    name: str
    bus_name: str
    path: str
    methods: tuple[Method, ...]
    signals: tuple[Signal, ...]
    records: tuple[Record, ...]
    enums: tuple[Enum, ...]
    options: dict

    def record(self, name: str) -> Record:
        for r in self.records:
            if r.name == name:
                return r
        raise KeyError(name)

    def request_signature(self, method: Method) -> str:
        return "".join(self.wire_codes(v.type) for v in method.inputs)

    def reply_signature(self, method: Method) -> str:
        values = ([method.result] if method.result else []) + list(method.outputs)
        return "".join(self.wire_codes(v.type) for v in values)

    def signal_signature(self, signal: Signal) -> str:
        return "".join(self.wire_codes(v.type) for v in signal.args)

    def wire_codes(self, t: Type) -> str:
        """The signature of a value when it has a fixed one; a sequence of
        records gives its count only (its length depends on the data)."""
        if t.is_record:
            return "".join(self.wire_codes(f.type) for f in self.record(t.record).fields)
        if t.is_records:
            return "i"
        return t.code


# Fixed underlying types an enum may ask for, so that it holds values beyond
# its named ones.
_UNDERLYING = {"std::int32_t", "std::uint32_t", "std::int64_t", "std::uint64_t"}

_OPTIONS = {"timeout_accessors": bool, "pure": bool, "server_order": list}


def _fail(source: str, where: str, text: str) -> DescriptionError:
    return DescriptionError(f"{source}: {where}: {text}")


def _parse_type(source: str, where: str, text) -> Type:
    if not isinstance(text, str):
        raise _fail(source, where, f"type must be a string, not {text!r}")
    if len(text) == 1 and text in BASIC_CODES:
        return Type(text)
    if text in ARRAY_CODES:
        return Type(text)
    m = _RECORD_TYPE.match(text)
    if m:
        return Type("records" if m.group(1) else "record", m.group(2))
    raise _fail(source, where, f"unknown type {text!r}")


def _ident(source: str, where: str, text) -> str:
    if not isinstance(text, str) or not _IDENT.match(text):
        raise _fail(source, where, f"not a valid name: {text!r}")
    return text


def _only_keys(source: str, where: str, table: dict, allowed: set[str]) -> None:
    extra = sorted(set(table) - allowed)
    if extra:
        raise _fail(source, where, f"unknown key(s) {', '.join(extra)}")


def _values(source: str, where: str, items, with_dir: bool) -> tuple[Value, ...]:
    if not isinstance(items, list):
        raise _fail(source, where, "must be a list")
    out = []
    names = set()
    for i, item in enumerate(items):
        w = f"{where}[{i}]"
        if not isinstance(item, dict):
            raise _fail(source, w, "must be a table")
        _only_keys(source, w, item, {"name", "type", "dir"} if with_dir else {"name", "type"})
        name = _ident(source, w + ".name", item.get("name"))
        if name in names:
            raise _fail(source, w, f"duplicate name {name!r}")
        names.add(name)
        direction = item.get("dir", "in")
        if direction not in ("in", "out"):
            raise _fail(source, w + ".dir", f"must be 'in' or 'out', not {direction!r}")
        out.append(Value(name, _parse_type(source, w + ".type", item.get("type")), direction))
    return tuple(out)


def load(path: str | Path) -> Interface:
    source = str(path)
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise DescriptionError(f"{source}: {e}") from None
    iface = parse(data, source)
    # Builds name their outputs after the file, so the two must agree.
    if Path(path).stem != iface.name:
        raise DescriptionError(f"{source}: the file of interface {iface.name} must be named "
                               f"{iface.name}.toml")
    return iface


def parse(data: dict, source: str = "<description>") -> Interface:
    _only_keys(source, "top level", data,
               {"name", "bus_name", "path", "options", "methods", "signals", "records", "enums"})
    name = _ident(source, "name", data.get("name"))
    bus_name = data.get("bus_name")
    if not isinstance(bus_name, str) or not _BUS_NAME.match(bus_name):
        raise _fail(source, "bus_name", f"not a valid bus name: {bus_name!r}")
    path = data.get("path", "/" + bus_name.replace(".", "/"))
    if not isinstance(path, str) or not _PATH.match(path):
        raise _fail(source, "path", f"not a valid object path: {path!r}")

    options = data.get("options", {})
    if not isinstance(options, dict):
        raise _fail(source, "options", "must be a table")
    for key, value in options.items():
        if key not in _OPTIONS:
            raise _fail(source, "options", f"unknown option {key!r}")
        if not isinstance(value, _OPTIONS[key]):
            raise _fail(source, f"options.{key}", f"must be a {_OPTIONS[key].__name__}")

    enums = []
    for i, e in enumerate(data.get("enums", [])):
        w = f"enums[{i}]"
        _only_keys(source, w, e, {"name", "values", "underlying"})
        underlying = e.get("underlying")
        if underlying is not None and underlying not in _UNDERLYING:
            raise _fail(source, w + ".underlying", f"must be one of {sorted(_UNDERLYING)}")
        values = []
        for j, v in enumerate(e.get("values", [])):
            vw = f"{w}.values[{j}]"
            _only_keys(source, vw, v, {"name", "value"})
            if not isinstance(v.get("value"), int):
                raise _fail(source, vw + ".value", "must be an integer")
            values.append((_ident(source, vw + ".name", v.get("name")), v["value"]))
        enums.append(Enum(_ident(source, w + ".name", e.get("name")), tuple(values), underlying))

    records = []
    for i, r in enumerate(data.get("records", [])):
        w = f"records[{i}]"
        _only_keys(source, w, r, {"name", "fields", "copyable"})
        fields = _values(source, w + ".fields", r.get("fields", []), with_dir=False)
        if not fields:
            raise _fail(source, w, "a record needs at least one field")
        records.append(Record(_ident(source, w + ".name", r.get("name")), fields,
                              bool(r.get("copyable", True))))

    methods = []
    for i, m in enumerate(data.get("methods", [])):
        w = f"methods[{i}]"
        _only_keys(source, w, m, {"name", "const", "args", "result", "oneway", "input_record"})
        mname = _ident(source, w + ".name", m.get("name"))
        args = _values(source, w + ".args", m.get("args", []), with_dir=True)
        result = None
        result_position = None
        if "result" in m:
            r = m["result"]
            if not isinstance(r, dict):
                raise _fail(source, w + ".result", "must be a table")
            _only_keys(source, w + ".result", r, {"name", "type", "position"})
            result = Value(_ident(source, w + ".result.name", r.get("name", "result")),
                           _parse_type(source, w + ".result.type", r.get("type")), "out")
            if result.name in {a.name for a in args}:
                raise _fail(source, w, f"result name {result.name!r} is also an argument")
            if "position" in r:
                result_position = r["position"]
                if (not isinstance(result_position, int) or isinstance(result_position, bool)
                        or not 0 <= result_position <= len(args)):
                    raise _fail(source, w + ".result.position",
                                f"must be a number of arguments from 0 to {len(args)}")
        has_reply = result is not None or any(a.dir == "out" for a in args)
        oneway = m.get("oneway", not has_reply)
        if not isinstance(oneway, bool):
            raise _fail(source, w + ".oneway", "must be a boolean")
        if oneway and has_reply:
            raise _fail(source, w, "a one-way call cannot have a result or out-parameters")
        if not oneway and not has_reply:
            raise _fail(source, w, "a call without result or out-parameter is always one-way")
        input_record = m.get("input_record")
        if input_record is not None:
            _ident(source, w + ".input_record", input_record)
        methods.append(Method(mname, bool(m.get("const", False)), args, result, oneway,
                              input_record, result_position))

    signals = []
    for i, s in enumerate(data.get("signals", [])):
        w = f"signals[{i}]"
        _only_keys(source, w, s, {"name", "args"})
        signals.append(Signal(_ident(source, w + ".name", s.get("name")),
                              _values(source, w + ".args", s.get("args", []), with_dir=False)))

    iface = Interface(source, name, bus_name, path, tuple(methods), tuple(signals),
                      tuple(records), tuple(enums), options)
    _check(iface)
    return iface


def _check(iface: Interface) -> None:
    source = iface.source
    record_names = [r.name for r in iface.records]
    declared = set()
    for r in iface.records:
        if r.name in declared:
            raise _fail(source, f"record {r.name}", "declared twice")
        for f in r.fields:
            if f.type.record is not None and f.type.record not in declared:
                raise _fail(source, f"record {r.name}",
                            f"field {f.name} uses record {f.type.record} not declared before it")
        declared.add(r.name)

    def uses(where: str, values) -> None:
        for v in values:
            if v.type.record is not None and v.type.record not in record_names:
                raise _fail(source, where, f"{v.name} uses unknown record {v.type.record}")

    seen = set()
    for m in iface.methods:
        if m.name in seen:
            raise _fail(source, f"method {m.name}", "declared twice")
        seen.add(m.name)
        uses(f"method {m.name}", m.args + ((m.result,) if m.result else ()))
    seen_signals = set()
    for s in iface.signals:
        if s.name in seen_signals:
            raise _fail(source, f"signal {s.name}", "declared twice")
        seen_signals.add(s.name)
        uses(f"signal {s.name}", s.args)
    order = iface.options.get("server_order")
    if order is not None and sorted(order) != sorted(m.name for m in iface.methods):
        raise _fail(source, "options.server_order", "must list every method exactly once")
