#!/usr/bin/python3
"""The camera's hardware and motion services, simulated on a D-Bus bus.

  bus-providers.py DESCRIPTION.json [--address ADDRESS]
                   [--services | --registry | --networking] [--lens-and-security | --lens]

Serves, on the bus named by --address or DBUS_SYSTEM_BUS_ADDRESS:
  com.vantrel.hardware.alarmV3     alarm inputs in named banks
  com.vantrel.motion.motionState   the pan/tilt head's idle state
  com.vantrel.hardware.relayV3     relays in named banks, stored parameters
  com.vantrel.motion.presetsV2     presets and the current one
  com.vantrel.motion.tour          tours
  com.vantrel.system.restart       the restart signal
  com.vantrel.system.SystemPolicyV1
                                   "Get" of "PasswordLevel"
  com.vantrel.imaging.diagnostics  the video state signal
  com.vantrel.audio                audio input and output counts, echo
                                   cancellation, the configuration change
  com.vantrel.motion.pan, .tilt    the pan/tilt head: axes moving towards
                                   "SetPosition" targets and integrating
                                   "SetRelativeVelocity" (description "head")
  com.vantrel.lens.focus, .iris    focus (first version) and iris, recorded
and, when the description asks for it (run-camera's pipeline host has the real
one), the recorder of overlay texts
  com.vantrel.video.metaData       "SetText", recorded
and, when the description has "windowBlanking" (run-camera's pipeline host
has the real one), the privacy blocks' service with chosen answers
  com.vantrel.imaging.windowBlanking  every call recorded
and, with --lens-and-security (run-camera has the real ones), also
  com.vantrel.lens.zoom            zoom, recorded; fixed magnifications (the
                                   current one from description "zoom")
  com.vantrel.lens.focusV2         focus, recorded; the position follows the
                                   moves (description "focusV2")
  com.vantrel.system.security      "GetAllowedPermissions" per token from
                                   SetPermissions, "UsersChanged"
and, with --lens, the zoom and focus alone (beside a real security service).
and, with --services, also (run-camera has the real ones)
  com.vantrel.vantrelServices      the services texts of each device type
                                   (alone with --registry)
  com.vantrel.networkingV2         "Get" of "[IPv4/Actual]Address" and of the
                                   settings table, "Set" (alone with
                                   --networking)
each under the object path that mirrors its name. The signatures follow the
wire descriptions of these services, written here by hand, so that tests
check the camera's bindings from outside.

DESCRIPTION.json:
  {"alarmBanks": [{"name": "B", "dynamic": false, "count": 4,
                   "configurations": [[first, idle_closed, supervised, debounce_ms], ...]}],
   "relayBanks": [{"name": "R", "dynamic": false, "count": 2,
                   "parameters": [[polarity, enabled, mode, on_ms, off_ms, pulses], ...]}],
   "idleState": 1, "presets": ["home", ...], "currentPreset": "", "tours": ["t1", ...],
   "services": {"urn:...:device:Camera:1": {"services": [...]}, ...},
   "address": "192.0.2.10", "audioInputs": 1, "audioOutputs": 1, "metaData": false,
   "settings": {"[RTSP]Port": 554, ...},
   "head": {"pan": {"min": 0, "max": 359999, "rate": 80000, "position": 0},
            "tilt": {"min": -90000, "max": 90000, "rate": 45000, "position": 0}},
   "windowBlanking": {"maximum": 50.0, "percent": 10.0, "regions": "{\"Regions\":[]}",
                      "center": [pan, tilt], "region": [[x, y, x, y], [r, g, b, a]]},
   "focusV2": {"min": 0.0, "max": 1.0, "minTranslation": -1.0, "maxTranslation": 1.0,
               "position": 0.5},
   "zoom": {"magnification": 1000}}
Head positions and limits are millidegrees, magnifications thousandths of 1x, rates millidegrees per second at a
relative velocity or speed of 1.0; a pan axis spanning a whole turn wraps.
Every key is optional. Relays without stored parameters answer
[false, true, 3, 500, 500, 1], alarms without a stored configuration
[true, false, false, 0].

The control object com.vantrel.simulation on /com/vantrel/simulation,
interface com.vantrel.simulation.Control:
  SetAlarm(s bank, u index, b state)    stores the state, sends "StateChange"
  SetIdleState(i state)                 stores it, sends "IdleChange"
  SetCurrentPreset(s name)              "IsAtPreset" answers true for it only
  SendRestart(i value)                  sends "Restart"
  SetRestartAnswer(b accepted)          what "RequestRestart" answers (true
                                        until changed)
  SetPasswordLevel(i level)             the system policy's "PasswordLevel"
                                        (0 until changed)
  SendVideoState(b lost)                sends "VideoStateChanged"
  SendAudioConfigurationChange(b changed)
                                        sends the audio "ConfigurationChange"
  SetServices(s type, s json)           the services of a device type (an empty
                                        text forgets the type), then "StateChange"
  SetAddress(s address, b signal)       the "[IPv4/Actual]Address" that "Get"
                                        answers; with signal, "IPv4AddressChange"
  SetSetting(s name, s json)            the JSON value that "Get" answers for the
                                        setting (an empty text removes it)
  SetAnswer(s text)                     the answer of "Set" ('{"success":true}'
                                        until changed)
  QueueSetAnswers(as texts)             answers of the next "Set" calls, one
                                        each in order, before the SetAnswer one
  SetGetAnswer(s text)                  the whole answer of networking "Get" (an
                                        empty text returns to the address answer)
  FailMethod(s member, s error)         that member answers the D-Bus error
                                        (an empty error clears it)
  SetPermissions(s token, as permissions)
                                        what security "GetAllowedPermissions"
                                        answers for the token, then "UsersChanged"
  GetCalls() -> s                       the calls received, in order, as JSON
                                        [{"interface", "member", "args", "time"}]
                                        (time: seconds of the monotonic clock)
  ClearCalls()
  TakeCalls() -> s                      GetCalls and ClearCalls in one step, so
                                        that no call falls between the two
  SetFocusV2(s json)                    replaces the given keys of "focusV2"

Once every name is owned it prints "ready" and sends "READY=1" to
NOTIFY_SOCKET when set. SIGTERM and SIGINT end it.
"""

