"""Reads the descriptions of the IPC interfaces (interfaces/ipc/*.toml).

One description per interface: its name, version, store size, the reading
rule of the receive functions, and its methods, events and constants in
declaration order. Every generator of the IPC family (the C++ API, the
scripting modules) reads the descriptions through this module, so the format
carries no language of its own.

Format:
    name = "demo"                              # lower case, underscores
    version = { major = 0, minor = 3 }
    pool_size = 10                             # optional, default 10
    receive_reading = "strict"                 # or "lenient"
    free_uuid = "cookie_first"                 # or "uuid_only": the arguments of
                                               # vmark_api_<name>_free_uuid
    [[methods]]
    name = "increment"
    inputs = [{ name = "inval", type = "u" }]  # optional
    outputs = [{ name = "group_orig", type = "u" }]  # optional
    response = true                            # optional; false: no response
    [[events]]
    name = "delayed_event"
    members = [{ name = "event_tag", type = "u" }]
    [[constants]]
    name = "max_tags"
    type = "u"
    value = 16

Types: u (unsigned 32-bit), i (signed 32-bit), b (bool), d (double),
s (string), and each of them followed by [] for a list.
"""

from __future__ import annotations

import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

SCALARS = ("u", "i", "b", "d", "s")
_IDENT = re.compile(r"^[a-z_][a-z0-9_]*$")
_MEMBER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# Names the generated code uses for its own parameters and locals.
_RESERVED_PREFIX = "vmark_"


class DescriptionError(Exception):
    """A description that cannot be generated; the text names file and item."""


@dataclass(frozen=True)
class Type:
    letter: str
    is_list: bool

    @staticmethod
    def parse(text: str) -> "Type":
        if text.endswith("[]"):
            base, is_list = text[:-2], True
        else:
            base, is_list = text, False
        if base not in SCALARS:
            raise ValueError(f"unknown type {text!r}")
        return Type(base, is_list)

    def __str__(self) -> str:
        return self.letter + ("[]" if self.is_list else "")


@dataclass(frozen=True)
class Member:
    name: str
    type: Type


@dataclass
class Method:
    name: str
    inputs: list[Member] = field(default_factory=list)
    outputs: list[Member] = field(default_factory=list)
    response: bool = True


@dataclass
class Event:
    name: str
    members: list[Member] = field(default_factory=list)


@dataclass
class Constant:
    name: str
    type: Type
    value: object


@dataclass
class Interface:
    name: str
    major: int
    minor: int
    pool_size: int
    receive_reading: str
    methods: list[Method]
    events: list[Event]
    constants: list[Constant]
    source: str  # the description's path as given
    free_uuid: str = "cookie_first"


def _members(raw: object, where: str) -> list[Member]:
    if raw is None:
        return []
    if not isinstance(raw, list):
        raise DescriptionError(f"{where}: expected a list of members")
    result: list[Member] = []
    seen: set[str] = set()
    for index, item in enumerate(raw):
        if not isinstance(item, dict) or set(item) != {"name", "type"}:
            raise DescriptionError(f"{where}[{index}]: a member has exactly name and type")
        name = item["name"]
        if not isinstance(name, str) or not _MEMBER.match(name):
            raise DescriptionError(f"{where}[{index}]: bad member name {name!r}")
        if name.startswith(_RESERVED_PREFIX):
            raise DescriptionError(f"{where}[{index}]: member name {name!r} is reserved")
        if name in seen:
            raise DescriptionError(f"{where}[{index}]: member {name!r} twice")
        seen.add(name)
        try:
            member_type = Type.parse(item["type"])
        except (ValueError, AttributeError) as error:
            raise DescriptionError(f"{where}[{index}]: {error}") from None
        result.append(Member(name, member_type))
    return result


def _ident(raw: object, where: str) -> str:
    if not isinstance(raw, str) or not _IDENT.match(raw):
        raise DescriptionError(f"{where}: bad name {raw!r}")
    return raw


