"""The device I/O and vendor I/O services of the web service's host program
behind lighttpd with the login step, over the simulated alarm and relay
providers (bank B fixed, bank A dynamic), with the settings server, the
authentication service and a private system bus. Every request is an exact
envelope sent by curl; the providers' recorded calls show what reached them.
An input's change on the alarm provider is pulled by the npm onvif client
from its pull-point subscription.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import subprocess
import sys
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TMD = "http://www.onvif.org/ver10/deviceIO/wsdl"
VX = "urn:schemas-vantrel-com:onvif:vxio:1"
OPERATOR = ("io-operator", "Operator-Pw-7731")

PROVIDERS = {
    "alarmBanks": [
        {"name": "A", "dynamic": True, "count": 2,
         "configurations": [[True, True, True, 250], [True, False, False, 1000]]},
        {"name": "B", "dynamic": False, "count": 1},
    ],
    "relayBanks": [
        {"name": "A", "dynamic": True, "count": 2,
         "parameters": [[False, True, 3, 500, 500, 1], [False, True, 1, 500, 500, 1]]},
        {"name": "B", "dynamic": False, "count": 3,
         "parameters": [[False, True, 2, 300, 700, 1], [False, True, 3, 500, 500, 1],
                        [True, False, 1, 333, 667, 1]]},
    ],
}

REFUSED = ["GetAudioSources", "GetAudioOutputs", "GetVideoSources", "GetVideoOutputs",
           "GetVideoSourceConfiguration", "GetVideoOutputConfiguration",
           "GetAudioSourceConfiguration", "GetAudioOutputConfiguration",
           "SetVideoSourceConfiguration", "SetVideoOutputConfiguration",
           "SetAudioSourceConfiguration", "SetAudioOutputConfiguration",
           "GetVideoSourceConfigurationOptions", "GetVideoOutputConfigurationOptions",
           "GetAudioSourceConfigurationOptions", "GetAudioOutputConfigurationOptions",
           "GetSerialPorts", "GetSerialPortConfiguration", "SetSerialPortConfiguration",
           "GetSerialPortConfigurationOptions", "SendReceiveSerialCommand"]


INPUT_TOPIC = "tns1:Device/Trigger/DigitalInput"
# Matches stay within one notification: the monitoring states that every new
# subscription gets come before the inputs.
WITHIN = r"(?:(?!</wsnt:NotificationMessage>).)*?"
# One notification's topic, input token and logical state.
INPUT_MESSAGE = re.compile(
    r"<wsnt:NotificationMessage>" + WITHIN + r"<wsnt:Topic[^>]*>([^<]*)</wsnt:Topic>" + WITHIN +
    r'<tt:Source><tt:SimpleItem Name="InputToken" Value="([^"]*)"(?:/>|></tt:SimpleItem>)'
    r'</tt:Source><tt:Data><tt:SimpleItem Name="LogicalState" Value="([^"]*)"'
    r"(?:/>|></tt:SimpleItem>)</tt:Data>.*?"
    r"</wsnt:NotificationMessage>", re.S)


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:tmd="%s" xmlns:tt="http://www.onvif.org/ver10/schema" '
            'xmlns:vx="%s"><s:Body>%s</s:Body></s:Envelope>' % (base.ENV12, TMD, VX, body))


def relay_settings(token, mode, delay, idle):
    delay_element = "<tt:DelayTime>%s</tt:DelayTime>" % delay if delay is not None else ""
    return ('<tmd:SetRelayOutputSettings><tmd:RelayOutput token="%s"><tt:Properties>'
            "<tt:Mode>%s</tt:Mode>%s<tt:IdleState>%s</tt:IdleState></tt:Properties>"
            "</tmd:RelayOutput></tmd:SetRelayOutputSettings>" % (token, mode, delay_element, idle))


def relay_state(token, state):
    return ("<tmd:SetRelayOutputState><tmd:RelayOutputToken>%s</tmd:RelayOutputToken>"
            "<tmd:LogicalState>%s</tmd:LogicalState></tmd:SetRelayOutputState>" % (token, state))


def vx_relay(token, repeat=None, off=None):
    inner = "".join(["<vx:RepeatCount>%d</vx:RepeatCount>" % repeat if repeat is not None else "",
                     "<vx:OffTime>%s</vx:OffTime>" % off if off is not None else ""])
    return ('<vx:SetRelayOutputSettings><vx:RelayOutput token="%s">%s</vx:RelayOutput>'
            "</vx:SetRelayOutputSettings>" % (token, inner))


def vx_input(token, inner=""):
    return ('<vx:SetDigitalInputSettings><vx:DigitalInput token="%s">%s</vx:DigitalInput>'
            "</vx:SetDigitalInputSettings>" % (token, inner))


class DeviceIoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(PROVIDERS, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.bus = dbus.SystemBus()
        cls.control = dbus.Interface(
            cls.bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        security = dbus.Interface(
            cls.bus.get_object("com.vantrel.system.security", "/com/vantrel/system/security"),
            "com.vantrel.system.security")
        answer = security.AddUsers(json.dumps(
            {"Users": [{"Name": OPERATOR[0], "Password": OPERATOR[1], "Group": 4}]}))
        assert int(answer) == 0, "operator not added: %d" % int(answer)
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, body, user=None, service="device_service", header=""):
        """Status line and body through lighttpd; as `user` with Digest."""
        args = ["--digest", "-u", "%s:%s" % user] if user else []
        message = envelope(body).replace("<s:Body>", "<s:Header>%s</s:Header><s:Body>" % header)
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args,
                              "http://127.0.0.1:%d/onvif/%s" % (self.port, service),
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", message],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        # With Digest, curl prints the challenge's answer first: the last one counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def admin(self, body):
        return self.post(body, ("admin", self.camera.admin_password))

    def calls(self, member):
        """The providers' calls of `member` since the last look, as texts."""
        out = ["%s %s" % (c["member"], json.dumps(c["args"], separators=(",", ":")))
               for c in json.loads(self.control.TakeCalls()) if c["member"] == member]
        return out

    def assertFault(self, reply, status, *texts):
        self.assertIn(status, ("HTTP/1.1 400 Bad Request", "HTTP/1.1 500 Internal Server Error"))
        for text in texts:
            self.assertIn(text, reply)

    def test_a_lists_follow_the_bank_tables(self):
        status, reply = self.post("<tmd:GetServiceCapabilities/>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        caps = re.search(r"<\w+:Capabilities ([^>]*)>", reply).group(1)
        for name, value in (("VideoSources", 0), ("VideoOutputs", 0), ("AudioSources", 1),
                            ("AudioOutputs", 1), ("RelayOutputs", 5), ("SerialPorts", 0),
                            ("DigitalInputs", 3)):
            self.assertIn('%s="%d"' % (name, value), caps)

        _, reply = self.post("<tmd:GetRelayOutputs/>")
        relays = re.findall(r'<\w+:RelayOutputs token="([^"]+)"><\w+:Properties><\w+:Mode>(\w+)'
                            r"</\w+:Mode><\w+:DelayTime>([^<]+)</\w+:DelayTime><\w+:IdleState>(\w+)",
                            reply)
        self.assertEqual(relays, [("B##0", "Bistable", "PT0.3S", "open"),
                                  ("B##1", "Monostable", "PT0.5S", "open"),
                                  ("B##2", "Bistable", "PT0.33S", "closed"),
                                  ("A##0", "Monostable", "PT0.5S", "open"),
                                  ("A##1", "Bistable", "PT0.5S", "open")])

        _, reply = self.post("<tmd:GetDigitalInputs/>")
        self.assertEqual(re.findall(r'<\w+:DigitalInputs token="([^"]+)"', reply),
                         ["B##0", "A##0", "A##1"])

        _, reply = self.post("<vx:GetRelayOutputs/>")
        self.assertEqual(
            re.findall(r"<\w+:RelayOutputs token=\"([^\"]+)\"><\w+:RepeatCount>(-?\d+)"
                       r"</\w+:RepeatCount><\w+:OffTime>([^<]+)</\w+:OffTime>", reply),
            [("B##0", "0", "PT0.7S"), ("B##1", "0", "PT0.5S"), ("B##2", "0", "PT0.67S"),
             ("A##0", "0", "PT0.5S"), ("A##1", "0", "PT0.5S")])

        _, reply = self.post("<vx:GetDigitalInputs/>")
        self.assertEqual(
            re.findall(r"<\w+:DigitalInputs token=\"([^\"]+)\"><\w+:IdleState>(\w+)</\w+:IdleState>"
                       r"<\w+:Supervised>(\w+)</\w+:Supervised><\w+:Debounce>([^<]+)</\w+:Debounce>",
                       reply),
            [("B##0", "open", "false", "PT0S"), ("A##0", "closed", "true", "PT0.25S"),
             ("A##1", "open", "false", "PT1S")])

    def test_a_relay_output_options(self):
        _, reply = self.post("<tmd:GetRelayOutputOptions/>")
        self.assertEqual(re.findall(r'<\w+:RelayOutputOptions token="([^"]+)">'
                                    r"<\w+:Mode>Monostable</\w+:Mode><\w+:Mode>Bistable</\w+:Mode>"
                                    r"<\w+:DelayTimes>0.1 120</\w+:DelayTimes>", reply),
                         ["B##0", "B##1", "B##2", "A##0", "A##1"])
        _, reply = self.post("<tmd:GetRelayOutputOptions><tmd:RelayOutputToken>A##1"
                             "</tmd:RelayOutputToken></tmd:GetRelayOutputOptions>")
        self.assertEqual(re.findall(r'RelayOutputOptions token="([^"]+)"', reply), ["A##1"])
        for token in ("A##2", "A##", "#A##0", "C##0"):
            status, reply = self.post("<tmd:GetRelayOutputOptions><tmd:RelayOutputToken>%s"
                                      "</tmd:RelayOutputToken></tmd:GetRelayOutputOptions>" % token)
            self.assertFault(reply, status, "ter:InvalidArgVal", "Argument Value Invalid")

    def test_b_relay_settings_write_twice_the_delay(self):
        self.calls("")
        cases = [
            # Bistable keeps a bistable relay's mode 2; one second gives period 20, duty 50.
            (relay_settings("B##0", "Bistable", "PT1S", "open"),
             ['SetRelayParameters ["B",0,false,2,1000,1000,1]']),
            # 0.52 s rounds to 0.5 s.
            (relay_settings("B##0", "Monostable", "PT0.26S", "closed"),
             ['SetRelayParameters ["B",0,true,3,250,250,1]']),
            # Bistable takes a monostable relay to mode 1.
            (relay_settings("B##0", "Bistable", "PT0.5S", "open"),
             ['SetRelayParameters ["B",0,false,1,500,500,1]']),
        ]
        for body, written in cases:
            status, reply = self.admin(body)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn("<DeviceIO:SetRelayOutputSettingsResponse>", reply)
            self.assertEqual(self.calls("SetRelayParameters"), written)

        refused = [
            (relay_settings("B##9", "Bistable", "PT1S", "open"), "ter:RelayToken"),
            ("<tmd:SetRelayOutputSettings/>", "ter:RelayToken"),
            ("<tmd:SetRelayOutputSettings><tmd:RelayOutput><tt:Properties><tt:Mode>Bistable"
             "</tt:Mode><tt:DelayTime>PT1S</tt:DelayTime><tt:IdleState>open</tt:IdleState>"
             "</tt:Properties></tmd:RelayOutput></tmd:SetRelayOutputSettings>", "ter:RelayToken"),
            (relay_settings("B##0", "Bistable", None, "open"), "ter:ModeError"),
            (relay_settings("B##0", "Bistable", "soon", "open"), "ter:ModeError"),
            # Nothing to divide by, and times the bus cannot carry.
            (relay_settings("B##0", "Bistable", "PT0S", "open"), "ter:ModeError"),
            (relay_settings("B##0", "Bistable", "-PT1S", "open"), "ter:ModeError"),
            (relay_settings("B##0", "Bistable", "P9999D", "open"), "ter:ModeError"),
        ]
        for body, subcode in refused:
            status, reply = self.admin(body)
            self.assertFault(reply, status, subcode)
            if subcode == "ter:ModeError":
                self.assertIn("<SOAP-ENV:Text xml:lang=\"en\"> Monostable delay time not valid.</SOAP-ENV:Text>",
                              reply)
        self.assertEqual(self.calls("SetRelayParameters"), [])

    def test_c_vendor_relay_settings_keep_the_on_time(self):
        self.calls("")
        cases = [
            (vx_relay("B##1", repeat=2), ['SetRelayParameters ["B",1,false,3,500,500,3]']),
            (vx_relay("B##1", repeat=-1), ['SetRelayParameters ["B",1,false,3,500,500,3]']),
            (vx_relay("B##1", off="PT1.5S"), ['SetRelayParameters ["B",1,false,3,500,1500,3]']),
            (vx_relay("B##1", repeat=0, off="PT0.5S"),
             ['SetRelayParameters ["B",1,false,3,500,500,1]']),
        ]
        for body, written in cases:
            status, reply = self.admin(body)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertEqual(self.calls("SetRelayParameters"), written)
        refused = [
            (vx_relay("B##7", repeat=1), "ter:RelayToken"),
            ("<vx:SetRelayOutputSettings/>", "ter:RelayToken"),
            (vx_relay("B##1", off="later"), "ter:OffTime"),
            (vx_relay("B##1", off="-PT1S"), "ter:OffTime"),
            (vx_relay("B##1", off="P99999D"), "ter:OffTime"),
        ]
        for body, subcode in refused:
            status, reply = self.admin(body)
            self.assertFault(reply, status, subcode)
        self.assertEqual(self.calls("SetRelayParameters"), [])

    def test_c_vendor_relay_with_no_cycle_left_is_refused(self):
        # On time 0 (a relay at duty 0) and an off time of 0: nothing to divide by.
        self.admin(vx_relay("B##2", off="PT1S"))
        self.control.ClearCalls()
        status, reply = self.admin(relay_settings("B##2", "Monostable", "PT0.01S", "closed"))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(self.calls("SetRelayParameters"),
                         ['SetRelayParameters ["B",2,true,3,0,0,1]'])
        status, reply = self.admin(vx_relay("B##2", off="PT0S"))
        self.assertFault(reply, status, "ter:OffTime")
        self.assertEqual(self.calls("SetRelayParameters"), [])

    def test_d_relay_state_triggers_by_mode(self):
        self.calls("")
        for token, state, trigger in (("A##0", "active", 3), ("A##1", "active", 1),
                                      ("A##0", "inactive", 0), ("A##1", "inactive", 0)):
            status, reply = self.admin(relay_state(token, state))
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertEqual(self.calls("TriggerRelay"),
                             ['TriggerRelay ["A",%s,%d]' % (token[-1], trigger)])
        for body in (relay_state("A##5", "active"), relay_state("Z##0", "inactive"),
                     "<tmd:SetRelayOutputState><tmd:LogicalState>active</tmd:LogicalState>"
                     "</tmd:SetRelayOutputState>"):
            status, reply = self.admin(body)
            self.assertFault(reply, status, "ter:RelayToken")
        self.assertEqual(self.calls("TriggerRelay"), [])

    def test_e_input_settings(self):
        self.calls("")
        cases = [
            # Only the token: the input's own values, enabled and severity 1 again.
            (vx_input("A##0"), ['SetAlarmConfiguration ["A",0,true,true,true,250]']),
            (vx_input("A##0", "<vx:IdleState>open</vx:IdleState><vx:Supervised>false"
                              "</vx:Supervised><vx:Debounce>PT0.129S</vx:Debounce>"),
             ['SetAlarmConfiguration ["A",0,true,false,false,129]']),
            (vx_input("B##0", "<vx:IdleState>closed</vx:IdleState><vx:Supervised>true"
                              "</vx:Supervised>"),
             ['SetAlarmConfiguration ["B",0,true,true,true,0]']),
        ]
        for body, written in cases:
            status, reply = self.admin(body)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn("<vxio:SetDigitalInputSettingsResponse>", reply)
            self.assertEqual(self.calls("SetAlarmConfiguration"), written)
        refused = [
            (vx_input("A##2"), "ter:AlarmToken"),
            ("<vx:SetDigitalInputSettings/>", "ter:AlarmToken"),
            (vx_input("A##0", "<vx:Debounce>-PT1S</vx:Debounce>"), "ter:ModeError"),
            (vx_input("A##0", "<vx:Debounce>P999D</vx:Debounce>"), "ter:ModeError"),
            (vx_input("A##0", "<vx:Debounce>x</vx:Debounce>"), "ter:ModeError"),
        ]
        for body, subcode in refused:
            status, reply = self.admin(body)
            self.assertFault(reply, status, subcode)
        self.assertEqual(self.calls("SetAlarmConfiguration"), [])

    def test_f_setting_operations_need_the_permission(self):
        self.calls("")
        settings = [relay_settings("A##1", "Bistable", "PT1S", "open"),
                    relay_state("A##1", "active"), vx_relay("A##1", repeat=1), vx_input("A##1"),
                    # Refused before the request is examined.
                    "<tmd:SetRelayOutputState/>", "<vx:SetDigitalInputSettings/>"]
        for body in settings:
            status, reply = self.post(body)
            self.assertEqual(status, "HTTP/1.1 401 Unauthorized", body)
            status, reply = self.post(body, OPERATOR)
            self.assertEqual(status, "HTTP/1.1 401 Unauthorized", body)
            self.assertIn("ter:NotAuthorized", reply)
            self.assertIn("Sender not authorized", reply)
        self.assertEqual(json.loads(self.control.GetCalls()), [])
        status, reply = self.admin(relay_state("A##1", "active"))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(self.calls("TriggerRelay"), ['TriggerRelay ["A",1,1]'])

    def test_g_refused_operations_check_no_permission(self):
        for operation in REFUSED:
            status, reply = self.post("<tmd:%s><tmd:Anything>1</tmd:Anything></tmd:%s>"
                                      % (operation, operation))
            self.assertEqual(status, "HTTP/1.1 500 Internal Server Error", operation)
            self.assertIn("ter:ActionNotSupported", reply)
            self.assertIn("Optional Action Not Implemented", reply)

    def test_h_input_change_is_pulled_by_the_client(self):
        admin = ("admin", self.camera.admin_password)

        def events(body, header=""):
            status, reply = self.post(body, admin, "eventing_service", header)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            return reply

        # A pull point of the test's own shows when the bus thread has
        # published: bank B's input changes after A##1, so once its message is
        # there, every message of A##1's change is queued too. Each publication
        # also waits for the metadata streamer, which this test does not run.
        reply = events("<tev:CreatePullPointSubscription xmlns:tev="
                       '"http://www.onvif.org/ver10/events/wsdl"/>')
        watch = ('<v:SubscriptionId xmlns:v="urn:schemas-vantrel-com:addressing:1">%s'
                 "</v:SubscriptionId>" % re.search(r"\?id=(urn:uuid:[-0-9a-f]+)", reply).group(1))
        seen = []

        def toggle(_):
            self.control.SetAlarm("A", 1, True)
            self.control.SetAlarm("B", 0, True)
            self.assertTrue(harness.wait_until(lambda: seen.extend(INPUT_MESSAGE.findall(events(
                '<tev:PullMessages xmlns:tev="http://www.onvif.org/ver10/events/wsdl">'
                "<tev:Timeout>PT5S</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit>"
                "</tev:PullMessages>", watch))) or (INPUT_TOPIC, "B##0", "true") in seen, 60),
                seen)

        outcome = onvif_client.steps(
            [{"method": "createPullPointSubscription"}, {"pause": True},
             {"method": "pullMessages", "args": [{}]}, {"method": "unsubscribe"}],
            port=self.port, username=admin[0], password=admin[1], timeout=90, on_pause=toggle)
        self.assertTrue(outcome["ok"], outcome)
        expected = [(INPUT_TOPIC, "A##1", "true"), (INPUT_TOPIC, "B##0", "true")]
        self.assertEqual(seen, expected)
        self.assertEqual(INPUT_MESSAGE.findall(outcome["steps"][2]["xml"]), expected)
        events("<wsnt:Unsubscribe xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"/>", watch)


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
