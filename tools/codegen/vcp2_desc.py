"""Reads the descriptions of the peripheral classes (interfaces/vcp2/*.toml).

One description per peripheral class and one for the common class that every
peripheral serves. Every generator of the peripheral family (the frame codec,
the transactions, the scripting module) reads them through this module, so the
format names no language.

Format:
    name = "router"                        # lower case, underscores
    id = 0x0000                            # class id; absent for "common" only
    api = { major = 0, minor = 7 }
    [[operations]]
    name = "get_route"
    opcode = 0x21
    command = [{ name = "index", type = "u16", offset = 0 }]
    response = [{ name = "peripheral_address", type = "u16", offset = 0,
                  ctype = "vcp2_address" }, ...]
    [[events]]
    name = "state_change"
    id = 0x20
    fields = [...]
    [[errors]]
    name = "efl_out_of_range"
    id = 34
    detail = [...]                         # optional
    [[values]]                             # named values of the class
    name = "VCP2_ROUTER_TRANSPORT_IPC"
    value = 0
    [transactions]                         # optional, read by the transaction generator
    keep_event_pair_on_failure = false

Field types: u8, u16, u32, i8, i16, i32, version (two bytes: major, minor), and
bytes[n] or <integer type>[n] for arrays. `offset` is the field's byte offset in
the payload (the detail for errors) and must equal its packed position: the
description is a second transcription of the catalogue, and a slip in either
shows up as a mismatch. Fields named `reserved` or `reserved2` are laid out and
sent as zero, and are neither arguments nor outputs. `ctype` optionally names
the protocol's own scalar type for a field (vcp2_address, ...); its width must
match.

Payloads hold at most 22 bytes, error details 18. Operations, events and errors
of a class lie outside the common ranges (opcodes and event ids from 0x20,
error ids from 32); those of the common class lie inside them.
"""

from __future__ import annotations

import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

PAYLOAD_SIZE = 22
DETAIL_SIZE = 18
COMMON = "common"
FIRST_CLASS_OPCODE = 0x20
FIRST_CLASS_EVENT = 0x20
FIRST_CLASS_ERROR = 32
RESERVED_NAMES = ("reserved", "reserved2")

# width in bytes, signedness, C type
SCALARS = {
    "u8": (1, False, "uint8_t"),
    "u16": (2, False, "uint16_t"),
    "u32": (4, False, "uint32_t"),
    "i8": (1, True, "int8_t"),
    "i16": (2, True, "int16_t"),
    "i32": (4, True, "int32_t"),
}
# The protocol's scalar type names and their widths.
CTYPES = {
    "vcp2_address": 2,
    "vcp2_uuid": 4,
    "vcp2_peripheral_id": 2,
    "vcp2_peripheral_device_id": 4,
    "vcp2_fault_id": 2,
    "vcp2_capabilities_mask": 2,
    "vcp2_queue_depth": 1,
    "vcp2_device_count": 1,
    "vcp2_location": 1,
    "vcp2_alias_count": 2,
    "vcp2_cre_response_error_id": 2,
    "vcp2_cre_command_opcode": 1,
}

_IDENT = re.compile(r"^[a-z][a-z0-9_]*$")
# Field names keep the catalogue's spelling of units (milliWatts, deciX).
_FIELD = re.compile(r"^[a-z][A-Za-z0-9_]*$")
# Named values are upper case; most carry the VCP2_ prefix, the bare imaging
# parameter names do not.
_CONSTANT = re.compile(r"^[A-Z][A-Z0-9_]*$")
_ARRAY = re.compile(r"^(bytes|u8|u16|u32|i8|i16|i32)\[([0-9]+)\]$")
# Names the generated code uses for its own parameters.
_RESERVED_PREFIX = "vcp2_"
# Words a field cannot be named, since it becomes a C parameter and member.
_KEYWORDS = frozenset(
    "alignas alignof and asm auto bool break case catch char class const continue default delete "
    "do double else enum explicit export extern false float for friend goto if inline int long "
    "mutable namespace new noexcept not nullptr operator or private protected public register "
    "return short signed sizeof static struct switch template this throw true try typedef typeid "
    "typename union unsigned using virtual void volatile while xor".split())


class DescriptionError(Exception):
    """A description that cannot be generated; the text names file and item."""


@dataclass(frozen=True)
class FieldType:
    base: str  # u8 ... i32, or "version"
    count: int  # 0 for a scalar, else the array length
    ctype: str  # the C type of one element

    @property
    def element_size(self) -> int:
        return 2 if self.base == "version" else SCALARS[self.base][0]

    @property
    def size(self) -> int:
        return self.element_size * max(self.count, 1)

    @property
    def signed(self) -> bool:
        return self.base in SCALARS and SCALARS[self.base][1]

    @property
    def is_array(self) -> bool:
        return self.count > 0

    def __str__(self) -> str:
        if self.is_array:
            return ("bytes" if self.base == "u8" else self.base) + f"[{self.count}]"
        return self.base