import json
import os
import signal
import socket
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

CONTROL_NAME = "com.vantrel.simulation"
CONTROL_PATH = "/com/vantrel/simulation"
CONTROL_IFACE = "com.vantrel.simulation.Control"

ALARM = "com.vantrel.hardware.alarmV3"
MOTION = "com.vantrel.motion.motionState"
RELAY = "com.vantrel.hardware.relayV3"
PRESETS = "com.vantrel.motion.presetsV2"
TOUR = "com.vantrel.motion.tour"
RESTART = "com.vantrel.system.restart"
SYSTEM_POLICY = "com.vantrel.system.SystemPolicyV1"
DIAGNOSTICS = "com.vantrel.imaging.diagnostics"
SERVICES = "com.vantrel.vantrelServices"
NETWORKING = "com.vantrel.networkingV2"
AUDIO = "com.vantrel.audio"
METADATA = "com.vantrel.video.metaData"
WINDOW_BLANKING = "com.vantrel.imaging.windowBlanking"
PAN = "com.vantrel.motion.pan"
TILT = "com.vantrel.motion.tilt"
FOCUS = "com.vantrel.lens.focus"
IRIS = "com.vantrel.lens.iris"
ZOOM = "com.vantrel.lens.zoom"
FOCUS_V2 = "com.vantrel.lens.focusV2"
SECURITY = "com.vantrel.system.security"

DEFAULT_HEAD = {"pan": {"min": 0, "max": 359999, "rate": 80000, "position": 0},
                "tilt": {"min": -90000, "max": 90000, "rate": 45000, "position": 0}}

DEFAULT_FOCUS_V2 = {"min": 0.0, "max": 1.0, "minTranslation": -1.0, "maxTranslation": 1.0,
                    "position": 0.5}

DEFAULT_RELAY_PARAMETERS = [False, True, 3, 500, 500, 1]
DEFAULT_ALARM_CONFIGURATION = [True, False, False, 0]


def path_of(name):
    return "/" + name.replace(".", "/")


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


class State:
    """What every simulated service shares: the description, the recorded
    calls and the failures asked for."""

    def __init__(self, description):
        self.alarm_banks = description.get("alarmBanks", [])
        self.relay_banks = description.get("relayBanks", [])
        self.idle_state = int(description.get("idleState", 1))
        self.presets = description.get("presets", [])
        self.current_preset = description.get("currentPreset", "")
        self.tours = description.get("tours", [])
        self.alarm_states = {}
        self.alarm_configurations = {}
        for bank in self.alarm_banks:
            stored = bank.get("configurations", [])
            for index in range(int(bank.get("count", 0))):
                values = stored[index] if index < len(stored) else DEFAULT_ALARM_CONFIGURATION
                self.alarm_configurations[(bank["name"], index)] = list(values)
        self.relay_parameters = {}
        for bank in self.relay_banks:
            stored = bank.get("parameters", [])
            for index in range(int(bank.get("count", 0))):
                values = stored[index] if index < len(stored) else DEFAULT_RELAY_PARAMETERS
                self.relay_parameters[(bank["name"], index)] = list(values)
        self.services = {k: json.dumps(v, separators=(",", ":"))
                         for k, v in description.get("services", {}).items()}
        self.address = description.get("address", "")
        self.audio_inputs = int(description.get("audioInputs", 1))
        self.audio_outputs = int(description.get("audioOutputs", 1))
        self.metadata = bool(description.get("metaData", False))
        self.window_blanking = description.get("windowBlanking")
        self.settings = dict(description.get("settings", {}))
        self.set_answer = '{"success":true}'
        self.restart_answer = True
        self.password_level = 0
        self.queued_set_answers = []
        self.get_answer = ""
        self.head = dict(DEFAULT_HEAD)
        self.head.update(description.get("head", {}))
        self.focus_v2 = dict(DEFAULT_FOCUS_V2)
        self.focus_v2.update(description.get("focusV2", {}))
        self.zoom = dict(description.get("zoom", {}))
        self.permissions = {}
        self.calls = []
        self.failures = {}

    def record(self, interface, member, *args):
        self.calls.append({"interface": interface, "member": member,
                           "args": [plain(a) for a in args], "time": time.monotonic()})
        error = self.failures.get(member)
        if error:
            raise dbus.exceptions.DBusException(f"simulated failure of {member}", name=error)

    def bank(self, banks, name):
        for bank in banks:
            if bank["name"] == name:
                return bank
        raise dbus.exceptions.DBusException(f"no bank {name}",
                                            name="com.vantrel.Error.InvalidArgument")


