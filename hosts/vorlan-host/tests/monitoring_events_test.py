"""The monitoring and device events of the web service's test host behind
lighttpd with the login step: load and uptime files written by the test, the
simulated networking and restart providers, and a time daemon's control port
played by a python3 responder (which checks every request). The npm onvif
client subscribes right after start, while the first sampling still waits
for the time daemon. Run inside scripts/isolate: argv[1] is the folder of the
host programs.

The change rules over later cycles, which need a clock the test sets, are
tested beside the code (vorlan/onvif/events/tests/MonitoringEventsTest.cpp)."""
import json
import os
import re
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, os.path.join(TOP, "vorlan", "testing", "onvif-client"))
import harness  # noqa: E402
import onvif_client  # noqa: E402
import vorlan_host_test as front  # noqa: E402

ADMIN = ("admin", "Harness-Admin-Pw1")
RESPONDER = os.path.join(TOP, "vorlan", "onvif", "events", "testing", "time_daemon_responder.py")
DIR = "/tmp/monitoring"
CONTROL = "com.vantrel.simulation"
NS = ('xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
      'xmlns:tev="http://www.onvif.org/ver10/events/wsdl" '
      'xmlns:v="urn:schemas-vantrel-com:addressing:1"')
ID = re.compile(r"\?id=(urn:uuid:[-0-9a-f]{36})")
# One notification: its topic, operation and the rest of its tt:Message.
NOTIFICATION = re.compile(
    r"<wsnt:Topic[^>]*>([^<]*)</wsnt:Topic><wsnt:Message><tt:Message ([^>]*)>(.*?)</tt:Message>",
    re.S)


def notifications(xml):
    """(topic, operation or None, body) of each notification."""
    out = []
    for topic, attributes, body in NOTIFICATION.findall(xml):
        operation = re.search(r'PropertyOperation="(\w+)"', attributes)
        out.append((topic, operation.group(1) if operation else None, body))
    return out


class MonitoringEventsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(DIR, exist_ok=True)
        with open(os.path.join(DIR, "loadavg"), "w") as f:
            f.write("0.20 0.18 0.12 1/80 11206\n")
        with open(os.path.join(DIR, "uptime"), "w") as f:
            f.write("3600.25 7000.00\n")
        cls.ntp_port = front.free_port()
        behaviour = os.path.join(DIR, "responder.json")
        with open(behaviour, "w") as f:
            # Each answer waits: the first sampling takes over two seconds.
            json.dump({"delay": 1.2}, f)
        cls.responder = subprocess.Popen(
            ["/usr/bin/python3", RESPONDER, str(cls.ntp_port), behaviour],
            stdout=subprocess.PIPE, text=True)
        assert cls.responder.stdout.readline().strip() == "ready", "no time daemon responder"
        # Every request the responder saw, as it reports them.
        cls.requests = []

        def read():
            for line in cls.responder.stdout:
                cls.requests.append(line.strip())

        threading.Thread(target=read, daemon=True).start()

        class Host(front.VorlanHostTest):
            gatrol_defaults = ("[MonitoringEventsImp]\nLoadAvgFile = %s/loadavg\n"
                               "UptimeFile = %s/uptime\nNTPPort = %d\n"
                               % (DIR, DIR, cls.ntp_port))
            providers_description = json.dumps({"metaData": True, "settings": {
                "[NIC/eth0/AutoNegotiated]Enabled": False, "[NIC/eth0/Manual]LinkSpeed": 100,
                "[NIC/eth0/Manual]FullDuplex": True}})
            providers_options = ["--services"]

        Host.setUpClass()
        cls.host_test = Host
        cls.port = Host.port

    @classmethod
    def tearDownClass(cls):
        if cls.host_test.host.poll() is not None:
            with open(cls.host_test.log, errors="replace") as f:
                sys.stderr.write("the host ended (%s); its log ends:\n%s\n"
                                 % (cls.host_test.host.returncode, f.read()[-4000:]))
        cls.host_test.tearDownClass()
        cls.responder.terminate()
        cls.responder.wait()

    def onvif(self, steps):
        return onvif_client.steps(steps, port=self.port, username=ADMIN[0], password=ADMIN[1],
                                  timeout=60)

    def post(self, body, subscription=""):
        header = "<v:SubscriptionId>%s</v:SubscriptionId>" % subscription if subscription else ""
        out = subprocess.run(
            ["curl", "-sS", "--max-time", "30", "-o", "-", "-w", "\n%{http_code}",
             "-u", "%s:%s" % ADMIN, "-H", "Content-Type: application/soap+xml",
             "--data-binary", "<s:Envelope %s><s:Header>%s</s:Header><s:Body>%s</s:Body>"
             "</s:Envelope>" % (NS, header, body),
             "http://127.0.0.1:%d/onvif/eventing_service" % self.port],
            capture_output=True, check=True, timeout=40).stdout.decode()
        reply, _, status = out.rpartition("\n")
        self.assertEqual(status, "200", reply)
        return reply

    def pull(self, subscription, timeout="PT1S"):
        return self.post("<tev:PullMessages><tev:Timeout>%s</tev:Timeout><tev:MessageLimit>20"
                         "</tev:MessageLimit></tev:PullMessages>" % timeout, subscription)

    def test_1_pull_point_right_after_start_gets_the_initialized_states(self):
        outcome = self.onvif([
            {"method": "createPullPointSubscription"},
            {"method": "pullMessages", "args": [{"timeout": "PT10S", "messageLimit": 20}]},
            {"method": "unsubscribe"},
        ])
        self.assertTrue(outcome["ok"], outcome)
        xml = outcome["steps"][1]["xml"]
        got = notifications(xml)
        self.assertEqual([(t, o) for t, o, _ in got[:4]], [
            ("tns1:Monitoring/ProcessorUsage", "Initialized"),
            ("tns1:Monitoring/LinkStatus", "Initialized"),
            ("tns1:Monitoring/OperatingTime/LastReboot", "Initialized"),
            ("tns1:Monitoring/OperatingTime/LastClockSynchronization", "Initialized")], xml)
        usage, link, reboot, clock = (body for _, _, body in got[:4])
        self.assertIn('<tt:SimpleItem Name="Token" Value="cpu">', usage)
        self.assertIn('<tt:SimpleItem Name="Value" Value="0.12">', usage)
        self.assertIn('<tt:SimpleItem Name="Token" Value="eth0">', link)
        self.assertRegex(link, r'<tt:ElementItem Name="Link"><tt:Link\s*><tt:AutoNegotiation>false'
                               r"</tt:AutoNegotiation><tt:Speed>100</tt:Speed><tt:Duplex>Full"
                               r"</tt:Duplex></tt:Link></tt:ElementItem>")
        self.assertNotIn("xsi:type", link)
        self.assertRegex(reboot, r'Name="Status" Value="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"')
        self.assertIn('Name="Status" Value="2014-03-07T10:00:00Z"', clock)
        self.assertTrue(harness.wait_until(lambda: len(self.requests) >= 2))
        self.assertEqual(self.requests[:2], ["request 1 0 peer", "request 2 17 reftime"])

    def test_2_restart_signal_reaches_a_pull_point(self):
        subscription = ID.search(self.post(
            "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT60S"
            "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>")).group(1)
        self.assertIn("tns1:Monitoring/OperatingTime/LastClockSynchronization",
                      self.pull(subscription))
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        control = dbus.Interface(bus.get_object(CONTROL, "/com/vantrel/simulation"),
                                 CONTROL + ".Control")
        control.SendRestart(dbus.Int32(3))
        bus.close()
        reply = self.pull(subscription, "PT10S")
        got = notifications(reply)
        self.assertEqual([(t, o) for t, o, _ in got],
                         [("tns1:Device/OperationMode/ShutdownInitiated", None)], reply)
        self.assertRegex(reply, r'<tt:Message UtcTime="\d{4}-[^"]+Z">\s*</tt:Message>')

    def test_3_event_properties_list_the_topics(self):
        outcome = self.onvif([{"method": "getEventProperties"}])
        self.assertTrue(outcome["ok"], outcome)
        xml = outcome["steps"][0]["xml"]
        self.assertRegex(xml, r'<tns1:Device\s*><OperationMode\s*><ShutdownInitiated\s+'
                              r'wstop:topic="true"\s*(/>|>\s*</ShutdownInitiated>)')
        self.assertRegex(xml, r'<LinkStatus\s+wstop:topic="true"\s*><tt:MessageDescription[^>]*'
                              r'IsProperty="true"\s*>.*?<tt:ElementItemDescription '
                              r'Type="tt:NetworkInterfaceConnectionSetting" Name="Link"')
        for topic in ("ProcessorUsage", "LastReboot", "LastClockSynchronization"):
            self.assertRegex(xml, r'<%s\s+wstop:topic="true"\s*><tt:MessageDescription[^>]*'
                                  r'IsProperty="true"' % topic)

    def advance_clock(self, seconds):
        out = subprocess.run(
            ["curl", "-sS", "--max-time", "30", "-H", "Content-Type: application/soap+xml",
             "--data-binary", front.envelope("<t:AdvanceClock><text>%d</text></t:AdvanceClock>"
                                             % seconds),
             "http://127.0.0.1:%d/control/Test-1" % self.port],
            capture_output=True, check=True, timeout=40).stdout.decode()
        self.assertIn("<Test:EchoResponse>", out)

    def cycle(self, subscription):
        """Moves the clock on by a minute and pulls what the cycle that
        follows published, once the cycle has asked the time daemon."""
        asked = len(self.requests)
        self.advance_clock(60)
        self.assertTrue(harness.wait_until(lambda: len(self.requests) > asked))
        return notifications(self.pull(subscription, "PT5S"))

    def test_4_cycles_of_the_set_clock_publish_what_changed(self):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        control = dbus.Interface(bus.get_object(CONTROL, "/com/vantrel/simulation"),
                                 CONTROL + ".Control")
        behaviour = os.path.join(DIR, "responder.json")

        def respond(**chosen):
            def change():
                with open(behaviour + ".new", "w") as f:
                    json.dump(chosen, f)
                os.rename(behaviour + ".new", behaviour)
            return change

        def load(text):
            def change():
                with open(os.path.join(DIR, "loadavg.new"), "w") as f:
                    f.write(text)
                os.rename(os.path.join(DIR, "loadavg.new"), os.path.join(DIR, "loadavg"))
            return change

        def setting(key, value):
            return lambda: control.SetSetting(key, value)

        def link(auto, speed, duplex):
            return (r"<tt:Link[^>]*><tt:AutoNegotiation>%s</tt:AutoNegotiation><tt:Speed>%d"
                    r"</tt:Speed><tt:Duplex>%s</tt:Duplex></tt:Link>" % (auto, speed, duplex))

        usage = "tns1:Monitoring/ProcessorUsage"
        link_status = "tns1:Monitoring/LinkStatus"
        clock = "tns1:Monitoring/OperatingTime/LastClockSynchronization"
        reboot = "tns1:Monitoring/OperatingTime/LastReboot"
        synchronised = 'Name="Status" Value="2014-03-07T10:00:00Z"'
        never = 'Name="Status" Value="0001-01-01T00:00:00Z"'
        steps = [
            ("a new load", load("0.30 0.25 0.14 1/80 11207\n"),
             [(usage, "Changed", 'Name="Value" Value="0.14"')]),
            ("two fields only", load("0.30 0.25\n"),
             [(usage, "Deleted", 'Name="Value" Value="0.14"')]),
            ("no link speed", setting("[NIC/eth0/Manual]LinkSpeed", ""),
             [(link_status, "Deleted", link("false", 100, "Full"))]),
            ("speed back", setting("[NIC/eth0/Manual]LinkSpeed", "1000"),
             [(link_status, "Initialized", link("false", 1000, "Full"))]),
            ("duplex alone", setting("[NIC/eth0/Manual]FullDuplex", "false"),
             [(link_status, "Changed", link("false", 1000, "Half"))]),
            ("a peer of 0", respond(peer="0"), [(clock, "Changed", never)]),
            ("answered", respond(), [(clock, "Changed", synchronised)]),
            ("silent", respond(mode="silent"), [(clock, "Changed", never)]),
            ("answered again", respond(), [(clock, "Changed", synchronised)]),
            ("a reply counting more than it holds", respond(mode="short"),
             [(clock, "Changed", never)]),
        ]
        respond()()
        subscription = ID.search(self.post(
            "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT900S"
            "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>")).group(1)
        self.assertIn(clock, self.pull(subscription))
        last_reboot = None
        try:
            for what, change, expected in steps:
                with self.subTest(what):
                    change()
                    got = self.cycle(subscription)
                    # The uptime stays while the clock moves on: the reboot
                    # time changes with every cycle.
                    reboots = [body for topic, _, body in got if topic == reboot]
                    if reboots:
                        last_reboot = re.search(r'Value="([^"]*)"', reboots[-1]).group(1)
                    rest = [(t, o, b) for t, o, b in got if t != reboot]
                    self.assertEqual([(t, o) for t, o, _ in rest],
                                     [(t, o) for t, o, _ in expected], got)
                    for (_, _, body), (_, _, pattern) in zip(rest, expected):
                        self.assertRegex(body, pattern)
            os.unlink(os.path.join(DIR, "uptime"))
            got = self.cycle(subscription)
            self.assertEqual([(t, o) for t, o, _ in got], [(reboot, "Deleted")], got)
            self.assertIn('Value="%s"' % last_reboot, got[0][2])
            # Every request the camera sent was well formed.
            self.assertEqual([r for r in self.requests if not r.startswith("request ")], [])
        finally:
            control.SetSetting("[NIC/eth0/Manual]FullDuplex", "true")
            control.SetSetting("[NIC/eth0/Manual]LinkSpeed", "100")
            bus.close()


if __name__ == "__main__":
    front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
