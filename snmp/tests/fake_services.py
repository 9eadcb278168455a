"""Fake temperature, voltage, power, alarm and fan services on the system bus.

Control over standard input, one command a line:
  set temperature|voltage|power|alarm VALUE   (VALUE "fail" makes the call fail)
  signal temperature SENSOR DEGREES | signal voltage STATUS | signal power STATUS
Prints "ready" once every name is claimed and "ok" after each command.
Names listed in argv[1] (comma-separated) are left out.
"""
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
left_out = set(sys.argv[1].split(",")) if len(sys.argv) > 1 and sys.argv[1] else set()
values = {"temperature": 21, "voltage": 1, "power": 2, "alarm": 0}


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
    @dbus.service.method(ALARM, in_signature="su", out_signature="b")
    def GetAlarmState(self, bank, index):
        if bank != "VCP2" or index != 0:
            raise dbus.exceptions.DBusException("com.vantrel.Error.Failed", "no such input")
        return bool(answer("alarm"))


class Fan(dbus.service.Object):
    pass


objects = {}
names = []
for key, cls, bus_name in (("temperature", Temperature, TEMP), ("voltage", Voltage, VOLT),
                           ("power", Power, POWER), ("alarm", Alarm, ALARM), ("fan", Fan, FAN)):
    if key in left_out:
        continue
    names.append(dbus.service.BusName(bus_name, bus))
    objects[key] = cls(bus, "/" + bus_name.replace(".", "/"))


def command(line):
    words = line.split()
    if words[0] == "set":
        values[words[1]] = words[2] if words[2] == "fail" else int(words[2])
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
