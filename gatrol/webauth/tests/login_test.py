"""The front web server's login step: lighttpd with gatrol-login.lua in front
of the web service's test host, the authentication service with its
administrator, the settings server and a private system bus. Run inside
scripts/isolate: argv[1] is the folder of the host programs."""
import base64
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
import harness  # noqa: E402
import vorlan_host_test as front  # noqa: E402

USER = "admin"
PASSWORD = "Harness-Admin-Pw1"
SECURITY = "com.vantrel.system.security"


class LoginStepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        host_test = front.VorlanHostTest
        host_test.setUpClass()
        cls.host_test = host_test
        cls.camera = host_test.camera
        cls.url = "http://127.0.0.1:%d/control/Test-1" % host_test.port
        # A permission the administrator holds, as the web service asks for it.
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = dbus.Interface(bus.get_object(SECURITY, "/" + SECURITY.replace(".", "/")),
                               SECURITY)
        token = str(proxy.Authenticate(False, base64.b64encode(USER.encode()).decode(),
                                       base64.b64encode(PASSWORD.encode()).decode()))
        # One that a request without a token lacks.
        held = set(str(p) for p in proxy.GetAllowedPermissions(token))
        held -= set(str(p) for p in proxy.GetAllowedPermissions("NO_TOKEN"))
        cls.permission = sorted(held)[0]
        bus.close()

    @classmethod
    def tearDownClass(cls):
        cls.host_test.tearDownClass()

    def envelope(self, header=""):
        return front.envelope("<t:Permission><text>%s</text></t:Permission>" % self.permission,
                              header)

    def post(self, *args, body=None):
        """Status line of the last answer, its headers and its body."""
        out = subprocess.run(
            ["curl", "-sS", "--max-time", "15", "-D", "-", *args, "-H",
             "Content-Type: application/soap+xml", "--data-binary", body or self.envelope(),
             self.url], capture_output=True, check=True, timeout=30).stdout.decode()
        # curl prints every answer's header block; the last one counts.
        blocks = out.split("\r\n\r\n")
        heads = [b for b in blocks if b.startswith("HTTP/")]
        lines = heads[-1].split("\r\n")
        return lines[0], lines[1:], blocks[-1], [h.split("\r\n")[0] for h in heads]

    def token_of(self, reply):
        start = reply.find("<text>")
        return reply[start + 6:reply.find("</text>", start)] if start >= 0 else None

    def test_digest_login(self):
        status, _, reply, statuses = self.post("--digest", "-u", USER + ":" + PASSWORD)
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized", "HTTP/1.1 200 OK"])
        token = self.token_of(reply)
        self.assertRegex(token, r"^[0-9A-Za-z]{8}$")

        _, _, _, statuses = self.post("--digest", "-u", USER + ":wrong")
        self.assertEqual(statuses, ["HTTP/1.1 401 Unauthorized"] * 2)

    def test_challenge_names_the_service_nonce(self):
        status, headers, _, _ = self.post()
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertRegex(headers[0], r'^WWW-Authenticate: Digest realm="Frelan", '
                                     r'nonce="[0-9a-f]{32}", qop="auth,auth-int"$')

    def test_basic_login(self):
        status, _, reply, _ = self.post("--basic", "-u", USER + ":" + PASSWORD)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertRegex(self.token_of(reply), r"^[0-9A-Za-z]{8}$")
        status, _, _, _ = self.post("--basic", "-u", USER + ":wrong")
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")

    def test_client_token_alone_counts_as_none(self):
        _, _, reply, _ = self.post("--basic", "-u", USER + ":" + PASSWORD)
        stolen = self.token_of(reply)
        status, _, reply, _ = self.post("-H", "GATROL_TOKEN: " + stolen)
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertIn("ter:NotAuthorized", reply)

    def wsse_header(self, nonce):
        from lxml import etree
        from zeep.wsse.username import UsernameToken
        envelope = etree.fromstring(
            '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
            "<s:Header/><s:Body/></s:Envelope>")
        token = UsernameToken(USER, PASSWORD, use_digest=True, nonce=nonce)
        token.apply(envelope, {})
        security = envelope.find("{http://www.w3.org/2003/05/soap-envelope}Header")[0]
        return etree.tostring(security).decode()

    def test_wsse_login_and_replay(self):
        header = self.wsse_header(os.urandom(16).hex())
        body = self.envelope(header)
        status, _, reply, _ = self.post(body=body)
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertRegex(self.token_of(reply), r"^[0-9A-Za-z]{8}$")
        # The same nonce again: no token, and no challenge for a WS-Security request.
        status, headers, reply, _ = self.post(body=body)
        self.assertEqual(status, "HTTP/1.1 400 Bad Request")
        self.assertFalse([h for h in headers if h.startswith("WWW-Authenticate")])
        self.assertIn("Sender not authorized", reply)

    def test_no_credentials_in_the_log(self):
        self.post("--basic", "-u", USER + ":" + PASSWORD)
        with open(os.path.join(self.camera.dir, "lighttpd-error.log")) as f:
            log = f.read()
        self.assertNotIn(PASSWORD, log)
        self.assertNotIn("lua", log.lower(), log)

    def test_z_absent_authentication_service_means_no_token(self):
        # Last: ends the authentication service.
        for proc in list(self.camera.services[1:]):
            self.camera.end(proc)
        for args in (["--basic", "-u", USER + ":" + PASSWORD], ["-H", "Authorization: Digest x"],
                     ["-H", "Authorization: Basic !!!"], []):
            status, headers, reply, _ = self.post(*args)
            self.assertEqual(status, "HTTP/1.1 401 Unauthorized", args)
            # Control paths fail closed at the front when no rule can be asked.
            self.assertIn('WWW-Authenticate: Basic realm="Frelan"', headers)
            self.assertNotIn("<text>", reply)
        self.assertIsNone(self.host_test.lighttpd.poll())


if __name__ == "__main__":
    front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
