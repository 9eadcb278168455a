"""Fake device services on the system bus: temperature, voltage, power, alarm,
fan, pan, tilt, presets, zoom, focus, iris and relay.

Control over standard input, one command a line:
  set NAME VALUE   (temperature, voltage, power, alarm, pan, tilt, zoom, zoom_max,
                    focus, auto_iris; VALUE "fail" makes the call fail)
  signal temperature SENSOR DEGREES | signal voltage STATUS | signal power STATUS
  relays BANK COUNT   (sets the number of relays of a bank; 0 removes it)
  relay BANK ID STATE
  calls            (prints "calls <JSON list>" of the calls recorded since the last one)
Prints "ready" once every name is claimed and "ok" after each command.
Names listed in argv[1] (comma-separated) are left out.
"""
import json
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
left_out = set(sys.argv[1].split(",")) if len(sys.argv) > 1 and sys.argv[1] else set()
values = {"temperature": 21, "voltage": 1, "power": 2, "alarm": 0, "pan": 0, "tilt": 0,
          "zoom": 1000, "zoom_max": 30000, "focus": 50.0, "auto_iris": 1}
calls = []
relays = {"VCP2": [0, 0], "EXT": [0, 0]}


def record(text):
    calls.append(text)


def answer(name):
    if values[name] == "fail":
        raise dbus.exceptions.DBusException("com.vantrel.Error.Failed", "simulated failure")
    return values[name]


TEMP = "com.vantrel.hardware.temperatureV2"
VOLT = "com.vantrel.hardware.voltageV2"
POWER = "com.vantrel.hardware.powerV2"
ALARM = "com.vantrel.hardware.alarmV3"
FAN = "com.vantrel.hardware.fanV2"


class Temperature(dbus.service.Object):
    @dbus.service.method(TEMP, in_signature="i", out_signature="i")
    def GetTemperatureDegreesCelsius(self, sensor):
        return answer("temperature")

    @dbus.service.signal(TEMP, signature="ii")
    def TemperatureChange(self, sensor, degrees):
        pass


class Voltage(dbus.service.Object):
    @dbus.service.method(VOLT, in_signature="", out_signature="i")
    def GetVoltageStatus(self):
        return answer("voltage")

    @dbus.service.signal(VOLT, signature="i")
    def VoltageStatusChange(self, status):
        pass


class Power(dbus.service.Object):
    @dbus.service.method(POWER, in_signature="", out_signature="i")
    def GetPowerStatus(self):
        return answer("power")

    @dbus.service.signal(POWER, signature="i")
    def PowerStatusChange(self, status):
        pass


class Alarm(dbus.service.Object):
    # Bank "VCP2" has two inputs; input 0 follows "set alarm".
    @dbus.service.method(ALARM, in_signature="su", out_signature="b")
    def GetAlarmState(self, bank, index):
        if bank != "VCP2" or index > 1:
            raise dbus.exceptions.DBusException("com.vantrel.Error.Failed", "no such input")
        return bool(answer("alarm")) if index == 0 else False

    @dbus.service.method(ALARM, in_signature="", out_signature="as")
    def GetBankNames(self):
        return ["VCP2"]

    @dbus.service.method(ALARM, in_signature="s", out_signature="u")
    def GetBankAlarmCount(self, bank):
        return 2 if bank == "VCP2" else 0

    @dbus.service.method(ALARM, in_signature="", out_signature="u")
    def GetTotalAlarmCount(self):
        return 2


class Fan(dbus.service.Object):
    pass


PAN = "com.vantrel.motion.pan"
TILT = "com.vantrel.motion.tilt"
PRESETS = "com.vantrel.motion.presets"
PRESETS2 = "com.vantrel.motion.presetsV2"
ZOOM = "com.vantrel.lens.zoom"
FOCUS = "com.vantrel.lens.focus"
FOCUS2 = "com.vantrel.lens.focusV2"
IRIS = "com.vantrel.lens.iris"
RELAY = "com.vantrel.hardware.relayV3"


def axis_class(interface, key):
    class Axis(dbus.service.Object):
        @dbus.service.method(interface, in_signature="idi", out_signature="")
        def SetPositionAtSpeed(self, position, speed, value):
            record("%s.SetPositionAtSpeed(%d,%.6f,%d)" % (key, position, speed, value))

        @dbus.service.method(interface, in_signature="di", out_signature="")
        def SetRelativeVelocity(self, speed, value):
            record("%s.SetRelativeVelocity(%.6f,%d)" % (key, speed, value))

        @dbus.service.method(interface, in_signature="", out_signature="i")
        def GetPosition(self):
            return answer(key)
    return Axis


class Presets(dbus.service.Object):
    pass


class Zoom(dbus.service.Object):
    @dbus.service.method(ZOOM, in_signature="ui", out_signature="")
    def SetMagnificationThousandthsX(self, value, priority):
        record("zoom.SetMagnificationThousandthsX(%d,%d)" % (value, priority))

    @dbus.service.method(ZOOM, in_signature="", out_signature="u")
    def GetMagnificationThousandthsX(self):
        return answer("zoom")

    @dbus.service.method(ZOOM, in_signature="", out_signature="u")
    def GetMaxMagnificationThousandthsX(self):
        return answer("zoom_max")

    @dbus.service.method(ZOOM, in_signature="ii", out_signature="")
    def ZoomRelative(self, direction, priority):
        record("zoom.ZoomRelative(%d,%d)" % (direction, priority))