@dataclass(frozen=True)
class Field:
    name: str
    type: FieldType
    offset: int

    @property
    def reserved(self) -> bool:
        return self.name in RESERVED_NAMES


@dataclass
class Operation:
    name: str
    opcode: int
    command: list[Field] = field(default_factory=list)
    response: list[Field] = field(default_factory=list)


@dataclass
class Event:
    name: str
    id: int
    fields: list[Field] = field(default_factory=list)


@dataclass
class Error:
    name: str
    id: int
    detail: list[Field] = field(default_factory=list)


@dataclass
class Value:
    name: str
    value: int


@dataclass
class PeripheralClass:
    name: str
    id: int | None  # None for the common class
    major: int
    minor: int
    operations: list[Operation]
    events: list[Event]
    errors: list[Error]
    values: list[Value]
    keep_event_pair_on_failure: bool
    source: str

    @property
    def is_common(self) -> bool:
        return self.id is None

    @property
    def key(self) -> str:
        """`common` or the class name with its four-digit lower-case hex id."""
        return COMMON if self.is_common else f"{self.name}_{self.id:04x}"


def parse_type(text: object, ctype: object = None) -> FieldType:
    if not isinstance(text, str):
        raise ValueError(f"type {text!r} is not a text")
    match = _ARRAY.match(text)
    if match:
        base = "u8" if match.group(1) == "bytes" else match.group(1)
        count = int(match.group(2))
        if count < 1:
            raise ValueError(f"array {text!r} has no elements")
    elif text in SCALARS or text == "version":
        base, count = text, 0
    else:
        raise ValueError(f"unknown type {text!r}")
    if ctype is None:
        c = "vcp2_version" if base == "version" else SCALARS[base][2]
    else:
        if ctype not in CTYPES:
            raise ValueError(f"unknown ctype {ctype!r}")
        if base == "version" or CTYPES[ctype] != SCALARS[base][0] or SCALARS[base][1]:
            raise ValueError(f"ctype {ctype!r} does not fit type {text!r}")
        c = ctype
    return FieldType(base, count, c)


def _fields(raw: object, limit: int, where: str) -> list[Field]:
    if raw is None:
        return []
    if not isinstance(raw, list):
        raise DescriptionError(f"{where}: expected a list of fields")
    result: list[Field] = []
    position = 0
    for index, item in enumerate(raw):
        at = f"{where}[{index}]"
        if not isinstance(item, dict) or not {"name", "type", "offset"} <= set(item) or not set(
                item) <= {"name", "type", "offset", "ctype"}:
            raise DescriptionError(f"{at}: a field has name, type, offset and maybe ctype")
        name = item["name"]
        if not isinstance(name, str) or not _FIELD.match(name):
            raise DescriptionError(f"{at}: bad field name {name!r}")
        if name.startswith(_RESERVED_PREFIX) or name in _KEYWORDS:
            raise DescriptionError(f"{at}: field name {name!r} is reserved")
        if any(f.name == name for f in result):
            raise DescriptionError(f"{at}: field {name!r} twice")
        try:
            field_type = parse_type(item["type"], item.get("ctype"))
        except ValueError as error:
            raise DescriptionError(f"{at}: {error}") from None
        offset = item["offset"]
        if offset != position:
            raise DescriptionError(
                f"{at}: field {name!r} at offset {offset!r}, but its packed position is {position}")
        position += field_type.size
        if position > limit:
            raise DescriptionError(
                f"{at}: field {name!r} ends at byte {position}, past the {limit}-byte payload")
        result.append(Field(name, field_type, offset))
    return result


def _ident(raw: object, where: str) -> str:
    if not isinstance(raw, str) or not _IDENT.match(raw):
        raise DescriptionError(f"{where}: bad name {raw!r}")
    return raw


def _number(raw: object, low: int, high: int, what: str, where: str) -> int:
    if not isinstance(raw, int) or isinstance(raw, bool) or not low <= raw <= high:
        raise DescriptionError(f"{where}: {what} {raw!r} outside {low:#x}..{high:#x}")
    return raw


def _check_keys(raw: object, required: set[str], optional: set[str], where: str) -> dict:
    if not isinstance(raw, dict):
        raise DescriptionError(f"{where}: expected a table")
    missing = required - set(raw)
    unknown = set(raw) - required - optional
    if missing or unknown:
        raise DescriptionError(
            f"{where}: missing keys {sorted(missing)}, unknown keys {sorted(unknown)}")
    return raw


