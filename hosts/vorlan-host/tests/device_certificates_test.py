"""The device service's certificate operations in the web service's host
program: exact envelopes sent by curl as the administrator through lighttpd
with the login step (gatrold, the settings server, the simulated networking
service of bus-providers), with openssl making the uploaded certificates and
reading back what the camera makes; and the permission checks straight on the
service's socket, with bus-providers' security service granting per token.
(HTTPS through the real network daemon and lighttpd is run by the run-camera
test.)
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import base64
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

DEVICE = "http://www.onvif.org/ver10/device/wsdl"
SCHEMA = "http://www.onvif.org/ver10/schema"
TAS = "http://www.onvif.org/ver10/advancedsecurity/wsdl"
HOST_NAME = "cam-171"
EITHER = "{669136e6-db83-47f3-ba13-92553225a528}"
KEYSTORE = "{6138ed72-3613-458a-b1a8-79cba62ae49c}"
KEY_PASSWORD = "Key-Pass-171"

NOT_AUTHORIZED = ("SOAP-ENV:Sender", ["ter:NotAuthorized"], "Sender not authorized")
UNKNOWN_REFERENCE = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:CertificateID"],
                     "Unknown certificate reference")
ID_TAKEN = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:CertificateID"],
            "CertificateID already exists or is not of type xsd:ID.")
FORMAT = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:CertificateFormat"],
          "Bad certificate format or the format is not supported by the NVT.")
NOT_MATCHING = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:KeysNotMatching"],
                "The public and private keys do not match.")
CLIENT_AUTH = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:ClientAuth"],
               "Trying to enable client authentication, but client authentication is not "
               "configured.")
INVALID_DATE = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:InvalidDateTime"],
                "An invalid date or time was specified.")
UNKNOWN_ERROR = ("SOAP-ENV:Receiver", [], "Unknown exception")


def text_fault(text):
    return ("SOAP-ENV:Sender", ["ter:InvalidArgVal"], text)


def envelope(body, namespace=DEVICE):
    return ('<s:Envelope xmlns:s="%s" xmlns:d="%s" xmlns:t="%s"><s:Body>%s</s:Body>'
            "</s:Envelope>" % (base.ENV12, namespace, SCHEMA, body))


def fault_of(reply):
    """(code, subcodes, reason) of a fault reply, None for an answer."""
    if ":Fault>" not in reply:
        return None
    values = re.findall(r"<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>", reply)
    reason = re.search(r"<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>", reply)
    return (values[0], values[1:], reason.group(1) if reason else "")


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True,
                          timeout=60).stdout


def printed(der, field):
    """openssl's text of one field of a certificate, names as "C=US, CN=cam"."""
    out = openssl("x509", "-inform", "DER", "-noout", "-" + field, "-nameopt",
                  "sep_comma_plus_space", data=der).decode()
    return out.strip().partition("=")[2]


def der_hex(number):
    """A serial number as its DER content in hexadecimal: a leading zero byte
    keeps a number whose first digit is above 7 positive."""
    return number if number[:1] in tuple("01234567") else "00" + number


def b64(data):
    return base64.b64encode(data).decode()


def certificate_xml(element, cert_id, der):
    id_xml = "" if cert_id is None else "<t:CertificateID>%s</t:CertificateID>" % cert_id
    data = "" if der is None else "<t:Certificate><t:Data>%s</t:Data></t:Certificate>" % b64(der)
    return "<d:%s>%s%s</d:%s>" % (element, id_xml, data, element)


def with_key_xml(cert_id, der, key, extension=""):
    return ("<d:CertificateWithPrivateKey><t:CertificateID>%s</t:CertificateID><t:Certificate>"
            "<t:Data>%s</t:Data></t:Certificate><t:PrivateKey><t:Data>%s</t:Data></t:PrivateKey>"
            "%s</d:CertificateWithPrivateKey>" % (cert_id, b64(der), b64(key), extension))