class Focus(dbus.service.Object):
    @dbus.service.method(FOCUS, in_signature="b", out_signature="")
    def SetAutoFocusEnabled(self, on):
        record("focus.SetAutoFocusEnabled(%d)" % on)


class FocusV2(dbus.service.Object):
    @dbus.service.method(FOCUS2, in_signature="b", out_signature="")
    def AutoFocus(self, on):
        record("focusV2.AutoFocus(%d)" % on)

    @dbus.service.method(FOCUS2, in_signature="", out_signature="d")
    def GetPosition(self):
        return float(answer("focus"))

    @dbus.service.method(FOCUS2, in_signature="d", out_signature="")
    def SetPosition(self, position):
        record("focusV2.SetPosition(%.4f)" % position)


class Iris(dbus.service.Object):
    @dbus.service.method(IRIS, in_signature="b", out_signature="")
    def SetAutoIrisEnabled(self, on):
        record("iris.SetAutoIrisEnabled(%d)" % on)

    @dbus.service.method(IRIS, in_signature="", out_signature="b")
    def GetAutoIrisEnabled(self):
        return bool(answer("auto_iris"))

    @dbus.service.method(IRIS, in_signature="i", out_signature="")
    def MoveIris(self, direction):
        record("iris.MoveIris(%d)" % direction)


class Relay(dbus.service.Object):
    def bank(self, name):
        if name not in relays:
            raise dbus.exceptions.DBusException("com.vantrel.Error.Failed", "no such bank")
        return relays[name]

    @dbus.service.method(RELAY, in_signature="", out_signature="as")
    def GetBankNames(self):
        return list(relays)

    @dbus.service.method(RELAY, in_signature="s", out_signature="u")
    def GetBankRelayCount(self, name):
        return len(self.bank(name))

    @dbus.service.method(RELAY, in_signature="", out_signature="u")
    def GetTotalRelayCount(self):
        return sum(len(b) for b in relays.values())

    @dbus.service.method(RELAY, in_signature="su", out_signature="b")
    def GetRelayState(self, name, index):
        return bool(self.bank(name)[index])

    @dbus.service.method(RELAY, in_signature="sub", out_signature="")
    def SetRelayState(self, name, index, state):
        record("relay.SetRelayState(%s,%d,%d)" % (name, index, state))
        self.bank(name)[index] = int(state)

    @dbus.service.method(RELAY, in_signature="suu", out_signature="")
    def TriggerRelay(self, name, index, mode):
        record("relay.TriggerRelay(%s,%d,%d)" % (name, index, mode))
        self.bank(name)[index] = 1


objects = {}
names = []
for key, cls, bus_name in (("temperature", Temperature, TEMP), ("voltage", Voltage, VOLT),
                           ("power", Power, POWER), ("alarm", Alarm, ALARM), ("fan", Fan, FAN),
                           ("pan", axis_class(PAN, "pan"), PAN),
                           ("tilt", axis_class(TILT, "tilt"), TILT),
                           ("presets", Presets, PRESETS), ("presetsV2", Presets, PRESETS2),
                           ("zoom", Zoom, ZOOM), ("focus", Focus, FOCUS),
                           ("focusV2", FocusV2, FOCUS2), ("iris", Iris, IRIS),
                           ("relay", Relay, RELAY)):
    if key in left_out:
        continue
    names.append(dbus.service.BusName(bus_name, bus))
    objects[key] = cls(bus, "/" + bus_name.replace(".", "/"))


def command(line):
    words = line.split()
    if words[0] == "set":
        values[words[1]] = words[2] if words[2] == "fail" else float(words[2]) \
            if "." in words[2] else int(words[2])
    elif words[0] == "relays":
        count = int(words[2])
        if count == 0:
            relays.pop(words[1], None)
        else:
            relays[words[1]] = (relays.get(words[1], []) + [0] * count)[:count]
    elif words[0] == "relay":
        relays[words[1]][int(words[2])] = int(words[3])
    elif words[0] == "calls":
        print("calls " + json.dumps(calls), flush=True)
        calls.clear()
    elif words[0] == "signal":
        if words[1] == "temperature":
            objects["temperature"].TemperatureChange(int(words[2]), int(words[3]))
        elif words[1] == "voltage":
            objects["voltage"].VoltageStatusChange(int(words[2]))
        elif words[1] == "power":
            objects["power"].PowerStatusChange(int(words[2]))
    print("ok", flush=True)
    return False


def reader():
    for line in sys.stdin:
        if line.strip():
            GLib.idle_add(command, line.strip())
    GLib.idle_add(loop.quit)


loop = GLib.MainLoop()
threading.Thread(target=reader, daemon=True).start()
print("ready", flush=True)
loop.run()
