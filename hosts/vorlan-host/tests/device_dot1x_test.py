"""The device service's IEEE 802.1X operations in the web service's host
program behind lighttpd with the login step: exact envelopes sent by curl as
the administrator, the certificate store made by the host on first use, and
the settings group "Networking/eth0/dot1x" read back from the settings server
after each request. (Configurations over stored certificates are tested with
the store's own tests, which put openssl's certificates into it.)
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

DEVICE = "http://www.onvif.org/ver10/device/wsdl"
SCHEMA = "http://www.onvif.org/ver10/schema"
VENDOR = "http://www.vantrel.com/api/Vantrel/1"
PASSWORD = "Dot1X-Secret-42"
GROUP = "Networking/eth0/dot1x"


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:d="%s" xmlns:t="%s" xmlns:v="%s"><s:Body>%s'
            "</s:Body></s:Envelope>" % (base.ENV12, DEVICE, SCHEMA, VENDOR, body))


def configuration(operation, token, method, inner=""):
    return ("<d:%s><d:Dot1XConfiguration><t:Dot1XConfigurationToken>%s"
            "</t:Dot1XConfigurationToken><t:Identity>cam</t:Identity><t:EAPMethod>%d"
            "</t:EAPMethod>%s</d:Dot1XConfiguration></d:%s>"
            % (operation, token, method, inner, operation))


def settings_group(group):
    """The keys of one settings group, from the settings server."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"get delimited\n%s\n.\nquit\n" % group.encode())
    data = b""
    while not data.endswith(b"\n.\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    keys = {}
    for line in data.decode().splitlines():
        key, sep, value = line.partition("=")
        if sep and not line.startswith("["):
            keys[key.strip()] = value.strip()
    return keys


class DeviceDot1XTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        os.makedirs(os.path.join(d, "certs"))
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 8\nlog.stdout = true\n"
                    "[Networking/Certificates]\nCertsDirectory = %s/certs\n" % (d, d))
        cls.camera.start_services()
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, body, admin=True):
        """Status line and reply body through lighttpd."""
        args = ["--digest", "-u", "admin:" + self.camera.admin_password] if admin else []
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args,
                              "http://127.0.0.1:%d/onvif/device_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        # With Digest, curl shows the challenge first: the last answer counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def answer(self, body):
        status, reply = self.post(body)
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertNotIn(PASSWORD, reply)
        return re.search(r"<SOAP-ENV:Body>(.*)</SOAP-ENV:Body>", reply, re.S).group(1)

    def refused(self, body, *texts):
        status, reply = self.post(body)
        self.assertIn(status, ("HTTP/1.1 400 Bad Request", "HTTP/1.1 500 Internal Server Error"),
                      reply)
        for text in texts:
            self.assertIn(text, reply)

    def test_configuration_kept_changed_and_deleted(self):
        self.assertEqual(self.answer("<d:GetDot1XConfigurations/>"),
                         "<Device:GetDot1XConfigurationsResponse>"
                         "</Device:GetDot1XConfigurationsResponse>")
        md5 = configuration("CreateDot1XConfiguration", "wired", 4,
                            "<t:EAPMethodConfiguration><t:Password>%s</t:Password>"
                            "</t:EAPMethodConfiguration>" % PASSWORD)
        self.assertEqual(self.answer(md5), "<Device:CreateDot1XConfigurationResponse>"
                                           "</Device:CreateDot1XConfigurationResponse>")
        stored = settings_group(GROUP)
        self.assertEqual((stored["Token"], stored["Protocol"], stored["Username"],
                          stored["Password"]), ("wired", "EAP-MD5", "cam", PASSWORD))
        self.assertRegex(settings_group(GROUP + "/changed")["when"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.refused(configuration("CreateDot1XConfiguration", "other", 4), "ter:MaxDot1X")

        peap = configuration(
            "SetDot1XConfiguration", "wired", 25,
            "<t:AnonymousID>outer</t:AnonymousID><t:EAPMethodConfiguration><t:Extension>"
            "<v:InnerAuthentication>MSCHAPV2</v:InnerAuthentication></t:Extension>"
            "</t:EAPMethodConfiguration>")
        self.answer(peap)
        stored = settings_group(GROUP)
        self.assertEqual((stored["Protocol"], stored["InnerAuth"], stored["AnonymousId"],
                          stored.get("Password", "")), ("EAP-PEAP", "MSCHAPV2", "outer", ""))
        self.assertEqual(
            self.answer("<d:GetDot1XConfiguration><d:Dot1XConfigurationToken>wired"
                        "</d:Dot1XConfigurationToken></d:GetDot1XConfiguration>"),
            "<Device:GetDot1XConfigurationResponse><Device:Dot1XConfiguration>"
            "<tt:Dot1XConfigurationToken>wired</tt:Dot1XConfigurationToken>"
            "<tt:Identity>cam</tt:Identity><tt:AnonymousID>outer</tt:AnonymousID>"
            "<tt:EAPMethod>25</tt:EAPMethod><tt:EAPMethodConfiguration><tt:Extension>"
            '<vxapi:InnerAuthentication xmlns:vxapi="%s">MSCHAPV2</vxapi:InnerAuthentication>'
            "</tt:Extension></tt:EAPMethodConfiguration></Device:Dot1XConfiguration>"
            "</Device:GetDot1XConfigurationResponse>" % VENDOR)

        self.refused("<d:DeleteDot1XConfiguration><d:Dot1XConfigurationToken>wired"
                     "</d:Dot1XConfigurationToken><d:Dot1XConfigurationToken>wired"
                     "</d:Dot1XConfigurationToken></d:DeleteDot1XConfiguration>",
                     "ter:ReferenceToken", "Invalid Dot1XConfigurationToken error")
        self.assertEqual(settings_group(GROUP)["Token"], "wired")
        self.answer("<d:DeleteDot1XConfiguration><d:Dot1XConfigurationToken>wired"
                    "</d:Dot1XConfigurationToken></d:DeleteDot1XConfiguration>")
        self.assertEqual(settings_group(GROUP), {})

    def test_refusals(self):
        cases = [
            (configuration("CreateDot1XConfiguration", "t", 6), "ter:EAPMethodNotSupported"),
            (configuration("CreateDot1XConfiguration", "t", 13,
                           "<t:EAPMethodConfiguration><t:TLSConfiguration><t:CertificateID>none"
                           "</t:CertificateID></t:TLSConfiguration></t:EAPMethodConfiguration>"),
             "Invalid Certificate ID error."),
            (configuration("SetDot1XConfiguration", "nobody", 43), "ter:ReferenceToken"),
            ("<d:CreateDot1XConfiguration/>", "Missing Dot1XConfiguration"),
        ]
        for body, text in cases:
            with self.subTest(body=body):
                self.refused(body, text)
        self.assertEqual(settings_group(GROUP).get("Token", ""), "")

    def test_anonymous_change_is_challenged(self):
        status, _ = self.post(configuration("CreateDot1XConfiguration", "x", 43), admin=False)
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertEqual(settings_group(GROUP).get("Token", ""), "")

    def test_z_no_password_in_the_log(self):
        with open(self.log) as f:
            self.assertNotIn(PASSWORD, f.read())


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
