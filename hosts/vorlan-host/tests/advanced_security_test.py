"""The ONVIF advanced security service of the web service's host program
behind lighttpd with the login step, with the settings server, the
authentication service and the simulated bus providers: exact envelopes sent
by curl as the administrator (whose group holds the keystore permission) or
as a user whose group does not; the store made by the host on first use.
(The HTTPS assignment itself is tested with the store's own tests, against
netsetd and lighttpd.)
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import subprocess
import sys
import time
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TAS = "http://www.onvif.org/ver10/advancedsecurity/wsdl"
# A user whose group lacks the keystore permission.
USER = ("keystore-user", "User-Pw-5521")

NOT_AUTHORIZED = ("SOAP-ENV:Sender", ["ter:NotAuthorized"], "Sender not authorized")
NO_KEY = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:KeyID"],
          "No key is stored under the requested KeyID.")
KEY_LENGTH = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:KeyLength"],
              "The specified key length is not supported by the device.")
NO_PATH = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:CertificationPathID"],
           "No certification path is stored under the requested certification path ID.")
OLD_PATH = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:OldCertificationPathID"],
            "No certification path under the given certification path ID is associated with "
            "the TLS server.")


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:a="%s"><s:Body>%s</s:Body></s:Envelope>'
            % (base.ENV12, TAS, body))


def fault_of(reply):
    """(code, subcodes, reason) of a fault reply, None for an answer."""
    if ":Fault>" not in reply:
        return None
    values = re.findall(r"<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>", reply)
    reason = re.search(r"<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>", reply)
    return (values[0], values[1:], reason.group(1) if reason else "")


class AdvancedSecurityTest(unittest.TestCase):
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
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), "--services", providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        security = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.system.security",
                                        "/com/vantrel/system/security"),
            "com.vantrel.system.security")
        answer = security.AddUsers(json.dumps(
            {"Users": [{"Name": USER[0], "Password": USER[1], "Group": 8}]}))
        assert int(answer) == 0, "user not added: %d" % int(answer)
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, body, user=None):
        """The reply body through lighttpd, as the administrator by default."""
        name, password = user or ("admin", self.camera.admin_password)
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", "--digest", "-u",
                              "%s:%s" % (name, password),
                              "http://127.0.0.1:%d/onvif/security_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        # With Digest, curl shows the challenge first: the last answer counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        return last.partition("\r\n\r\n")[2]

    def body(self, body, user=None):
        reply = self.post(body, user)
        self.assertIsNone(fault_of(reply), reply)
        return re.search(r"<SOAP-ENV:Body>(.*)</SOAP-ENV:Body>", reply, re.S).group(1)

    def test_capabilities_for_anyone_the_rest_for_the_permission(self):
        self.assertEqual(
            self.body("<a:GetServiceCapabilities/>", USER),
            '<tas:GetServiceCapabilitiesResponse><tas:Capabilities><tas:KeystoreCapabilities '
            'MaximumNumberOfKeys="64" MaximumNumberOfCertificates="16" '
            'MaximumNumberOfCertificationPaths="16" RSAKeyPairGeneration="true" '
            'RSAKeyLengths="1024 2048 3072 4096" PKCS10ExternalCertificationWithRSA="true" '
            'SelfSignedCertificateCreationWithRSA="true" X509Versions="1 3">'
            "<tas:SignatureAlgorithms><tas:algorithm>1.2.840.113549.1.1.2</tas:algorithm>"
            "</tas:SignatureAlgorithms><tas:SignatureAlgorithms><tas:algorithm>"
            "1.2.840.113549.1.1.4</tas:algorithm></tas:SignatureAlgorithms>"
            "<tas:SignatureAlgorithms><tas:algorithm>1.2.840.113549.1.1.5</tas:algorithm>"
            "</tas:SignatureAlgorithms><tas:SignatureAlgorithms><tas:algorithm>"
            "1.2.840.10040.4.3</tas:algorithm></tas:SignatureAlgorithms>"
            '</tas:KeystoreCapabilities><tas:TLSServerCapabilities TLSServerSupported="1.0" '
            'MaximumNumberOfTLSCertificationPaths="1"></tas:TLSServerCapabilities>'
            "</tas:Capabilities></tas:GetServiceCapabilitiesResponse>")
        for body in ("<a:GetAllKeys/>", "<a:CreateRSAKeyPair><a:KeyLength>1024</a:KeyLength>"
                     "</a:CreateRSAKeyPair>", "<a:GetAssignedServerCertificates/>"):
            with self.subTest(body=body):
                self.assertEqual(fault_of(self.post(body, USER)), NOT_AUTHORIZED)
        self.assertNotIn("<tas:KeyAttribute>", self.post("<a:GetAllKeys/>"))

    def test_refusals(self):
        cases = [
            ("<a:GetKeyStatus><a:KeyID>none</a:KeyID></a:GetKeyStatus>", NO_KEY),
            ("<a:DeleteKey/>", NO_KEY),
            ("<a:CreateRSAKeyPair><a:KeyLength>2048 bits</a:KeyLength></a:CreateRSAKeyPair>",
             KEY_LENGTH),
            ("<a:GetCertificationPath><a:CertificationPathID>none</a:CertificationPathID>"
             "</a:GetCertificationPath>", NO_PATH),
            ("<a:RemoveServerCertificateAssignment><a:CertificationPathID>none"
             "</a:CertificationPathID></a:RemoveServerCertificateAssignment>", OLD_PATH),
        ]
        for body, fault in cases:
            with self.subTest(body=body):
                self.assertEqual(fault_of(self.post(body)), fault)

    def test_key_certificate_and_path(self):
        made = self.body("<a:CreateRSAKeyPair><a:KeyLength> 0x400 </a:KeyLength>"
                         "<a:Alias>host key</a:Alias></a:CreateRSAKeyPair>")
        key = re.search(r"<tas:KeyID>([^<]+)</tas:KeyID>", made).group(1)
        self.assertRegex(made, r"<tas:EstimatedCreationTime>PT\d+[SMH]"
                               r"</tas:EstimatedCreationTime>")
        status = "<a:GetKeyStatus><a:KeyID>%s</a:KeyID></a:GetKeyStatus>" % key
        deadline = time.monotonic() + 60
        while "<tas:KeyStatus>ok</tas:KeyStatus>" not in self.body(status):
            self.assertLess(time.monotonic(), deadline, "the key was not generated")
            time.sleep(0.1)
        self.assertIn("<tas:KeyAttribute><tas:KeyID>%s</tas:KeyID><tas:Alias>host key"
                      "</tas:Alias><tas:hasPrivateKey>true</tas:hasPrivateKey><tas:KeyStatus>ok"
                      "</tas:KeyStatus></tas:KeyAttribute>" % key,
                      self.body("<a:GetAllKeys/>"))
        certificate = re.search(r"<tas:CertificateID>([^<]+)</tas:CertificateID>", self.body(
            "<a:CreateSelfSignedCertificate><a:Subject><a:Country>US</a:Country>"
            "<a:CommonName>host</a:CommonName></a:Subject><a:KeyID>%s</a:KeyID>"
            "<a:Alias>web</a:Alias></a:CreateSelfSignedCertificate>" % key)).group(1)
        path = re.search(r"<tas:CertificationPathID>([^<]+)</tas:CertificationPathID>", self.body(
            "<a:CreateCertificationPath><a:CertificateIDs><a:CertificateID>%s</a:CertificateID>"
            "</a:CertificateIDs></a:CreateCertificationPath>" % certificate)).group(1)
        self.assertEqual(
            self.body("<a:GetCertificationPath><a:CertificationPathID>%s</a:CertificationPathID>"
                      "</a:GetCertificationPath>" % path),
            "<tas:GetCertificationPathResponse><tas:CertificationPath><tas:CertificateID>%s"
            "</tas:CertificateID></tas:CertificationPath></tas:GetCertificationPathResponse>"
            % certificate)
        self.assertEqual(
            fault_of(self.post("<a:DeleteKey><a:KeyID>%s</a:KeyID></a:DeleteKey>" % key)),
            ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:ReferenceExists"],
             "A reference exists for the specified key."))
        for body in ("<a:DeleteCertificationPath><a:CertificationPathID>%s"
                     "</a:CertificationPathID></a:DeleteCertificationPath>" % path,
                     "<a:DeleteCertificate><a:CertificateID>%s</a:CertificateID>"
                     "</a:DeleteCertificate>" % certificate,
                     "<a:DeleteKey><a:KeyID>%s</a:KeyID></a:DeleteKey>" % key):
            self.body(body)
        self.assertEqual(self.body("<a:GetAllKeys/>"),
                         "<tas:GetAllKeysResponse></tas:GetAllKeysResponse>")


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