def load(path: str | Path) -> Interface:
    """Reads and checks one description; raises DescriptionError."""
    path = Path(path)
    try:
        with open(path, "rb") as stream:
            data = tomllib.load(stream)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise DescriptionError(f"{path}: {error}") from None
    where = str(path)
    allowed = {"name", "version", "pool_size", "receive_reading", "free_uuid", "methods", "events",
               "constants"}
    unknown = set(data) - allowed
    if unknown:
        raise DescriptionError(f"{where}: unknown keys {sorted(unknown)}")
    name = _ident(data.get("name"), f"{where}: name")
    version = data.get("version")
    if (not isinstance(version, dict) or set(version) != {"major", "minor"}
            or not all(isinstance(v, int) and 0 <= v <= 0xFFFFFFFF for v in version.values())):
        raise DescriptionError(f"{where}: version is {{ major = n, minor = n }}")
    pool_size = data.get("pool_size", 10)
    if not isinstance(pool_size, int) or pool_size < 1:
        raise DescriptionError(f"{where}: pool_size must be at least 1")
    reading = data.get("receive_reading", "strict")
    if reading not in ("strict", "lenient"):
        raise DescriptionError(f"{where}: receive_reading is strict or lenient")
    free_uuid = data.get("free_uuid", "cookie_first")
    if free_uuid not in ("cookie_first", "uuid_only"):
        raise DescriptionError(f"{where}: free_uuid is cookie_first or uuid_only")

    methods: list[Method] = []
    for index, raw in enumerate(data.get("methods", [])):
        at = f"{where}: methods[{index}]"
        extra = set(raw) - {"name", "inputs", "outputs", "response"}
        if extra:
            raise DescriptionError(f"{at}: unknown keys {sorted(extra)}")
        method = Method(_ident(raw.get("name"), at),
                        _members(raw.get("inputs"), f"{at}.inputs"),
                        _members(raw.get("outputs"), f"{at}.outputs"),
                        raw.get("response", True))
        if not isinstance(method.response, bool):
            raise DescriptionError(f"{at}: response is true or false")
        if not method.response and method.outputs:
            raise DescriptionError(f"{at}: a method without response has no outputs")
        clash = {m.name for m in method.inputs} & {m.name for m in method.outputs}
        if clash:
            raise DescriptionError(f"{at}: {sorted(clash)} both input and output")
        if method.name == "__get_target_version__" or any(m.name == method.name for m in methods):
            raise DescriptionError(f"{at}: method {method.name!r} declared twice or reserved")
        methods.append(method)

    events: list[Event] = []
    for index, raw in enumerate(data.get("events", [])):
        at = f"{where}: events[{index}]"
        extra = set(raw) - {"name", "members"}
        if extra:
            raise DescriptionError(f"{at}: unknown keys {sorted(extra)}")
        event = Event(_ident(raw.get("name"), at), _members(raw.get("members"), f"{at}.members"))
        if any(e.name == event.name for e in events):
            raise DescriptionError(f"{at}: event {event.name!r} declared twice")
        events.append(event)

    constants: list[Constant] = []
    for index, raw in enumerate(data.get("constants", [])):
        at = f"{where}: constants[{index}]"
        if set(raw) != {"name", "type", "value"}:
            raise DescriptionError(f"{at}: a constant has exactly name, type and value")
        try:
            constant_type = Type.parse(raw["type"])
        except (ValueError, AttributeError) as error:
            raise DescriptionError(f"{at}: {error}") from None
        value = raw["value"]
        expected = {"u": int, "i": int, "b": bool, "d": (int, float), "s": str}[constant_type.letter]
        if constant_type.is_list or not isinstance(value, expected) or (
                constant_type.letter in "ui" and isinstance(value, bool)):
            raise DescriptionError(f"{at}: value {value!r} is not of type {constant_type}")
        constants.append(Constant(_ident(raw["name"], at), constant_type, value))

    if not methods and not events:
        raise DescriptionError(f"{where}: an interface has methods or events")
    return Interface(name, version["major"], version["minor"], pool_size, reading, methods,
                     events, constants, where, free_uuid)
