"""The front web server's administrator rule for the VMS control services:
lighttpd with gatrol-login.lua in front of the web service's test host, the
authentication service with the shipped rules, an administrator and a viewer.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
import harness  # noqa: E402
import vorlan_host_test as front  # noqa: E402

ADMIN, ADMIN_PASSWORD = "admin", "Harness-Admin-Pw1"
VIEWER, VIEWER_PASSWORD = "watcher", "Watcher-Pw-42"
SECURITY = "com.vantrel.system.security"
ECHO = front.envelope("<t:Echo><text>control</text></t:Echo>")
SNMP = "urn:schemas-vantrel-com:service:SnmpConfiguration:1"
MD = "urn:schemas-vantrel-com:service:MotionDetection:1"
METADATA = "urn:schemas-vantrel-com:service:MetaData:1"
DIGEST_CHALLENGE = (r'^WWW-Authenticate: Digest realm="Frelan", nonce="[0-9a-f]{32}", '
                    r'qop="auth,auth-int"$')


class ControlRuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        host_test = front.VorlanHostTest
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults", "gatrol.ini")) as f:
            # With the motion-detection grid that the web service loads at
            # start (its test host has no stream configuration to size it).
            host_test.gatrol_defaults = (f.read() + "\n[Video/MotionDetection/RegionMap]\n"
                                         "Height = 2\nWidth = 4\n")
        host_test.setUpClass()
        cls.host_test = host_test
        cls.camera = host_test.camera
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = dbus.Interface(bus.get_object(SECURITY, "/" + SECURITY.replace(".", "/")),
                               SECURITY)
        answer = proxy.AddUsers(json.dumps({"Users": [
            {"Name": VIEWER, "Password": VIEWER_PASSWORD, "Group": 4}]}))
        bus.close()
        assert int(answer) == 0, answer

    @classmethod
    def tearDownClass(cls):
        cls.host_test.tearDownClass()

    def post(self, path, *args, body=ECHO):
        """Every answer's status line, the last answer's headers and body."""
        out = subprocess.run(
            ["curl", "-sS", "--max-time", "15", "-D", "-", *args, "-H",
             "Content-Type: application/soap+xml", "--data-binary", body,
             "http://127.0.0.1:%d%s" % (self.host_test.port, path)],
            capture_output=True, check=True, timeout=30).stdout.decode()
        blocks = out.split("\r\n\r\n")
        heads = [b for b in blocks if b.startswith("HTTP/")]
        return [h.split("\r\n")[0] for h in heads], heads[-1].split("\r\n")[1:], blocks[-1]

    def test_only_administrators_reach_control_services(self):
        statuses, headers, body = self.post("/control/Test-1")
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"])
        challenges = [h for h in headers if h.startswith("WWW-Authenticate")]
        self.assertEqual(len(challenges), 1, headers)
        self.assertRegex(challenges[0], DIGEST_CHALLENGE)
        self.assertNotIn("gSOAP", "\n".join(headers))  # the front answered
        self.assertNotIn("EchoResponse", body)

        statuses, _, body = self.post("/control/Test-1", "--digest", "-u",
                                      ADMIN + ":" + ADMIN_PASSWORD)
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized", "HTTP/1.1 200 OK"])
        self.assertIn("<Test:EchoResponse><text>control</text></Test:EchoResponse>", body)
        statuses, _, body = self.post("/control/Test-1", "--basic", "-u",
                                      ADMIN + ":" + ADMIN_PASSWORD)
        self.assertEqual(statuses, ["HTTP/1.1 200 OK"])

        for args in (["--digest", "-u", VIEWER + ":" + VIEWER_PASSWORD],
                     ["--basic", "-u", VIEWER + ":" + VIEWER_PASSWORD]):
            statuses, headers, body = self.post("/control/Test-1", *args)
            self.assertEqual(statuses[-1], "HTTP/1.1 403 Forbidden", args)
            self.assertNotIn("EchoResponse", body)
            self.assertFalse([h for h in headers if h.startswith("WWW-Authenticate")])

        # Wrong credentials are no login: challenged again.
        statuses, _, _ = self.post("/control/Test-1", "--basic", "-u", ADMIN + ":wrong")
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"])
        # A client's own token header counts for nothing.
        statuses, _, _ = self.post("/control/Test-1", "-H", "GATROL_TOKEN: ABCDEFGH")
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"])

    @staticmethod
    def snmp(operation, body=""):
        return ('<s:Envelope xmlns:s="%s" xmlns:sc="%s"><s:Body><sc:%s>%s</sc:%s></s:Body>'
                "</s:Envelope>" % (front.ENV12, SNMP, operation, body, operation))

    @staticmethod
    def stored(pattern):
        """The settings server's groups of the pattern, as INI text."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect("/tmp/sockets/tavik-settings-server")
        s.sendall(b"get delimited\n%s\n.\nquit\n" % pattern.encode())
        data = b""
        while not data.endswith(b"\n.\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        return data.decode()

    def test_snmp_configuration_for_administrators_only(self):
        admin = ["--digest", "-u", ADMIN + ":" + ADMIN_PASSWORD]
        path = "/control/SnmpConfiguration-1"
        user = ("<auth><username>vms</username><authentication><value>Auth-Secret-1</value>"
                "<type>sha</type></authentication><privacy><value>Priv-Secret-2</value>"
                "<type>AES</type></privacy></auth>")
        statuses, _, body = self.post(path, body=self.snmp("SetV3User", user))
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"])
        self.assertNotIn("Networking/Snmp/V3/UserV3#", self.stored("Networking/Snmp*"))

        cases = [
            ("SetV2Configuration", "<configuration><enabled>true</enabled><readCommunityString>"
             "ro-front</readCommunityString><writeCommunityString>rw-front"
             "</writeCommunityString></configuration>", "HTTP/1.1 200 OK",
             "<SnmpConfiguration:SetV2ConfigurationResponse></SnmpConfiguration:"
             "SetV2ConfigurationResponse>"),
            ("GetV2Configuration", "", "HTTP/1.1 200 OK",
             "<configuration><enabled>true</enabled><readCommunityString>ro-front"
             "</readCommunityString><writeCommunityString>rw-front</writeCommunityString>"
             "</configuration>"),
            ("SetV2Configuration", "", "HTTP/1.1 400 Bad Request", "Missing: configuration"),
            ("SetV3User", user, "HTTP/1.1 200 OK", "<guid>{"),
        ]
        for operation, request, status, text in cases:
            statuses, _, body = self.post(path, *admin, body=self.snmp(operation, request))
            self.assertEqual(statuses[-1], status, (operation, body))
            self.assertIn(text, body, operation)
        self.assertIn("[Networking/Snmp/V2c]\nEnabled = true\nReadCommunityString = ro-front\n"
                      "WriteCommunityString = rw-front\n", self.stored("Networking/Snmp/V2c"))
        guid = re.search(r"<guid>([^<]+)</guid>", body).group(1)
        users = self.stored("Networking/Snmp/V3/UserV3#*")
        self.assertIn("[Networking/Snmp/V3/UserV3#%s]" % guid, users)
        self.assertIn("AuthenticationPassword = Auth-Secret-1", users)

        # Read back without passwords; then removed.
        _, _, body = self.post(path, *admin,
                               body=self.snmp("GetV3User", "<guid>%s</guid>" % guid.upper()))
        self.assertIn("<auth><username>vms</username><authentication><type>SHA</type>"
                      "</authentication><privacy><type>AES</type></privacy></auth>", body)
        self.assertNotIn("Secret", body)
        statuses, _, _ = self.post(path, *admin,
                                   body=self.snmp("RemoveV3User", "<guid>%s</guid>" % guid))
        self.assertEqual(statuses[-1], "HTTP/1.1 200 OK")
        self.assertNotIn(guid, self.stored("Networking/Snmp/V3/UserV3#*"))

    @staticmethod
    def control(namespace, operation, body=""):
        return ('<s:Envelope xmlns:s="%s" xmlns:c="%s"><s:Body><c:%s>%s</c:%s></s:Body>'
                "</s:Envelope>" % (front.ENV12, namespace, operation, body, operation))

    def test_motion_detection_regions_and_metadata_text(self):
        admin = ["--digest", "-u", ADMIN + ":" + ADMIN_PASSWORD]
        path = "/control/MotionDetection-1"
        region = ("<regionList><region><name>Region2</name>"
                  '<coordinate position="upperLeft"><row>0</row><column>0</column></coordinate>'
                  '<coordinate position="lowerRight"><row>2</row><column>4</column></coordinate>'
                  "<sensitivity>70</sensitivity><threshold>2</threshold><mask>Zg==</mask>"
                  "<alarmEnabled>1</alarmEnabled></region></regionList><asyncId>8</asyncId>")
        statuses, _, body = self.post(path, body=self.control(MD, "SetMDRegions", region))
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"])
        statuses, _, body = self.post(path, *admin, body=self.control(MD, "SetMDRegions", region))
        self.assertEqual(statuses[-1], "HTTP/1.1 200 OK", body)
        self.assertIn("<MotionDetection:SetMDRegionsResponse><asyncId>8</asyncId>", body)
        # The web service's settings changes do not wait for the server.
        self.assertTrue(harness.wait_until(
            lambda: "Map = 02200220\n" in self.stored("Video/MotionDetection*")))
        statuses, _, body = self.post(path, *admin, body=self.control(MD, "GetMDRegions"))
        self.assertEqual(statuses[-1], "HTTP/1.1 200 OK", body)
        self.assertIn(
            "<regionList><region><name>Region2</name>"
            '<coordinate position="upperLeft"><row>0</row><column>0</column></coordinate>'
            '<coordinate position="lowerRight"><row>2</row><column>4</column></coordinate>'
            "<sensitivity>70</sensitivity><threshold>2</threshold><mask>Zg==</mask>"
            "<alarmEnabled>1</alarmEnabled></region></regionList>", body)

        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        control = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        calls = control.get_dbus_method("GetCalls", "com.vantrel.simulation.Control")

        def texts():
            return [(c["member"], c["args"]) for c in json.loads(str(calls()))
                    if c["interface"] == "com.vantrel.video.metaData"]

        before = len(texts())
        statuses, _, body = self.post(
            "/control/MetaData-1", *admin,
            body=self.control(METADATA, "SetText",
                              "<X>3</X><Y>4</Y><TIME>10</TIME><TEXT>Lobby</TEXT>"))
        self.assertEqual(statuses[-1], "HTTP/1.1 200 OK", body)
        self.assertIn("<MetaData:SetTextResponse>", body)
        self.assertTrue(harness.wait_until(lambda: len(texts()) > before), texts())
        self.assertEqual(texts()[before], ("SetText", [3, 4, 10, "Lobby"]))
        bus.close()

    def test_onvif_requests_still_reach_the_web_service(self):
        # The test service lives under /control/: its namespace elsewhere is
        # the web service's own fault, proof that the request got there.
        statuses, headers, body = self.post("/onvif/device_service")
        self.assertNotIn(statuses[-1], ("HTTP/1.1 401 Unauthorized", "HTTP/1.1 403 Forbidden"))
        self.assertIn("Server: gSOAP/2.8", headers)
        self.assertIn("SOAP-ENV:Fault", body)

    def test_z_closed_without_the_authentication_service(self):
        # Last: ends the authentication service.
        for proc in list(self.camera.services[1:]):
            self.camera.end(proc)
        # A path that no earlier request checked: the front's client keeps
        # answers while they are used, so nothing cached decides here.
        path = "/control/Test-2"
        for args in ([], ["--basic", "-u", "ghost:Ghost-Pw-1"], ["-H", "Authorization: Digest x"]):
            statuses, headers, body = self.post(path, *args)
            self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"], args)
            self.assertIn('WWW-Authenticate: Basic realm="Frelan"', headers)
            self.assertNotIn("EchoResponse", body)
        # The administrator's login may still come from that cache; the path
        # is refused all the same.
        statuses, _, body = self.post(path, "--basic", "-u", ADMIN + ":" + ADMIN_PASSWORD)
        self.assertIn(statuses[-1], ("HTTP/1.1 401 Unauthorized", "HTTP/1.1 403 Forbidden"))
        self.assertNotIn("EchoResponse", body)
        self.assertIsNone(self.host_test.lighttpd.poll())


if __name__ == "__main__":
    front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
