"""The device service's management operations behind lighttpd with the login
step: services and capabilities, identity, reboot, factory default, the
firmware upload, the refused operations and the relay operations, through
the npm onvif client and curl; the restart and relay services are the
simulated bus providers, the programs the recording stand-ins.
Run inside scripts/isolate: argv[1] is the folder of the host programs,
argv[2] the ONVIF client script (onvif-call.js)."""
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
ONVIF = None
ADMIN_PASSWORD = "Harness-Admin-Pw1"
DEVICE = "http://www.onvif.org/ver10/device/wsdl"
TT = "http://www.onvif.org/ver10/schema"
SERVICES = [("http://www.onvif.org/ver10/device/wsdl", "device_service", "2", "42"),
            ("http://www.onvif.org/ver10/media/wsdl", "media_service", "2", "41"),
            ("http://www.onvif.org/ver20/imaging/wsdl", "imaging_service", "2", "30"),
            ("http://www.onvif.org/ver20/ptz/wsdl", "ptz_service", "2", "41"),
            ("http://www.onvif.org/ver10/events/wsdl", "eventing_service", "2", "40"),
            ("http://www.onvif.org/ver10/advancedsecurity/wsdl", "security_service", "1", "2"),
            ("http://www.onvif.org/ver10/recording/wsdl", "recording_control_service", "2", "42"),
            ("http://www.onvif.org/ver10/replay/wsdl", "replay_service", "2", "21"),
            ("http://www.onvif.org/ver10/search/wsdl", "recording_search_service", "2", "42")]
PROVIDERS = {"relayBanks": [{"name": "B", "dynamic": False, "count": 2}]}


def body(operation, inner=""):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:d="%s" '
            'xmlns:tt="%s"><s:Body><d:%s>%s</d:%s></s:Body></s:Envelope>'
            % (DEVICE, TT, operation, inner, operation))


class DeviceManagementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        # No "MacAddress": the hardware id answers empty.
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n"
                    "[Device/ReadOnly]\nManufacturer = Vantrel\nModelNumber = TV-3120\n"
                    "FirmwareVersion = 4.12.3\nSerialNumber = 00408C123456\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(PROVIDERS, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.stub_dir = os.path.join(d, "stub-calls")
        os.makedirs(cls.stub_dir)
        cls.host = cls.start_host("host")
        cls.port = host.free_port()
        host.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def start_host(cls, name):
        d = cls.camera.dir
        notify = os.path.join(d, name + "-notify")
        if os.path.exists(host.SOCKET):
            os.unlink(host.SOCKET)
        with open(os.path.join(d, name + ".log"), "w") as out:
            proc = cls.camera.start(
                ["env", "PATH=%s:%s" % (os.path.join(TOP, "platform", "stubs"), os.environ["PATH"]),
                 "TAVIK_STUB_DIR=" + cls.stub_dir, os.path.join(HOSTS, "vorlan-test-host"),
                 "--foreground"], notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        return proc

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def onvif(self, method, *args, port=None):
        request = {"host": "127.0.0.1", "port": port or self.port, "method": method,
                   "args": list(args), "timeout": 20000, "username": "admin",
                   "password": ADMIN_PASSWORD}
        done = subprocess.run(["node", ONVIF, json.dumps(request)], capture_output=True,
                              timeout=40)
        lines = done.stdout.decode().strip().splitlines()
        self.assertTrue(lines, done.stderr.decode())
        outcome = json.loads(lines[-1])
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def curl(self, operation, inner="", *auth):
        if not auth:
            auth = ("--digest", "-u", "admin:" + ADMIN_PASSWORD)
        status, headers, reply = host.curl(
            "http://127.0.0.1:%d/onvif/device_service" % self.port, body(operation, inner),
            *auth)
        whole = "\r\n".join([status] + headers) + "\r\n\r\n" + reply
        head, _, text = whole[whole.rfind("HTTP/1.1 "):].partition("\r\n\r\n")
        return head.split("\r\n")[0], text

    def stub_calls(self):
        try:
            with open(os.path.join(self.stub_dir, "calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def control(self, member, *args):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        return proxy.get_dbus_method(member, "com.vantrel.simulation.Control")(*args)

    def provider_calls(self, member):
        return [c for c in json.loads(str(self.control("GetCalls"))) if c["member"] == member]

    def test_services_follow_the_address_the_client_used(self):
        for include in (False, True):
            xml = self.onvif("getServices", include)["xml"]
            found = re.findall(r"<Device:Service><Device:Namespace>([^<]*)</Device:Namespace>"
                               r"<Device:XAddr>http://127\.0\.0\.1:%d/onvif/([^<]*)</Device:XAddr>"
                               r"(.*?)<Device:Version><tt:Major>(\d+)</tt:Major><tt:Minor>(\d+)"
                               r"</tt:Minor></Device:Version></Device:Service>" % self.port, xml)
            self.assertEqual([(n, p, a, b) for n, p, _, a, b in found], SERVICES, xml)
            capabilities = [c for _, _, c, _, _ in found]
            if include:
                self.assertRegex(capabilities[0], r"^<Device:Capabilities\s*><Device:Capabilities[ >]")
                self.assertIn('IPFilter="true"', capabilities[0])
                # The services built so far answer their own capabilities.
                for i, prefix in ((1, "Media"), (2, "Imaging"), (3, "PTZ"), (4, "Event"),
                                  (6, "Recording"), (7, "Replay"), (8, "Search")):
                    self.assertRegex(capabilities[i],
                                     r"^<Device:Capabilities\s*><%s:Capabilities[ >/]" % prefix)
                self.assertIn('SessionTimeoutRange="120 900"', capabilities[7])
                self.assertIn('<Media:StreamingCapabilities RTPMulticast="true" RTP_TCP="false" '
                              'RTP_RTSP_TCP="true" NonAggregateControl="true"', capabilities[1])
                self.assertEqual(capabilities[5], "")
            else:
                self.assertEqual(capabilities, [""] * 9)

        # Another address of the device: the addresses follow it.
        status, reply = self.curl("GetServices", "<d:IncludeCapability>false"
                                  "</d:IncludeCapability>", "--digest", "-u",
                                  "admin:" + ADMIN_PASSWORD, "-H", "Host: 192.0.2.9:8081")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<Device:XAddr>http://192.0.2.9:8081/onvif/media_service</Device:XAddr>",
                      reply)

    def test_service_capabilities_and_identity(self):
        got = self.onvif("getServiceCapabilities")["result"]
        for group, name, value in (("network", "NTP", "6"), ("security", "TLS1.0", "true"),
                                   ("security", "X.509Token", "false"),
                                   ("security", "MaxUsers", "1024"),
                                   ("system", "HttpFirmwareUpgrade", "false")):
            self.assertEqual(str(got[group][name]).lower(), value, (group, name))
        self.assertNotIn("SupportedEAPMethods", got["security"])

        info = self.onvif("getDeviceInformation")["result"]
        self.assertEqual(info, {"manufacturer": "Vantrel", "model": "TV-3120",
                                "firmwareVersion": "4.12.3", "serialNumber": "00408C123456",
                                "hardwareId": ""})

        status, reply = self.curl("GetWsdlUrl")
        self.assertIn("<Device:WsdlUrl>%s</Device:WsdlUrl>" % DEVICE, reply)

    def test_reboot_asks_the_restart_service_after_answering(self):
        self.control("ClearCalls")
        got = self.onvif("systemReboot")
        self.assertEqual(got["result"], "Rebooting now")
        self.assertTrue(harness.wait_until(lambda: self.provider_calls("RequestRestart")))
        self.assertEqual(len(self.provider_calls("RequestRestart")), 1)

    def test_firmware_upload_runs_the_downloader_and_keeps_serving(self):
        before = len(self.stub_calls())
        status, reply = self.curl("StartFirmwareUpgrade")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<Device:UploadUri>http://127.0.0.1:%d/filepost</Device:UploadUri>"
                      "<Device:UploadDelay>PT30S</Device:UploadDelay>"
                      "<Device:ExpectedDownTime>PT10M</Device:ExpectedDownTime>" % self.port, reply)
        self.assertTrue(harness.wait_until(lambda: len(self.stub_calls()) > before))
        self.assertEqual(self.stub_calls()[before:], ["push-downloader-ctrl"])
        self.assertEqual(self.curl("GetWsdlUrl")[0], "HTTP/1.1 200 OK")

    def test_refused_operations(self):
        cases = [
            ("UpgradeSystemFirmware", "", True),
            ("SendAuxiliaryCommand", "", True),
            ("GetAccessPolicy", "", False),
            ("SetAccessPolicy", "", True),
            ("SetHostnameFromDHCP", "<d:FromDHCP>true</d:FromDHCP>", False),
        ]
        for operation, inner, permission in cases:
            with self.subTest(operation):
                status, reply = self.curl(operation, inner)
                self.assertIn("ter:ActionNotSupported", reply)
                self.assertIn("Optional Action Not Implemented", reply)
                # Anonymous: the challenge where a permission is needed.
                status, reply = self.curl(operation, inner, "-H", "X-Nothing: 1")
                if permission:
                    self.assertEqual(status, "HTTP/1.1 401 Unauthorized", reply)
                else:
                    self.assertIn("ter:ActionNotSupported", reply)

    def test_relay_operations_are_the_device_io_services(self):
        status, reply = self.curl("GetRelayOutputs")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(re.findall(r'<Device:RelayOutputs token="([^"]+)"', reply),
                         ["B##0", "B##1"])
        self.control("ClearCalls")
        status, reply = self.curl("SetRelayOutputState",
                                  "<d:RelayOutputToken>B##1</d:RelayOutputToken>"
                                  "<d:LogicalState>active</d:LogicalState>")
        self.assertIn("<Device:SetRelayOutputStateResponse>", reply)
        status, reply = self.curl("SetRelayOutputSettings",
                                  "<d:RelayOutputToken>B##0</d:RelayOutputToken><d:Properties>"
                                  "<tt:Mode>Monostable</tt:Mode><tt:DelayTime>PT2S</tt:DelayTime>"
                                  "<tt:IdleState>closed</tt:IdleState></d:Properties>")
        self.assertIn("<Device:SetRelayOutputSettingsResponse>", reply)
        self.assertEqual([c["args"][:2] for c in self.provider_calls("TriggerRelay")], [["B", 1]])
        self.assertEqual([c["args"][:2] for c in self.provider_calls("SetRelayParameters")],
                         [["B", 0]])
        # A request without its record.
        status, reply = self.curl("SetRelayOutputSettings")
        self.assertIn("ter:RelayToken", reply)

    def test_z_factory_defaults_end_the_service(self):
        for kind, expected in ((False, "fctrydflt\tSoft"), (True, "fctrydflt")):
            with self.subTest(hard=kind):
                before = len(self.stub_calls())
                self.onvif("setSystemFactoryDefault", kind)
                self.assertEqual(self.host.wait(timeout=30), 0)
                self.assertEqual(self.stub_calls()[before:], [expected])
                DeviceManagementTest.host = self.start_host("again-%s" % kind)


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    ONVIF = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