class AlarmV3(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(ALARM))
        self.state = state

    @dbus.service.method(ALARM, in_signature="", out_signature="as")
    def GetBankNames(self):
        self.state.record(ALARM, "GetBankNames")
        return dbus.Array([b["name"] for b in self.state.alarm_banks], signature="s")

    @dbus.service.method(ALARM, in_signature="s", out_signature="u")
    def GetBankAlarmCount(self, bank):
        self.state.record(ALARM, "GetBankAlarmCount", bank)
        return int(self.state.bank(self.state.alarm_banks, bank).get("count", 0))

    @dbus.service.method(ALARM, in_signature="s", out_signature="b")
    def IsBankDynamic(self, bank):
        self.state.record(ALARM, "IsBankDynamic", bank)
        return bool(self.state.bank(self.state.alarm_banks, bank).get("dynamic", False))

    @dbus.service.method(ALARM, in_signature="", out_signature="u")
    def GetTotalAlarmCount(self):
        self.state.record(ALARM, "GetTotalAlarmCount")
        return sum(int(b.get("count", 0)) for b in self.state.alarm_banks)

    @dbus.service.method(ALARM, in_signature="su", out_signature="b")
    def GetAlarmState(self, bank, index):
        self.state.record(ALARM, "GetAlarmState", bank, index)
        return self.state.alarm_states.get((str(bank), int(index)), False)

    def configuration(self, bank, index):
        key = (str(bank), int(index))
        if key not in self.state.alarm_configurations:
            raise dbus.exceptions.DBusException(f"no alarm {bank}:{index}",
                                                name="com.vantrel.Error.InvalidArgument")
        return self.state.alarm_configurations[key]

    # The first flag is the result, then the idle-closed and supervised
    # flags and the debounce time in milliseconds.
    @dbus.service.method(ALARM, in_signature="su", out_signature="bbbu")
    def GetAlarmConfiguration(self, bank, index):
        self.state.record(ALARM, "GetAlarmConfiguration", bank, index)
        c = self.configuration(bank, index)
        return (bool(c[0]), bool(c[1]), bool(c[2]), int(c[3]))

    @dbus.service.method(ALARM, in_signature="subbbu", out_signature="")
    def SetAlarmConfiguration(self, bank, index, first, idle_closed, supervised, debounce_ms):
        self.state.record(ALARM, "SetAlarmConfiguration", bank, index, first, idle_closed,
                          supervised, debounce_ms)
        self.configuration(bank, index)[:] = [bool(first), bool(idle_closed), bool(supervised),
                                               int(debounce_ms)]

    # Sent as three arguments, not as one structure.
    @dbus.service.signal(ALARM, signature="sub")
    def StateChange(self, bank, index, state):
        pass


class MotionState(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(MOTION))
        self.state = state

    @dbus.service.method(MOTION, in_signature="", out_signature="i")
    def GetCurrentIdleState(self):
        self.state.record(MOTION, "GetCurrentIdleState")
        return self.state.idle_state

    @dbus.service.signal(MOTION, signature="i")
    def IdleChange(self, state):
        pass

    @dbus.service.signal(MOTION, signature="i")
    def StateChange(self, state):
        pass


class RelayV3(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(RELAY))
        self.state = state

    def parameters(self, bank, index):
        key = (str(bank), int(index))
        if key not in self.state.relay_parameters:
            raise dbus.exceptions.DBusException(f"no relay {bank}:{index}",
                                                name="com.vantrel.Error.InvalidArgument")
        return self.state.relay_parameters[key]

    @dbus.service.method(RELAY, in_signature="", out_signature="as")
    def GetBankNames(self):
        self.state.record(RELAY, "GetBankNames")
        return dbus.Array([b["name"] for b in self.state.relay_banks], signature="s")

    @dbus.service.method(RELAY, in_signature="s", out_signature="u")
    def GetBankRelayCount(self, bank):
        self.state.record(RELAY, "GetBankRelayCount", bank)
        return int(self.state.bank(self.state.relay_banks, bank).get("count", 0))

    @dbus.service.method(RELAY, in_signature="s", out_signature="b")
    def IsBankDynamic(self, bank):
        self.state.record(RELAY, "IsBankDynamic", bank)
        return bool(self.state.bank(self.state.relay_banks, bank).get("dynamic", False))

    @dbus.service.method(RELAY, in_signature="", out_signature="u")
    def GetTotalRelayCount(self):
        self.state.record(RELAY, "GetTotalRelayCount")
        return sum(int(b.get("count", 0)) for b in self.state.relay_banks)

    # Polarity first, then enabled, mode, on interval, off interval, pulses.
    @dbus.service.method(RELAY, in_signature="su", out_signature="bbuuuu")
    def GetRelayParameters(self, bank, index):
        self.state.record(RELAY, "GetRelayParameters", bank, index)
        p = self.parameters(bank, index)
        return (bool(p[0]), bool(p[1]), int(p[2]), int(p[3]), int(p[4]), int(p[5]))

    @dbus.service.method(RELAY, in_signature="subuuuu", out_signature="")
    def SetRelayParameters(self, bank, index, polarity, mode, on_ms, off_ms, pulses):
        self.state.record(RELAY, "SetRelayParameters", bank, index, polarity, mode, on_ms, off_ms,
                          pulses)
        p = self.parameters(bank, index)
        p[0], p[2], p[3], p[4], p[5] = bool(polarity), int(mode), int(on_ms), int(off_ms), int(pulses)

    @dbus.service.method(RELAY, in_signature="su", out_signature="b")
    def GetRelayState(self, bank, index):
        self.state.record(RELAY, "GetRelayState", bank, index)
        return False

    @dbus.service.method(RELAY, in_signature="sub", out_signature="")
    def SetRelayState(self, bank, index, value):
        self.state.record(RELAY, "SetRelayState", bank, index, value)

    @dbus.service.method(RELAY, in_signature="suu", out_signature="")
    def TriggerRelay(self, bank, index, mode):
        self.state.record(RELAY, "TriggerRelay", bank, index, mode)


