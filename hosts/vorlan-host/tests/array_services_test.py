"""The VMS's relay and alarm array services of the web service's host program
behind lighttpd with the login step, over the simulated relay provider (two
fixed banks) and alarm provider (one fixed bank of 8 inputs), with the
settings server, the authentication service and a private system bus. Every
request is an exact envelope sent by curl as the administrator to the bank's
path; the providers' recorded calls show what reached them, the settings
server what was stored.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import base64
import json
import os
import re
import subprocess
import sys
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlan_host_test as base  # noqa: E402
from ptz_service_test import store  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

RELAY_NS = "urn:schemas-vantrel-com:service:RelayArrayConfiguration:1"
ALARM_NS = "urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1"
ALARM_GROUP = "Castrel/Compatibility/AlarmArrayConfiguration/Alarm#%d"

# Listed out of order: the banks are taken by name, "Aux" first.
PROVIDERS = {
    "relayBanks": [
        {"name": "Output", "dynamic": False, "count": 3,
         "parameters": [[False, True, 2, 300, 700, 1], [False, True, 3, 500, 500, 1],
                        [False, True, 3, 500, 500, 1]]},
        {"name": "Aux", "dynamic": False, "count": 2,
         "parameters": [[True, True, 1, 2000, 3000, 2], [False, False, 3, 50, 30, 1]]},
    ],
    "alarmBanks": [
        {"name": "Input", "dynamic": False, "count": 8,
         "configurations": [[True, True, True, 250], [True, False, False, 1000]]},
    ],
}

NOT_ALARM_DEVICE = " is not associated with an alarm device"


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:r="%s" xmlns:a="%s"><s:Body>%s</s:Body></s:Envelope>'
            % (base.ENV12, RELAY_NS, ALARM_NS, body))


def relay_config(period, duty, mode=3, pulses=1, polarity=None, enabled=1, output=1):
    inner = "<polarity>%d</polarity>" % polarity if polarity is not None else ""
    return ("<relayConfig>%s<enabled>%d</enabled><mode>%d</mode><period>%d</period>"
            "<dutyCycle>%d</dutyCycle><pulses>%d</pulses><physicalOutput>%d</physicalOutput>"
            "</relayConfig>" % (inner, enabled, mode, period, duty, pulses, output))


def alarm_config(polarity, enabled, supervised, dwell, severity=None):
    inner = "<severity>%d</severity>" % severity if severity is not None else ""
    return ("<alarmConfig>%s<polarity>%d</polarity><enabled>%d</enabled>"
            "<supervised>%d</supervised><dwellTime>%s</dwellTime><physicalInput>3"
            "</physicalInput><combinedEventEntry><opStack><operator>AND</operator>"
            "<event_entries/></opStack></combinedEventEntry></alarmConfig>"
            % (inner, polarity, enabled, supervised, dwell))


class ArrayServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The shipped rules: "/control/" is for administrators.
        with open(os.path.join(HERE, "..", "..", "settings-server", "defaults", "gatrol.ini")) as f:
            cls.camera = harness.Camera(base.HOSTS, defaults=f.read())
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 8\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(PROVIDERS, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.control = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, path, body, user=True):
        """Status line and body of one request through lighttpd, as the
        administrator with Digest unless `user` is false."""
        args = ["--digest", "-u", "admin:" + self.camera.admin_password] if user else []
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args,
                              "http://127.0.0.1:%d%s" % (self.port, path),
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        # With Digest, curl prints the challenge's answer first: the last one counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def calls(self, *members):
        """The providers' calls of `members` since the last look, as texts."""
        return ["%s %s" % (c["member"], json.dumps(c["args"], separators=(",", ":")))
                for c in json.loads(self.control.TakeCalls()) if c["member"] in members]

    def check(self, path, body, answer, calls, members):
        """One request: `answer` is a text of the reply (a fault's reason for
        a fault), `calls` what the providers then received."""
        self.calls()
        status, reply = self.post(path, body)
        if answer.startswith("fault:"):
            self.assertIn(status, ("HTTP/1.1 400 Bad Request",
                                   "HTTP/1.1 500 Internal Server Error"), reply)
            self.assertIn('<SOAP-ENV:Text xml:lang="en">%s</SOAP-ENV:Text>' % answer[6:], reply)
        else:
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn(answer, reply)
        self.assertEqual(self.calls(*members), calls)
        return reply

    def test_a_administrators_only(self):
        self.calls()
        for path, body in (("/control/RelayArrayConfiguration-1",
                            "<r:TriggerRelay><relayID>0</relayID><mode>3</mode></r:TriggerRelay>"),
                           ("/control/AlarmArrayConfiguration-1",
                            "<a:ResetConfiguration><alarmID>0</alarmID></a:ResetConfiguration>")):
            status, _ = self.post(path, body, user=False)
            self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertEqual(self.calls("TriggerRelay", "SetAlarmConfiguration"), [])

    def test_relays(self):
        R = "/control/RelayArrayConfiguration-"
        set_config = "<r:SetConfiguration><relayID>%d</relayID>%s</r:SetConfiguration>"
        trigger = "<r:TriggerRelay><relayID>%d</relayID><mode>%d</mode>%s</r:TriggerRelay>"
        members = ("SetRelayParameters", "TriggerRelay")
        cases = [
            # Bank 1 ("Aux"), and the first bank for no number or 0.
            (R + "1", "<r:GetArraySize/>", "<size>2</size>", []),
            (R, "<r:GetArraySize/>", "<size>2</size>", []),
            (R + "0", "<r:GetArraySize/>", "<size>2</size>", []),
            (R + "2", "<r:GetArraySize/>", "<size>3</size>", []),
            (R + "3", "<r:GetArraySize/>", "fault:" + R + "3" + NOT_ALARM_DEVICE, []),
            (R + "1", "<r:GetConfiguration><relayID>0</relayID></r:GetConfiguration>",
             "<relayConfig><polarity>1</polarity><enabled>1</enabled><mode>1</mode>"
             "<period>50</period><dutyCycle>40</dutyCycle><pulses>2</pulses>"
             "<physicalOutput>1</physicalOutput></relayConfig>", []),
            # A cycle of 80 ms: period 0, and duty 0 with it.
            (R + "1", "<r:GetConfiguration><relayID>1</relayID></r:GetConfiguration>",
             "<polarity>0</polarity><enabled>0</enabled><mode>3</mode><period>0</period>"
             "<dutyCycle>0</dutyCycle>", []),
            (R + "1", "<r:GetConfiguration><relayID>2</relayID></r:GetConfiguration>",
             "fault:Invalid bank arguments", []),
            # Period 10 at 30 percent; no polarity is 0, enabled and output unused.
            (R + "2", set_config % (0, relay_config(10, 30, pulses=2, enabled=0, output=7)),
             "SetConfigurationResponse", ['SetRelayParameters ["Output",0,false,3,300,700,2]']),
            (R, set_config % (1, relay_config(20, 25, mode=1, polarity=1)),
             "SetConfigurationResponse", ['SetRelayParameters ["Aux",1,true,1,500,1500,1]']),
            (R + "2", "<r:SetConfiguration><relayID>0</relayID></r:SetConfiguration>",
             "SetConfigurationResponse", []),
            (R + "3", set_config % (0, relay_config(10, 30)),
             "fault:" + R + "3" + NOT_ALARM_DEVICE, []),
            (R + "2", set_config % (3, relay_config(10, 30)), "fault:Invalid bank arguments", []),
            (R + "2", "<r:ResetConfiguration><relayID>1</relayID></r:ResetConfiguration>",
             "ResetConfigurationResponse", ['SetRelayParameters ["Output",1,false,3,500,500,1]']),
            # Mode 4: the relay's configured mode (3, stored above).
            (R + "2", trigger % (0, 4, ""), "TriggerRelayResponse",
             ['TriggerRelay ["Output",0,3]']),
            (R + "1", trigger % (0, 4, ""), "TriggerRelayResponse", ['TriggerRelay ["Aux",0,1]']),
            (R + "1", trigger % (0, 2, ""), "TriggerRelayResponse", ['TriggerRelay ["Aux",0,2]']),
            # A given configuration is stored first and its mode wins.
            (R + "2", trigger % (2, 4, relay_config(20, 25, mode=1)), "TriggerRelayResponse",
             ['SetRelayParameters ["Output",2,false,1,500,1500,1]', 'TriggerRelay ["Output",2,1]']),
            (R + "3", trigger % (0, 3, ""), "fault:" + R + "3" + NOT_ALARM_DEVICE, []),
            (R + "1", trigger % (5, 3, ""), "fault:Invalid bank arguments", []),
        ]
        # Times the relay object cannot compute: refused before anything is sent.
        for config in (relay_config(1000000, 100000), relay_config(10, 101),
                       relay_config(10, -1), relay_config(-1, 50), relay_config(21474837, 50),
                       relay_config(10, 50, pulses=-1)):
            cases.append((R + "1", set_config % (0, config),
                          "fault:Invalid relay configuration", []))
            cases.append((R + "1", trigger % (0, 3, config),
                          "fault:Invalid relay configuration", []))
        for path, body, answer, calls in cases:
            with self.subTest(path=path, body=body):
                self.check(path, body, answer, calls, members)
        # The largest period that fits.
        self.check(R + "1", set_config % (0, relay_config(21474836, 100)),
                   "SetConfigurationResponse",
                   ['SetRelayParameters ["Aux",0,false,3,2147483600,0,1]'], members)

        status, reply = self.post(R + "1", "<r:GetRelayStates/>")
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        self.assertIn('<SOAP-ENV:Text xml:lang="en">Not implemented</SOAP-ENV:Text>', reply)
        self.assertIn("This operation is not implemented", reply)

    def alarm_states(self, path="/control/AlarmArrayConfiguration-1"):
        status, reply = self.post(path, "<a:GetAlarmStates/>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        found = re.search(r"<alarmStates>(.*)</alarmStates>", reply).group(1)
        return dict(re.findall(r"<(\w+)>([^<]*)</\1>", found))

    def test_alarms(self):
        A = "/control/AlarmArrayConfiguration-"
        set_config = "<a:SetConfiguration><alarmID>%d</alarmID>%s</a:SetConfiguration>"
        members = ("SetAlarmConfiguration",)
        cases = [
            (A + "1", "<a:GetArraySize/>", "<size>8</size>", []),
            (A, "<a:GetArraySize/>", "<size>8</size>", []),
            (A + "2", "<a:GetArraySize/>", "fault:" + A + "2" + NOT_ALARM_DEVICE, []),
            (A + "1", "<a:GetConfiguration><alarmID>0</alarmID></a:GetConfiguration>",
             "<alarmConfig><severity>1</severity><polarity>1</polarity><enabled>1</enabled>"
             "<supervised>1</supervised><dwellTime>2.5</dwellTime>"
             "<physicalInput>0</physicalInput></alarmConfig>", []),
            # Supervised only for 1, polarity on for any non-zero value, the
            # dwell's fraction of a hundredth dropped, severity 1 when absent.
            (A + "1", set_config % (2, alarm_config(5, 0, 2, "1.239")),
             "SetConfigurationResponse", ['SetAlarmConfiguration ["Input",2,true,true,false,123]']),
            (A, set_config % (3, alarm_config(0, 7, 1, "0", severity=4)),
             "SetConfigurationResponse", ['SetAlarmConfiguration ["Input",3,true,false,true,0]']),
            (A + "1", "<a:SetConfiguration><alarmID>1</alarmID></a:SetConfiguration>",
             "fault:Missing: alarmConfig", []),
            (A + "2", set_config % (1, alarm_config(0, 1, 0, "1")),
             "fault:" + A + "2" + NOT_ALARM_DEVICE, []),
            (A + "1", "<a:ResetConfiguration><alarmID>4</alarmID></a:ResetConfiguration>",
             "ResetConfigurationResponse",
             ['SetAlarmConfiguration ["Input",4,true,false,false,500]']),
            # Inputs the bank does not have: nothing reaches the provider.
            (A + "1", set_config % (8, alarm_config(0, 1, 0, "1")),
             "fault:Invalid alarm index", []),
            (A + "1", set_config % (-1, alarm_config(0, 1, 0, "1")),
             "fault:Invalid alarm index", []),
            (A + "1", "<a:ResetConfiguration><alarmID>8</alarmID></a:ResetConfiguration>",
             "fault:Invalid alarm index", []),
            (A + "1", "<a:GetConfiguration><alarmID>8</alarmID></a:GetConfiguration>",
             "fault:Invalid alarm index", []),
            (A + "1", "<a:SetAlarmState><alarmID>5</alarmID><alarmState>1</alarmState>"
             "</a:SetAlarmState>", "SetAlarmStateResponse", []),
        ]
        # Dwell times without a form in hundredths of a second: nothing is written.
        for dwell in ("NaN", "INF", "-INF", "-0.5", "1e10", "21474836.48"):
            cases.append((A + "1", set_config % (6, alarm_config(1, 0, 1, dwell)),
                          "fault:Invalid alarm configuration", []))
        for path, body, answer, calls in cases:
            with self.subTest(path=path, body=body):
                self.check(path, body, answer, calls, members)

        # Read back once the settings' change notice has arrived.
        wanted = ("<severity>1</severity><polarity>1</polarity><enabled>0</enabled>"
                  "<supervised>0</supervised><dwellTime>1.23</dwellTime>")
        self.assertTrue(harness.wait_until(lambda: wanted in self.post(
            A + "1", "<a:GetConfiguration><alarmID>2</alarmID></a:GetConfiguration>")[1]))

        # What the settings server holds: enabled and severity per input.
        self.assertEqual(store(ALARM_GROUP % 2).get("Enabled"), "false")
        self.assertEqual(store(ALARM_GROUP % 2).get("Severity"), "1")
        self.assertEqual(store(ALARM_GROUP % 3).get("Severity"), "4")
        self.assertEqual(store(ALARM_GROUP % 3).get("Enabled"), "true")
        self.assertEqual(store(ALARM_GROUP % 4).get("Severity"), "1")
        self.assertEqual(store(ALARM_GROUP % 6), {})
        self.assertEqual(store(ALARM_GROUP % 8), {})

        # Two bytes per list for 8 inputs: input 0 in the low bit of the first.
        states = self.alarm_states()
        self.assertNotIn("objId", states)
        self.assertEqual(states["offset"], "0")
        self.assertEqual(states["length"], "8")
        for name in ("changed", "state1", "state2", "enabled"):
            self.assertTrue(states[name].endswith("="), states)
        decoded = {k: base64.b64decode(states[k]) for k in ("changed", "state1", "state2",
                                                             "enabled")}
        self.assertEqual(decoded, {"changed": b"\xff\x00", "state1": b"\x00\x00",
                                   "state2": b"\x00\x00", "enabled": b"\xfb\x00"})
        # Reset enables input 2 again.
        self.check(A + "1", "<a:ResetConfiguration><alarmID>2</alarmID></a:ResetConfiguration>",
                   "ResetConfigurationResponse",
                   ['SetAlarmConfiguration ["Input",2,true,false,false,500]'], members)
        self.assertTrue(harness.wait_until(
            lambda: base64.b64decode(self.alarm_states()["enabled"]) == b"\xff\x00"))

        # An input's change reaches state2 from the bus; SetAlarmState did not.
        self.control.SetAlarm("Input", dbus.UInt32(1), True)
        self.control.SetAlarm("Input", dbus.UInt32(7), True)
        self.assertTrue(harness.wait_until(
            lambda: base64.b64decode(self.alarm_states()["state2"]) == b"\x82\x00"),
            self.alarm_states())
        self.control.SetAlarm("Input", dbus.UInt32(7), False)
        self.assertTrue(harness.wait_until(
            lambda: base64.b64decode(self.alarm_states(
                "/control/AlarmArrayConfiguration-")["state2"]) == b"\x02\x00"))
        self.assertEqual(base64.b64decode(self.alarm_states()["state1"]), b"\x00\x00")

    def test_z_loggers(self):
        """After the other tests: each operation's trace line under its logger;
        GetRelayStates writes none."""
        with open(self.log) as f:
            text = f.read()
        loggers = set(re.findall(r"(\w+(?::|__)\w+) \[TRACE\] :: Executing soap request", text))
        relay = {"RelayArrayConfiguration:" + op for op in (
            "GetArraySize", "GetConfiguration", "SetConfiguration", "ResetConfiguration",
            "TriggerRelay")}
        alarm = {"AlarmArrayConfiguration:GetArraySize", "AlarmArrayConfiguration:GetAlarmStates"}
        alarm |= {"AlarmArrayConfiguration__" + op for op in (
            "GetConfiguration", "SetConfiguration", "ResetConfiguration", "SetAlarmState")}
        found = {name for name in loggers if "ArrayConfiguration" in name}
        self.assertEqual(found, relay | alarm, text[-3000:])


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