class Pki:
    """Certificates and keys made by openssl in a folder of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="device-certs-")

    def path(self, name):
        return os.path.join(self.dir, name)

    def make(self, name, extensions):
        """A self-signed 1024-bit certificate: (DER certificate, DER key)."""
        openssl("req", "-x509", "-newkey", "rsa:1024", "-nodes", "-subj", "/CN=" + name,
                "-days", "30", "-keyout", self.path(name + ".key"), "-out",
                self.path(name + ".pem"), *sum((["-addext", e] for e in extensions), []))
        der = openssl("x509", "-in", self.path(name + ".pem"), "-outform", "DER")
        key = openssl("pkey", "-in", self.path(name + ".key"), "-outform", "DER")
        return der, key

    def encrypted_key(self, name, password):
        return openssl("pkcs8", "-topk8", "-in", self.path(name + ".key"), "-outform", "DER",
                       "-v2", "aes-128-cbc", "-passout", "pass:" + password)


class DeviceCertificatesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        try:
            cls.start_camera()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def start_camera(cls):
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
            json.dump({"settings": {"[Hostname]Name": HOST_NAME,
                                    "[Webserver/HTTPS]Enabled": False}}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), "--services", providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.control = dbus.Interface(
            dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"]).get_object(
                "com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)
        cls.pki = Pki()
        cls.ca = cls.pki.make("authority", ["basicConstraints=critical,CA:TRUE"])
        cls.leaf = cls.pki.make("leaf", ["basicConstraints=CA:FALSE",
                                         "keyUsage=critical,digitalSignature,keyEncipherment",
                                         "extendedKeyUsage=serverAuth"])
        # openssl's configuration would make a CA of it otherwise.
        cls.plain = cls.pki.make("plain", ["basicConstraints=CA:FALSE"])

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()
        subprocess.run(["rm", "-rf", cls.pki.dir])

    def post(self, body, service="device_service", namespace=DEVICE):
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "60", "--digest", "-u",
                              "admin:" + self.camera.admin_password,
                              "http://127.0.0.1:%d/onvif/%s" % (self.port, service),
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body, namespace)],
                             capture_output=True, check=True, timeout=90).stdout.decode()
        # With Digest, curl shows the challenge first: the last answer counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        return last.partition("\r\n\r\n")[2]

    def body(self, body):
        reply = self.post(body)
        self.assertIsNone(fault_of(reply), reply)
        return re.search(r"<SOAP-ENV:Body>(.*)</SOAP-ENV:Body>", reply, re.S).group(1)

    def keys(self):
        reply = self.post("<d:GetAllKeys/>", "security_service", TAS)
        return re.findall(r"<tas:KeyID>([^<]+)</tas:KeyID>", reply)

    def ids(self, operation="GetCertificates"):
        return re.findall(r"<tt:CertificateID>([^<]+)</tt:CertificateID>",
                          self.body("<d:%s/>" % operation))

    def create(self, inner=""):
        reply = self.body("<d:CreateCertificate>%s</d:CreateCertificate>" % inner)
        cert_id = re.search(r"<tt:CertificateID>([^<]+)</tt:CertificateID>", reply).group(1)
        der = base64.b64decode(re.search(r"<tt:Data>([^<]+)</tt:Data>", reply).group(1))
        return cert_id, der

    def delete(self, *ids):
        self.body("<d:DeleteCertificates>%s</d:DeleteCertificates>"
                  % "".join("<d:CertificateID>%s</d:CertificateID>" % i for i in ids))

    def test_a_client_certificate_mode_is_the_https_switch(self):
        self.assertIn("<Device:Enabled>false</Device:Enabled>",
                      self.body("<d:GetClientCertificateMode/>"))
        mode = "<d:SetClientCertificateMode><d:Enabled>%s</d:Enabled></d:SetClientCertificateMode>"
        self.control.ClearCalls()
        # Nothing usable for HTTPS yet.
        self.assertEqual(fault_of(self.post(mode % "true")), CLIENT_AUTH)
        cert_id, _ = self.create("<d:CertificateID>web</d:CertificateID>")
        self.body("<d:SetCertificatesStatus><d:CertificateStatus><t:CertificateID>web"
                  "</t:CertificateID><t:Status>true</t:Status></d:CertificateStatus>"
                  "</d:SetCertificatesStatus>")
        self.assertEqual(self.body("<d:GetCertificatesStatus/>"),
                         "<Device:GetCertificatesStatusResponse><Device:CertificateStatus>"
                         "<tt:CertificateID>web</tt:CertificateID><tt:Status>true</tt:Status>"
                         "</Device:CertificateStatus></Device:GetCertificatesStatusResponse>")
        self.body(mode % "true")
        sets = [json.loads(c["args"][0]) for c in json.loads(str(self.control.TakeCalls()))
                if c["member"] == "Set"]
        self.assertEqual([s.get("[Webserver/HTTPS]Enabled") for s in sets], [True])
        self.assertTrue(sets[0]["[Webserver/HTTPS]Certificate"].endswith(".pem"))
        # The path is in use now: the certificate stays.
        self.assertEqual(fault_of(self.post("<d:DeleteCertificates><d:CertificateID>web"
                                            "</d:CertificateID></d:DeleteCertificates>")),
                         ("SOAP-ENV:Sender", ["ter:OperationProhibited"], '"web" is in use'))
        # The simulated daemon now reports HTTPS on: true changes nothing.
        self.control.SetSetting("[Webserver/HTTPS]Enabled", "true")
        self.assertIn("<Device:Enabled>true</Device:Enabled>",
                      self.body("<d:GetClientCertificateMode/>"))
        self.body(mode % "true")
        self.assertEqual([c for c in json.loads(str(self.control.TakeCalls()))
                          if c["member"] == "Set"], [])
        self.body(mode % "false")
        sets = [json.loads(c["args"][0]) for c in json.loads(str(self.control.TakeCalls()))
                if c["member"] == "Set"]
        self.assertEqual([s.get("[Webserver/HTTPS]Enabled") for s in sets], [False])
        self.control.SetSetting("[Webserver/HTTPS]Enabled", "false")
        # No longer in use: deleted together with its path and key.
        before = len(self.keys())
        self.delete("web")
        self.assertEqual(self.ids(), [])
        self.assertEqual(len(self.keys()), before - 1)
        self.assertNotIn("<tas:CertificationPathID>", self.post(
            "<d:GetAllCertificationPaths/>", "security_service", TAS))
        # A networking service that fails reads as HTTPS off.
        self.control.FailMethod("Get", "org.freedesktop.DBus.Error.Failed")
        try:
            self.assertIn("<Device:Enabled>false</Device:Enabled>",
                          self.body("<d:GetClientCertificateMode/>"))
        finally:
            self.control.FailMethod("Get", "")
        with open(self.log) as f:
            self.assertIn("HttpsEnabled can't get HTTPS flag: assuming disabled", f.read())

    def test_created_certificate_is_read_by_openssl(self):
        cert_id, der = self.create()
        self.addCleanup(self.delete, cert_id)
        self.assertRegex(cert_id, r"^\S+$")
        text = openssl("x509", "-inform", "DER", "-noout", "-text", "-nameopt", "RFC2253",
                       data=der).decode()
        self.assertIn("Public-Key: (1024 bit)", text)
        self.assertIn("Version: 1 (0x0)", text)
        self.assertRegex(text, r"Subject: .*CN=%s" % HOST_NAME)
        dates = openssl("x509", "-inform", "DER", "-noout", "-startdate", "-enddate",
                        data=der).decode()
        start, end = (datetime.datetime.strptime(v, "%b %d %H:%M:%S %Y %Z") for v in
                      re.findall(r"=(.*)", dates))
        self.assertEqual(end - start, datetime.timedelta(days=365))
        self.assertLess(abs(datetime.datetime.utcnow() - start), datetime.timedelta(minutes=5))

        # The details equal openssl's printout of the same certificate.
        self.assertEqual(
            self.body("<d:GetCertificateInformation><d:CertificateID>%s</d:CertificateID>"
                      "</d:GetCertificateInformation>" % cert_id),
            "<Device:GetCertificateInformationResponse><Device:CertificateInformation>"
            "<tt:CertificateID>%s</tt:CertificateID><tt:IssuerDN>%s</tt:IssuerDN>"
            "<tt:SubjectDN>%s</tt:SubjectDN><tt:KeyLength>1024</tt:KeyLength>"
            "<tt:Version>01</tt:Version><tt:SerialNum>%s</tt:SerialNum>"
            "<tt:SignatureAlgorithm>%s</tt:SignatureAlgorithm><tt:Validity><tt:From>%sZ"
            "</tt:From><tt:Until>%sZ</tt:Until></tt:Validity></Device:CertificateInformation>"
            "</Device:GetCertificateInformationResponse>"
            % (cert_id, printed(der, "issuer"), printed(der, "subject"),
               der_hex(printed(der, "serial")),
               re.search(r"Signature Algorithm: (\S+)", text).group(1), start.isoformat(),
               end.isoformat()))

        reply = self.body("<d:GetPkcs10Request><d:CertificateID>%s</d:CertificateID><d:Subject>"
                          "C=US, CN=request, O=Org</d:Subject></d:GetPkcs10Request>" % cert_id)
        request = base64.b64decode(re.search(r"<tt:Data>([^<]+)</tt:Data>", reply).group(1))
        out = subprocess.run(["openssl", "req", "-inform", "DER", "-verify", "-noout",
                              "-subject", "-nameopt", "RFC2253"], input=request,
                             capture_output=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"verify OK", out.stdout + out.stderr)
        self.assertIn(b"CN=request", out.stdout)

    def test_create_refusals_and_their_keys(self):
        cert_id, _ = self.create("<d:CertificateID>taken</d:CertificateID>")
        cases = [  # body, fault, keys added
            ("<d:ValidNotBefore>not a date</d:ValidNotBefore>", INVALID_DATE, 0),
            ("<d:ValidNotAfter>2026-13-40T00:00:00Z</d:ValidNotAfter>", INVALID_DATE, 0),
            ("<d:CertificateID>taken</d:CertificateID>", ID_TAKEN, 0),
            ("<d:Subject>no equals sign</d:Subject>", text_fault("Invalid Subject"), 1),
        ]
        for inner, fault, added in cases:
            with self.subTest(inner=inner):
                before = len(self.keys())
                self.assertEqual(fault_of(self.post(
                    "<d:CreateCertificate>%s</d:CreateCertificate>" % inner)), fault)
                self.assertEqual(len(self.keys()), before + added)
        self.assertEqual(self.ids(), ["taken"])
        self.delete(cert_id)

    def test_loads_are_all_or_none(self):
        ca_der, _ = self.ca
        leaf_der, leaf_key = self.leaf
        plain_der, _ = self.plain
        cases = [  # operation, items, fault
            ("LoadCACertificates", certificate_xml("CACertificate", "x", leaf_der), FORMAT),
            ("LoadCertificates", certificate_xml("NVTCertificate", "x", ca_der), FORMAT),
            ("LoadCertificates", certificate_xml("NVTCertificate", "a", plain_der)
             + certificate_xml("NVTCertificate", "b", None),
             text_fault("Missing Certificate Data")),
            ("LoadCertificates", certificate_xml("NVTCertificate", "", plain_der)
             + certificate_xml("NVTCertificate", "", leaf_der), text_fault("Duplicate ID")),
            ("LoadCertificates", certificate_xml("NVTCertificate", None, plain_der),
             text_fault("Missing CertificateID")),
            ("LoadCertificateWithPrivateKey",
             "<d:CertificateWithPrivateKey><t:CertificateID>k</t:CertificateID><t:Certificate>"
             "<t:Data>%s</t:Data></t:Certificate></d:CertificateWithPrivateKey>" % b64(leaf_der),
             text_fault("Missing PrivateKey Data")),
            ("LoadCertificateWithPrivateKey",
             with_key_xml("k", leaf_der, self.pki.encrypted_key("leaf", KEY_PASSWORD),
                          "<Password>wrong</Password>"), NOT_MATCHING),
            ("LoadCertificateWithPrivateKey",
             with_key_xml("k", leaf_der, self.pki.encrypted_key("leaf", KEY_PASSWORD)),
             NOT_MATCHING),
            # Only a first element named Password without namespace holds it.
            ("LoadCertificateWithPrivateKey",
             with_key_xml("k", leaf_der, self.pki.encrypted_key("leaf", KEY_PASSWORD),
                          '<x:Password xmlns:x="urn:x">%s</x:Password>' % KEY_PASSWORD),
             NOT_MATCHING),
            ("LoadCertificateWithPrivateKey",
             with_key_xml("k", leaf_der, self.pki.encrypted_key("leaf", KEY_PASSWORD),
                          "<Other/><Password>%s</Password>" % KEY_PASSWORD), NOT_MATCHING),
            ("LoadCertificateWithPrivateKey",
             with_key_xml("k", leaf_der, self.pki.encrypted_key("plain", KEY_PASSWORD),
                          "<Password>%s</Password>" % KEY_PASSWORD), NOT_MATCHING),
        ]
        for operation, items, fault in cases:
            with self.subTest(operation=operation, items=items[:120]):
                self.assertEqual(fault_of(self.post("<d:%s>%s</d:%s>"
                                                    % (operation, items, operation))), fault)
                self.assertEqual(self.ids(), [])
                self.assertEqual(self.ids("GetCACertificates"), [])

        # Accepted: each list answers in ascending id order.
        self.body("<d:LoadCACertificates>%s</d:LoadCACertificates>"
                  % certificate_xml("CACertificate", "ca", ca_der))
        self.body("<d:LoadCertificates>%s%s</d:LoadCertificates>"
                  % (certificate_xml("NVTCertificate", "zplain", plain_der),
                     certificate_xml("NVTCertificate", "bare", leaf_der)))
        self.assertEqual(
            fault_of(self.post("<d:LoadCertificates>%s</d:LoadCertificates>"
                               % certificate_xml("NVTCertificate", "ca", plain_der))), ID_TAKEN)
        self.assertEqual(self.ids(), ["bare", "zplain"])
        self.assertEqual(self.ids("GetCACertificates"), ["ca"])
        listed = self.body("<d:GetCACertificates/>")
        self.assertEqual(listed, "<Device:GetCACertificatesResponse><Device:CACertificate>"
                                 "<tt:CertificateID>ca</tt:CertificateID><tt:Certificate><tt:Data>"
                                 "%s</tt:Data></tt:Certificate></Device:CACertificate>"
                                 "</Device:GetCACertificatesResponse>" % b64(ca_der))
        # A certificate loaded without its key has no private key to sign with.
        self.assertEqual(fault_of(self.post(
            "<d:GetPkcs10Request><d:CertificateID>bare</d:CertificateID></d:GetPkcs10Request>")),
            text_fault("Certificate has no matching private key"))
        self.delete("bare")
        self.body("<d:LoadCertificateWithPrivateKey>%s</d:LoadCertificateWithPrivateKey>"
                  % with_key_xml("keyed", leaf_der, self.pki.encrypted_key("leaf", KEY_PASSWORD),
                                 "<Password>%s</Password>" % KEY_PASSWORD))
        info = self.body("<d:GetCertificateInformation><d:CertificateID>keyed</d:CertificateID>"
                         "</d:GetCertificateInformation>")
        self.assertIn('<tt:KeyUsage Critical="true">', info)
        self.assertIn('<tt:ExtendedKeyUsage Critical="false">', info)
        self.assertIn("<tt:Version>03</tt:Version>", info)
        self.assertIn("<tt:SubjectDN>", info)
        reply = self.body("<d:GetPkcs10Request><d:CertificateID>keyed</d:CertificateID>"
                          "</d:GetPkcs10Request>")
        request = base64.b64decode(re.search(r"<tt:Data>([^<]+)</tt:Data>", reply).group(1))
        openssl("req", "-inform", "DER", "-verify", "-noout", data=request)
        # One unknown id among known ones deletes nothing.
        self.assertEqual(fault_of(self.post(
            "<d:DeleteCertificates><d:CertificateID>keyed</d:CertificateID><d:CertificateID>none"
            "</d:CertificateID></d:DeleteCertificates>")), UNKNOWN_REFERENCE)
        self.assertEqual(self.ids(), ["keyed", "zplain"])
        self.delete("keyed", "zplain", "ca")
        self.assertEqual(self.ids() + self.ids("GetCACertificates"), [])

    def test_refusals(self):
        cases = [
            ("<d:GetPkcs10Request/>", UNKNOWN_REFERENCE),
            ("<d:GetPkcs10Request><d:CertificateID>none</d:CertificateID></d:GetPkcs10Request>",
             UNKNOWN_REFERENCE),
            ("<d:GetCertificateInformation/>", ("SOAP-ENV:Sender",
                                                ["ter:InvalidArgVal", "ter:CertificateID"],
                                                "Invalid CertificateID")),
            ("<d:SetCertificatesStatus><d:CertificateStatus><t:CertificateID>none"
             "</t:CertificateID><t:Status>true</t:Status></d:CertificateStatus>"
             "</d:SetCertificatesStatus>", UNKNOWN_REFERENCE),
            ("<d:DeleteCertificates><d:CertificateID>none</d:CertificateID>"
             "</d:DeleteCertificates>", UNKNOWN_REFERENCE),
            ("<d:SetCertificatesStatus/>", None),
            ("<d:DeleteCertificates/>", None),
        ]
        for body, fault in cases:
            with self.subTest(body=body):
                self.assertEqual(fault_of(self.post(body)), fault)


class CertificatePermissionsTest(unittest.TestCase):
    """Straight on the service's socket as a forwarded request, with the
    simulated security service granting per token."""

    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        try:
            cls.start_camera()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def start_camera(cls):
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        os.makedirs(os.path.join(d, "certs"))
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "[Networking/Certificates]\nCertsDirectory = %s/certs\n" % (d, d))
        cls.camera.start_services()
        cls.camera.end(cls.camera.services[-1])
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({"settings": {"[Hostname]Name": HOST_NAME}}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), "--services",
             "--lens-and-security", providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        control = dbus.Interface(
            dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"]).get_object(
                "com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        for token, granted in (("one", [EITHER]), ("other", [KEYSTORE]),
                               ("both", [EITHER, KEYSTORE]), ("none", [])):
            control.SetPermissions(token, dbus.Array(granted, signature="s"))
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def test_either_single_and_no_permission(self):
        operations = [  # body, tokens allowed
            ("<d:DeleteCertificates/>", {"one", "other", "both"}),
            ("<d:LoadCertificates/>", {"one", "other", "both"}),
            ("<d:LoadCACertificates/>", {"one", "other", "both"}),
            ("<d:LoadCertificateWithPrivateKey/>", {"one", "other", "both"}),
            ("<d:GetPkcs10Request><d:CertificateID>none</d:CertificateID></d:GetPkcs10Request>",
             {"one", "other", "both"}),
            ("<d:SetCertificatesStatus/>", {"other", "both"}),
            ("<d:SetClientCertificateMode><d:Enabled>false</d:Enabled>"
             "</d:SetClientCertificateMode>", {"other", "both"}),
            ("<d:GetCertificates/>", {"one", "other", "both", "none"}),
            ("<d:GetCACertificates/>", {"one", "other", "both", "none"}),
            ("<d:GetCertificatesStatus/>", {"one", "other", "both", "none"}),
            ("<d:GetClientCertificateMode/>", {"one", "other", "both", "none"}),
        ]
        for body, allowed in operations:
            for token in ("one", "other", "both", "none"):
                with self.subTest(body=body, token=token):
                    _, _, reply = base.curl("http://camera/onvif/device_service",
                                            envelope(body), "--unix-socket", base.SOCKET,
                                            "-H", "X-Forwarded-For: 10.1.1.1",
                                            "-H", "GATROL_TOKEN: " + token)
                    if token in allowed:
                        self.assertNotEqual(fault_of(reply), NOT_AUTHORIZED, reply)
                    else:
                        self.assertEqual(fault_of(reply), NOT_AUTHORIZED, reply)


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