class PresetsV2(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(PRESETS))
        self.state = state

    @dbus.service.method(PRESETS, in_signature="sdi", out_signature="")
    def GoPreset(self, name, speed, level):
        self.state.record(PRESETS, "GoPreset", name, speed, level)
        self.state.current_preset = str(name)

    @dbus.service.method(PRESETS, in_signature="sdi", out_signature="")
    def MoveToPreset(self, name, speed, level):
        self.state.record(PRESETS, "MoveToPreset", name, speed, level)
        self.state.current_preset = str(name)

    @dbus.service.method(PRESETS, in_signature="s", out_signature="b")
    def IsAtPreset(self, name):
        self.state.record(PRESETS, "IsAtPreset", name)
        return str(name) != "" and str(name) == self.state.current_preset

    @dbus.service.method(PRESETS, in_signature="", out_signature="u")
    def MaxPresets(self):
        self.state.record(PRESETS, "MaxPresets")
        return 256


class Tour(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(TOUR))
        self.state = state
        self.running = ""

    @dbus.service.method(TOUR, in_signature="si", out_signature="")
    def StartTour(self, tour, level):
        self.state.record(TOUR, "StartTour", tour, level)
        self.running = str(tour)

    @dbus.service.method(TOUR, in_signature="i", out_signature="")
    def StopTour(self, level):
        self.state.record(TOUR, "StopTour", level)
        self.running = ""

    @dbus.service.method(TOUR, in_signature="s", out_signature="b")
    def IsInTour(self, tour):
        self.state.record(TOUR, "IsInTour", tour)
        return self.running != "" and self.running == str(tour)

    @dbus.service.method(TOUR, in_signature="", out_signature="u")
    def MaxTours(self):
        self.state.record(TOUR, "MaxTours")
        return len(self.state.tours)


class Restart(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(RESTART))
        self.state = state

    @dbus.service.method(RESTART, in_signature="", out_signature="b")
    def RequestRestart(self):
        self.state.record(RESTART, "RequestRestart")
        return self.state.restart_answer

    @dbus.service.signal(RESTART, signature="i")
    def Restart(self, value):
        pass


class SystemPolicyV1(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(SYSTEM_POLICY))
        self.state = state

    @dbus.service.method(SYSTEM_POLICY, in_signature="s", out_signature="s")
    def Get(self, request):
        self.state.record(SYSTEM_POLICY, "Get", request)
        try:
            names = json.loads(str(request)).get("settings", [])
        except (ValueError, AttributeError):
            names = []
        answer = {"success": True}
        if "PasswordLevel" in names:
            answer["PasswordLevel"] = self.state.password_level
        return json.dumps(answer, separators=(",", ":"))


class Diagnostics(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(DIAGNOSTICS))
        self.state = state

    @dbus.service.signal(DIAGNOSTICS, signature="b")
    def VideoStateChanged(self, lost):
        pass


class VantrelServices(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(SERVICES))
        self.state = state

    @dbus.service.method(SERVICES, in_signature="", out_signature="s")
    def GetAllServices(self):
        self.state.record(SERVICES, "GetAllServices")
        every = []
        for text in self.state.services.values():
            try:
                every.extend(json.loads(text).get("services", []))
            except (ValueError, AttributeError):
                pass
        return json.dumps({"services": every}, separators=(",", ":"))

    @dbus.service.method(SERVICES, in_signature="s", out_signature="s")
    def GetServicesByDeviceType(self, device_type):
        self.state.record(SERVICES, "GetServicesByDeviceType", device_type)
        if str(device_type) not in self.state.services:
            # The registry's own answer to a type it does not know.
            raise dbus.exceptions.DBusException(f"Device type '{device_type}' not found",
                                                name="org.freedesktop.DBus.Error.Failed")
        return self.state.services[str(device_type)]

    @dbus.service.signal(SERVICES, signature="")
    def StateChange(self):
        pass


class NetworkingV2(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(NETWORKING))
        self.state = state

    @dbus.service.method(NETWORKING, in_signature="s", out_signature="s")
    def Get(self, request):
        self.state.record(NETWORKING, "Get", request)
        if self.state.get_answer:
            return self.state.get_answer
        answer = {}
        try:
            names = json.loads(str(request)).get("settings", [])
        except (ValueError, AttributeError):
            names = []
        for name in names:
            if name == "[IPv4/Actual]Address":
                answer[name] = self.state.address
            elif name in self.state.settings:
                answer[name] = self.state.settings[name]
        return json.dumps(answer, separators=(",", ":"))

    @dbus.service.method(NETWORKING, in_signature="s", out_signature="s")
    def Set(self, request):
        self.state.record(NETWORKING, "Set", request)
        if self.state.queued_set_answers:
            return self.state.queued_set_answers.pop(0)
        return self.state.set_answer

    @dbus.service.signal(NETWORKING, signature="s")
    def IPv4AddressChange(self, address):
        pass