def load(path: str | Path) -> PeripheralClass:
    """Reads and checks one description; raises DescriptionError."""
    path = Path(path)
    try:
        with open(path, "rb") as stream:
            data = tomllib.load(stream)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise DescriptionError(f"{path}: {error}") from None
    where = str(path)
    _check_keys(data, {"name", "api"},
                {"id", "operations", "events", "errors", "values", "transactions"}, where)
    name = _ident(data["name"], f"{where}: name")
    common = name == COMMON
    if common and "id" in data:
        raise DescriptionError(f"{where}: the common class has no id")
    class_id = None if common else _number(data.get("id"), 0, 0xFFFF, "class id", where)
    api = data["api"]
    if (not isinstance(api, dict) or set(api) != {"major", "minor"}
            or not all(isinstance(v, int) and 0 <= v <= 255 for v in api.values())):
        raise DescriptionError(f"{where}: api is {{ major = n, minor = n }} (bytes)")

    def in_range(value: int, first_class: int, high: int, what: str, at: str) -> int:
        low, top = (0, first_class - 1) if common else (first_class, high)
        scope = "the common class" if common else "a class"
        if not low <= value <= top:
            raise DescriptionError(f"{at}: {what} {value:#x} outside the range of {scope}")
        return value

    operations: list[Operation] = []
    for index, raw in enumerate(data.get("operations", [])):
        at = f"{where}: operations[{index}]"
        _check_keys(raw, {"name", "opcode"}, {"command", "response"}, at)
        op = Operation(_ident(raw["name"], at), _number(raw["opcode"], 0, 0xFF, "opcode", at),
                       _fields(raw.get("command"), PAYLOAD_SIZE, f"{at}.command"),
                       _fields(raw.get("response"), PAYLOAD_SIZE, f"{at}.response"))
        in_range(op.opcode, FIRST_CLASS_OPCODE, 0xFF, "opcode", at)
        for other in operations:
            if other.name == op.name:
                raise DescriptionError(f"{at}: operation {op.name!r} twice")
            if other.opcode == op.opcode:
                raise DescriptionError(
                    f"{at}: opcode {op.opcode:#04x} of {op.name!r} repeats {other.name!r}")
        operations.append(op)

    events: list[Event] = []
    for index, raw in enumerate(data.get("events", [])):
        at = f"{where}: events[{index}]"
        _check_keys(raw, {"name", "id"}, {"fields"}, at)
        event = Event(_ident(raw["name"], at), _number(raw["id"], 0, 0xFF, "event id", at),
                      _fields(raw.get("fields"), PAYLOAD_SIZE, f"{at}.fields"))
        in_range(event.id, FIRST_CLASS_EVENT, 0xFF, "event id", at)
        for other in events:
            if other.name == event.name:
                raise DescriptionError(f"{at}: event {event.name!r} twice")
            if other.id == event.id:
                raise DescriptionError(
                    f"{at}: event id {event.id:#04x} of {event.name!r} repeats {other.name!r}")
        events.append(event)

    errors: list[Error] = []
    for index, raw in enumerate(data.get("errors", [])):
        at = f"{where}: errors[{index}]"
        _check_keys(raw, {"name", "id"}, {"detail"}, at)
        error = Error(_ident(raw["name"], at), _number(raw["id"], 0, 0xFFFF, "error id", at),
                      _fields(raw.get("detail"), DETAIL_SIZE, f"{at}.detail"))
        in_range(error.id, FIRST_CLASS_ERROR, 0xFFFF, "error id", at)
        if any(f.reserved for f in error.detail):
            raise DescriptionError(f"{at}: an error detail has no reserved field")
        for other in errors:
            if other.name == error.name:
                raise DescriptionError(f"{at}: error {error.name!r} twice")
            if other.id == error.id:
                raise DescriptionError(
                    f"{at}: error id {error.id} of {error.name!r} repeats {other.name!r}")
        errors.append(error)

    values: list[Value] = []
    for index, raw in enumerate(data.get("values", [])):
        at = f"{where}: values[{index}]"
        _check_keys(raw, {"name", "value"}, set(), at)
        value_name = raw["name"]
        if not isinstance(value_name, str) or not _CONSTANT.match(value_name):
            raise DescriptionError(f"{at}: bad value name {value_name!r}")
        if any(v.name == value_name for v in values):
            raise DescriptionError(f"{at}: value {value_name!r} twice")
        values.append(Value(value_name, _number(raw["value"], -(2**31), 2**32 - 1, "value", at)))

    transactions = data.get("transactions", {})
    _check_keys(transactions, set(), {"keep_event_pair_on_failure"}, f"{where}: transactions")
    keep = transactions.get("keep_event_pair_on_failure", False)
    if not isinstance(keep, bool):
        raise DescriptionError(f"{where}: keep_event_pair_on_failure is true or false")

    return PeripheralClass(name, class_id, api["major"], api["minor"], operations, events,
                           errors, values, keep, where)


def load_all(paths: list[str | Path]) -> list[PeripheralClass]:
    """Loads several descriptions; class keys must not repeat."""
    classes = [load(p) for p in paths]
    seen: dict[str, str] = {}
    for c in classes:
        if c.key in seen:
            raise DescriptionError(f"{c.source}: class {c.key} already in {seen[c.key]}")
        seen[c.key] = c.source
    return classes