class Audio(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(AUDIO))
        self.state = state

    @dbus.service.method(AUDIO, in_signature="b", out_signature="")
    def EnableEchoCancellation(self, enable):
        self.state.record(AUDIO, "EnableEchoCancellation", enable)

    @dbus.service.method(AUDIO, in_signature="", out_signature="i")
    def GetAudioInputCount(self):
        self.state.record(AUDIO, "GetAudioInputCount")
        return self.state.audio_inputs

    @dbus.service.method(AUDIO, in_signature="", out_signature="i")
    def GetAudioOutputCount(self):
        self.state.record(AUDIO, "GetAudioOutputCount")
        return self.state.audio_outputs

    @dbus.service.signal(AUDIO, signature="b")
    def ConfigurationChange(self, changed):
        pass


class MetaData(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(METADATA))
        self.state = state

    @dbus.service.method(METADATA, in_signature="uuus", out_signature="")
    def SetText(self, x, y, time, text):
        self.state.record(METADATA, "SetText", x, y, time, text)


def axis_class(iface):
    """One axis of the head on interface iface; the position follows the
    clock when asked."""

    class Axis(dbus.service.Object):
        def __init__(self, bus, state, name):
            super().__init__(bus, path_of(iface))
            self.state = state
            d = dict(DEFAULT_HEAD[name])
            d.update(state.head.get(name, {}))
            self.min, self.max = int(d["min"]), int(d["max"])
            self.rate = float(d["rate"])
            self.position = float(d.get("position", 0))
            self.wraps = self.max - self.min >= 359999
            self.velocity = 0.0
            self.target = None
            self.speed = 1.0
            self.stamp = time.monotonic()

        def advance(self):
            now = time.monotonic()
            dt, self.stamp = now - self.stamp, now
            if self.target is not None:
                step = self.rate * self.speed * dt
                if abs(self.target - self.position) <= step:
                    self.position, self.target = float(self.target), None
                else:
                    self.position += step if self.target > self.position else -step
            elif self.velocity:
                self.position += self.velocity * self.rate * dt
                if self.wraps:
                    self.position = self.min + (self.position - self.min) % 360000
                else:
                    self.position = min(max(self.position, self.min), self.max)

        def aim(self, position, speed):
            self.advance()
            self.velocity = 0.0
            self.target = min(max(int(position), self.min), self.max)
            self.speed = max(0.0, min(1.0, float(speed))) or 1.0

        @dbus.service.method(iface, in_signature="ii", out_signature="")
        def SetPosition(self, position, priority):
            self.state.record(iface, "SetPosition", position, priority)
            self.aim(position, 1.0)

        @dbus.service.method(iface, in_signature="idi", out_signature="")
        def SetPositionAtSpeed(self, position, speed, priority):
            self.state.record(iface, "SetPositionAtSpeed", position, speed, priority)
            self.aim(position, speed)

        @dbus.service.method(iface, in_signature="", out_signature="i")
        def GetPosition(self):
            self.state.record(iface, "GetPosition")
            self.advance()
            return int(round(self.position))

        @dbus.service.method(iface, in_signature="di", out_signature="")
        def SetRelativeVelocity(self, velocity, priority):
            self.state.record(iface, "SetRelativeVelocity", velocity, priority)
            self.advance()
            self.target = None
            self.velocity = max(-1.0, min(1.0, float(velocity)))

        @dbus.service.method(iface, in_signature="", out_signature="d")
        def GetRelativeVelocity(self):
            self.state.record(iface, "GetRelativeVelocity")
            return self.velocity

        @dbus.service.method(iface, in_signature="", out_signature="i")
        def GetMinPosition(self):
            self.state.record(iface, "GetMinPosition")
            return self.min

        @dbus.service.method(iface, in_signature="", out_signature="i")
        def GetMaxPosition(self):
            self.state.record(iface, "GetMaxPosition")
            return self.max

        @dbus.service.method(iface, in_signature="", out_signature="")
        def Cancel(self):
            self.state.record(iface, "Cancel")
            self.advance()
            self.velocity, self.target = 0.0, None

    return Axis


PanAxis = axis_class(PAN)
TiltAxis = axis_class(TILT)


def recorded(iface, member, in_signature, out_signature="", answer=None):
    """A method that records its call and answers a fixed value (dbus-python
    reads the argument count from the function, hence one form per count)."""
    if len(in_signature) == 0:
        def method(self):
            self.state.record(iface, member)
            return answer
    elif len(in_signature) == 1:
        def method(self, a):
            self.state.record(iface, member, a)
            return answer
    else:
        def method(self, a, b):
            self.state.record(iface, member, a, b)
            return answer
    method.__name__ = member
    return dbus.service.method(iface, in_signature=in_signature,
                               out_signature=out_signature)(method)


class WindowBlanking(dbus.service.Object):
    """Answers as the description chose; the regions are not kept."""

    def __init__(self, bus, state):
        super().__init__(bus, path_of(WINDOW_BLANKING))
        self.state = state
        self.chosen = dict(state.window_blanking)

    @dbus.service.method(WINDOW_BLANKING, in_signature="", out_signature="u")
    def GetNumRegions(self):
        self.state.record(WINDOW_BLANKING, "GetNumRegions")
        return 16

    @dbus.service.method(WINDOW_BLANKING, in_signature="", out_signature="d")
    def GetMaxScreenPercentage(self):
        self.state.record(WINDOW_BLANKING, "GetMaxScreenPercentage")
        return float(self.chosen.get("maximum", 50.0))

    @dbus.service.method(WINDOW_BLANKING, in_signature="sad", out_signature="d")
    def GetScreenPercent(self, name, rectangle):
        self.state.record(WINDOW_BLANKING, "GetScreenPercent", name, rectangle)
        return float(self.chosen.get("percent", 10.0))

    @dbus.service.method(WINDOW_BLANKING, in_signature="", out_signature="s")
    def GetRegions(self):
        self.state.record(WINDOW_BLANKING, "GetRegions")
        return self.chosen.get("regions", '{"Regions":[]}')

    @dbus.service.method(WINDOW_BLANKING, in_signature="s", out_signature="adau")
    def GetRegion(self, name):
        self.state.record(WINDOW_BLANKING, "GetRegion", name)
        rectangle, colour = self.chosen.get("region", [[], []])
        return (dbus.Array(rectangle, signature="d"), dbus.Array(colour, signature="u"))

    @dbus.service.method(WINDOW_BLANKING, in_signature="s", out_signature="ii")
    def GetRegionCenterInMilliDegrees(self, name):
        self.state.record(WINDOW_BLANKING, "GetRegionCenterInMilliDegrees", name)
        pan, tilt = self.chosen.get("center", [-1, 0])
        return (pan, tilt)

    @dbus.service.method(WINDOW_BLANKING, in_signature="sadau", out_signature="")
    def AddOrUpdateRegion(self, name, rectangle, colour):
        self.state.record(WINDOW_BLANKING, "AddOrUpdateRegion", name, rectangle, colour)

    DeleteRegion = recorded(WINDOW_BLANKING, "DeleteRegion", "s")
    IsEnabled = recorded(WINDOW_BLANKING, "IsEnabled", "", "b", True)
    CanEnable = recorded(WINDOW_BLANKING, "CanEnable", "", "b", True)
    SetEnabled = recorded(WINDOW_BLANKING, "SetEnabled", "b")
    IsSpeedCeilingEnabled = recorded(WINDOW_BLANKING, "IsSpeedCeilingEnabled", "", "b", False)
    SetSpeedCeilingEnabled = recorded(WINDOW_BLANKING, "SetSpeedCeilingEnabled", "b")


class Focus(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(FOCUS))
        self.state = state

    SetAutoFocusEnabled = recorded(FOCUS, "SetAutoFocusEnabled", "b")
    MoveFocus = recorded(FOCUS, "MoveFocus", "i")


class Iris(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(IRIS))
        self.state = state
        self.auto = True

    @dbus.service.method(IRIS, in_signature="b", out_signature="")
    def SetAutoIrisEnabled(self, enabled):
        self.state.record(IRIS, "SetAutoIrisEnabled", enabled)
        self.auto = bool(enabled)

    @dbus.service.method(IRIS, in_signature="", out_signature="b")
    def GetAutoIrisEnabled(self):
        self.state.record(IRIS, "GetAutoIrisEnabled")
        return self.auto

    MoveIris = recorded(IRIS, "MoveIris", "i")


class Zoom(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(ZOOM))
        self.state = state

    SetMagnificationThousandthsX = recorded(ZOOM, "SetMagnificationThousandthsX", "ui")
    SetMaxMagnificationThousandthsX = recorded(ZOOM, "SetMaxMagnificationThousandthsX", "u")

    @dbus.service.method(ZOOM, in_signature="", out_signature="u")
    def GetMagnificationThousandthsX(self):
        self.state.record(ZOOM, "GetMagnificationThousandthsX")
        return int(self.state.zoom.get("magnification", 1000))

    GetMaxMagnificationThousandthsX = recorded(ZOOM, "GetMaxMagnificationThousandthsX", "", "u",
                                               20000)
    GetMaxDigitalMagnificationThousandthsX = recorded(
        ZOOM, "GetMaxDigitalMagnificationThousandthsX", "", "u", 4000)
    GetMaxOpticalMagnificationThousandthsX = recorded(
        ZOOM, "GetMaxOpticalMagnificationThousandthsX", "", "u", 5000)
    GetHorizontalViewAngleAt1XThousandthsDegree = recorded(
        ZOOM, "GetHorizontalViewAngleAt1XThousandthsDegree", "", "u", 55800)
    ZoomRelative = recorded(ZOOM, "ZoomRelative", "ii")


class FocusV2(dbus.service.Object):
    """A lens whose focus stands where "SetPosition" put it ("RelativeFocus"
    moves it by the step), on the range of the description's "focusV2"."""

    def __init__(self, bus, state):
        super().__init__(bus, path_of(FOCUS_V2))
        self.state = state

    def value(self, member, key):
        self.state.record(FOCUS_V2, member)
        return float(self.state.focus_v2[key])

    AutoFocus = recorded(FOCUS_V2, "AutoFocus", "b")
    AutoBackFocus = recorded(FOCUS_V2, "AutoBackFocus", "")

    @dbus.service.method(FOCUS_V2, in_signature="", out_signature="d")
    def GetMinPosition(self):
        return self.value("GetMinPosition", "min")

    @dbus.service.method(FOCUS_V2, in_signature="", out_signature="d")
    def GetMaxPosition(self):
        return self.value("GetMaxPosition", "max")

    @dbus.service.method(FOCUS_V2, in_signature="", out_signature="d")
    def GetMinTranslation(self):
        return self.value("GetMinTranslation", "minTranslation")

    @dbus.service.method(FOCUS_V2, in_signature="", out_signature="d")
    def GetMaxTranslation(self):
        return self.value("GetMaxTranslation", "maxTranslation")

    @dbus.service.method(FOCUS_V2, in_signature="", out_signature="d")
    def GetPosition(self):
        return self.value("GetPosition", "position")

    @dbus.service.method(FOCUS_V2, in_signature="d", out_signature="")
    def SetPosition(self, position):
        self.state.record(FOCUS_V2, "SetPosition", position)
        self.state.focus_v2["position"] = float(position)

    @dbus.service.method(FOCUS_V2, in_signature="d", out_signature="")
    def RelativeFocus(self, step):
        self.state.record(FOCUS_V2, "RelativeFocus", step)
        self.state.focus_v2["position"] += float(step)


class Security(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, path_of(SECURITY))
        self.state = state

    @dbus.service.method(SECURITY, in_signature="s", out_signature="as")
    def GetAllowedPermissions(self, token):
        self.state.record(SECURITY, "GetAllowedPermissions", token)
        return dbus.Array(self.state.permissions.get(str(token), []), signature="s")

    @dbus.service.signal(SECURITY, signature="b")
    def UsersChanged(self, changed):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, state, services):
        super().__init__(bus, CONTROL_PATH)
        self.state = state
        self.services = services

    @dbus.service.method(CONTROL_IFACE, in_signature="sub", out_signature="")
    def SetAlarm(self, bank, index, value):
        self.state.alarm_states[(str(bank), int(index))] = bool(value)
        self.services["alarm"].StateChange(bank, index, value)

    @dbus.service.method(CONTROL_IFACE, in_signature="i", out_signature="")
    def SetIdleState(self, value):
        self.state.idle_state = int(value)
        self.services["motion"].IdleChange(value)

    @dbus.service.method(CONTROL_IFACE, in_signature="s", out_signature="")
    def SetCurrentPreset(self, name):
        self.state.current_preset = str(name)

    @dbus.service.method(CONTROL_IFACE, in_signature="s", out_signature="")
    def SetFocusV2(self, text):
        self.state.focus_v2.update({k: float(v) for k, v in json.loads(str(text)).items()})

    @dbus.service.method(CONTROL_IFACE, in_signature="i", out_signature="")
    def SendRestart(self, value):
        self.services["restart"].Restart(value)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SetRestartAnswer(self, accepted):
        self.state.restart_answer = bool(accepted)

    @dbus.service.method(CONTROL_IFACE, in_signature="i", out_signature="")
    def SetPasswordLevel(self, level):
        self.state.password_level = int(level)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SendVideoState(self, lost):
        self.services["diagnostics"].VideoStateChanged(lost)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SendAudioConfigurationChange(self, changed):
        self.services["audio"].ConfigurationChange(changed)

    @dbus.service.method(CONTROL_IFACE, in_signature="ss", out_signature="")
    def SetServices(self, device_type, text):
        if text:
            self.state.services[str(device_type)] = str(text)
        else:
            self.state.services.pop(str(device_type), None)
        if "services" in self.services:
            self.services["services"].StateChange()

    @dbus.service.method(CONTROL_IFACE, in_signature="sb", out_signature="")
    def SetAddress(self, address, signal_it):
        self.state.address = str(address)
        if signal_it and "networking" in self.services:
            self.services["networking"].IPv4AddressChange(address)

    @dbus.service.method(CONTROL_IFACE, in_signature="ss", out_signature="")
    def SetSetting(self, name, text):
        if text:
            self.state.settings[str(name)] = json.loads(str(text))
        else:
            self.state.settings.pop(str(name), None)

    @dbus.service.method(CONTROL_IFACE, in_signature="s", out_signature="")
    def SetAnswer(self, text):
        self.state.set_answer = str(text)

    @dbus.service.method(CONTROL_IFACE, in_signature="as", out_signature="")
    def QueueSetAnswers(self, texts):
        self.state.queued_set_answers = [str(t) for t in texts]

    @dbus.service.method(CONTROL_IFACE, in_signature="s", out_signature="")
    def SetGetAnswer(self, text):
        self.state.get_answer = str(text)

    @dbus.service.method(CONTROL_IFACE, in_signature="ss", out_signature="")
    def FailMethod(self, member, error):
        if error:
            self.state.failures[str(member)] = str(error)
        else:
            self.state.failures.pop(str(member), None)

    @dbus.service.method(CONTROL_IFACE, in_signature="sas", out_signature="")
    def SetPermissions(self, token, permissions):
        self.state.permissions[str(token)] = [str(p) for p in permissions]
        if "security" in self.services:
            self.services["security"].UsersChanged(True)

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="s")
    def GetCalls(self):
        return json.dumps(self.state.calls)

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="")
    def ClearCalls(self):
        self.state.calls.clear()

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="s")
    def TakeCalls(self):
        taken = json.dumps(self.state.calls)
        self.state.calls.clear()
        return taken


def notify_ready():
    address = os.environ.get("NOTIFY_SOCKET")
    if not address:
        return
    if address.startswith("@"):
        address = "\0" + address[1:]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.connect(address)
        s.send(b"READY=1")


def main(argv):
    args = argv[1:]
    address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS", "")
    with_services = "--services" in args
    if with_services:
        args.remove("--services")
    with_registry = with_services or "--registry" in args
    if "--registry" in args:
        args.remove("--registry")
    with_networking = with_services or "--networking" in args
    if "--networking" in args:
        args.remove("--networking")
    with_lens_and_security = "--lens-and-security" in args
    if with_lens_and_security:
        args.remove("--lens-and-security")
    with_lens = with_lens_and_security or "--lens" in args
    if "--lens" in args:
        args.remove("--lens")
    if "--address" in args:
        i = args.index("--address")
        address = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8") as f:
        description = json.load(f)
    if not address:
        sys.exit("bus-providers: no bus address (DBUS_SYSTEM_BUS_ADDRESS or --address)")

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    state = State(description)
    services = {
        "alarm": AlarmV3(bus, state),
        "motion": MotionState(bus, state),
        "relay": RelayV3(bus, state),
        "presets": PresetsV2(bus, state),
        "tour": Tour(bus, state),
        "restart": Restart(bus, state),
        "policy": SystemPolicyV1(bus, state),
        "diagnostics": Diagnostics(bus, state),
        "audio": Audio(bus, state),
    }
    names = [ALARM, MOTION, RELAY, PRESETS, TOUR, RESTART, SYSTEM_POLICY, DIAGNOSTICS, AUDIO,
             CONTROL_NAME]
    if with_registry:
        services["services"] = VantrelServices(bus, state)
        names.append(SERVICES)
    if state.metadata:
        services["metadata"] = MetaData(bus, state)
        names.append(METADATA)
    if state.window_blanking is not None:
        services["windowBlanking"] = WindowBlanking(bus, state)
        names.append(WINDOW_BLANKING)
    if with_networking:
        services["networking"] = NetworkingV2(bus, state)
        names.append(NETWORKING)
    services["pan"] = PanAxis(bus, state, "pan")
    services["tilt"] = TiltAxis(bus, state, "tilt")
    services["focus"] = Focus(bus, state)
    services["iris"] = Iris(bus, state)
    names += [PAN, TILT, FOCUS, IRIS]
    if with_lens:
        services["zoom"] = Zoom(bus, state)
        services["focusV2"] = FocusV2(bus, state)
        names += [ZOOM, FOCUS_V2]
    if with_lens_and_security:
        services["security"] = Security(bus, state)
        names.append(SECURITY)
    add_hardware_counts(bus, state, description, services, names)
    services["control"] = Control(bus, state, services)
    # Replacing lets a new run take over at once from one that is ending.
    held = [dbus.service.BusName(n, bus, allow_replacement=True, replace_existing=True,
                                 do_not_queue=True) for n in names]
    assert held

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGINT, loop.quit)
    print("ready", flush=True)
    notify_ready()
    loop.run()
    bus.flush()
    # The names go with the connection; no orderly release is needed.
    os._exit(0)


# The serial ports and video input sources the camera has, and, when the
# description has "streamInfo" (run-camera's pipeline host has the real one),
# the video connections of each stream:
#   com.vantrel.hardware.serialPort   "GetSerialPortCount" (description
#                                     "serialPorts", default 0)
#   com.vantrel.videoInputSource      "GetVideoInputSourceCount" (description
#                                     "videoInputSources", default 1)
#   com.vantrel.video.streamInfo      current and guaranteed connections per
#                                     stream name: {"streamInfo": {"stream1":
#                                     [current, guaranteed], ...}}; a name not
#                                     listed answers [0, 0]
# Every call is recorded with its arguments.
SERIAL_PORT = "com.vantrel.hardware.serialPort"
VIDEO_INPUT_SOURCE = "com.vantrel.videoInputSource"
STREAM_INFO = "com.vantrel.video.streamInfo"


class SerialPort(dbus.service.Object):
    def __init__(self, bus, state, count):
        super().__init__(bus, path_of(SERIAL_PORT))
        self.state = state
        self.count = count

    @dbus.service.method(SERIAL_PORT, in_signature="", out_signature="i")
    def GetSerialPortCount(self):
        self.state.record(SERIAL_PORT, "GetSerialPortCount")
        return self.count


class VideoInputSource(dbus.service.Object):
    def __init__(self, bus, state, count):
        super().__init__(bus, path_of(VIDEO_INPUT_SOURCE))
        self.state = state
        self.count = count

    @dbus.service.method(VIDEO_INPUT_SOURCE, in_signature="", out_signature="i")
    def GetVideoInputSourceCount(self):
        self.state.record(VIDEO_INPUT_SOURCE, "GetVideoInputSourceCount")
        return self.count


class StreamInfo(dbus.service.Object):
    def __init__(self, bus, state, streams):
        super().__init__(bus, path_of(STREAM_INFO))
        self.state = state
        self.streams = {str(k): [int(v[0]), int(v[1])] for k, v in streams.items()}

    @dbus.service.method(STREAM_INFO, in_signature="s", out_signature="i")
    def GetCurrentVideoConnections(self, stream):
        self.state.record(STREAM_INFO, "GetCurrentVideoConnections", stream)
        return self.streams.get(str(stream), [0, 0])[0]

    @dbus.service.method(STREAM_INFO, in_signature="s", out_signature="i")
    def GetGuaranteedVideoConnections(self, stream):
        self.state.record(STREAM_INFO, "GetGuaranteedVideoConnections", stream)
        return self.streams.get(str(stream), [0, 0])[1]


def add_hardware_counts(bus, state, description, services, names):
    services["serialPort"] = SerialPort(bus, state, int(description.get("serialPorts", 0)))
    services["videoInputSource"] = VideoInputSource(
        bus, state, int(description.get("videoInputSources", 1)))
    names += [SERIAL_PORT, VIDEO_INPUT_SOURCE]
    if "streamInfo" in description:
        services["streamInfo"] = StreamInfo(bus, state, description["streamInfo"])
        names.append(STREAM_INFO)


if __name__ == "__main__":
    main(sys.argv)
