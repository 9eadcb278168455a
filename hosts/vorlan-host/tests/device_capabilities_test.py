"""The device service's capabilities by category behind lighttpd with the
login step, over HTTP and over HTTPS on a port of its own (a certificate made
by openssl): the npm onvif client finds the PTZ and event services through
the addresses they report, curl runs the categories' cases with exact
replies. The relays are the simulated relay provider's, the HTTPS port the
simulated networking provider's.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "vorlan", "testing", "onvif-client"))
import harness  # noqa: E402
import onvif_client  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
ADMIN = ("admin", "Harness-Admin-Pw1")
DEVICE = "http://www.onvif.org/ver10/device/wsdl"
PROVIDERS = {"relayBanks": [{"name": "B", "dynamic": False, "count": 2},
                            {"name": "C", "dynamic": False, "count": 3}]}
HTTPS = """
server.modules += ("mod_openssl")
$SERVER["socket"] == "127.0.0.1:%d" {
  ssl.engine = "enable"
  ssl.pemfile = "%s"
}
"""
REPLY = ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope '
         'xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" '
         'xmlns:SOAP-ENC="http://www.w3.org/2003/05/soap-encoding" '
         'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
         'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
         'xmlns:wsa5="http://www.w3.org/2005/08/addressing" '
         'xmlns:Device="http://www.onvif.org/ver10/device/wsdl" '
         'xmlns:ter="http://www.onvif.org/ver10/error" '
         'xmlns:tt="http://www.onvif.org/ver10/schema"><SOAP-ENV:Body>%s</SOAP-ENV:Body>'
         '</SOAP-ENV:Envelope>\r\n')
NO_SUCH_SERVICE = (
    "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>"
    "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:ActionNotSupported</SOAP-ENV:Value><SOAP-ENV:Subcode>"
    "<SOAP-ENV:Value>ter:NoSuchService</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Subcode>"
    "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">The requested WSDL "
    "service category is not supported by the NVT.</SOAP-ENV:Text></SOAP-ENV:Reason>"
    "</SOAP-ENV:Fault>")


def flags(**values):
    return "".join("<tt:%s>%s</tt:%s>" % (k.replace("_", "."), v, k.replace("_", "."))
                   for k, v in values.items())


# Each member of tt:Capabilities as the device answers it, for the base
# address (scheme and host) `b`.
MEMBERS = {
    "Device": lambda b: (
        "<tt:Device><tt:XAddr>%s/onvif/device_service</tt:XAddr><tt:Network>" % b
        + flags(IPFilter="true", ZeroConfiguration="false", IPVersion6="true", DynDNS="false")
        + "<tt:Extension><tt:Dot11Configuration>true</tt:Dot11Configuration></tt:Extension>"
        "</tt:Network><tt:System>"
        + flags(DiscoveryResolve="true", DiscoveryBye="true", RemoteDiscovery="false",
                SystemBackup="true", SystemLogging="true", FirmwareUpgrade="true")
        + "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>42</tt:Minor>"
        "</tt:SupportedVersions></tt:System><tt:IO><tt:InputConnectors>0</tt:InputConnectors>"
        "<tt:RelayOutputs>5</tt:RelayOutputs></tt:IO><tt:Security>"
        + flags(TLS1_1="true", TLS1_2="false", OnboardKeyGeneration="true",
                AccessPolicyConfig="false", X_509Token="false", SAMLToken="false",
                KerberosToken="false", RELToken="false")
        + "</tt:Security></tt:Device>"),
    "Events": lambda b: (
        "<tt:Events><tt:XAddr>%s/onvif/eventing_service</tt:XAddr>" % b
        + flags(WSSubscriptionPolicySupport="false", WSPullPointSupport="true",
                WSPausableSubscriptionManagerInterfaceSupport="false") + "</tt:Events>"),
    "Imaging": lambda b: (
        "<tt:Imaging><tt:XAddr>%s/onvif/imaging_service</tt:XAddr></tt:Imaging>" % b),
    "Media": lambda b: (
        "<tt:Media><tt:XAddr>%s/onvif/media_service</tt:XAddr><tt:StreamingCapabilities>" % b
        + "<tt:RTPMulticast>true</tt:RTPMulticast><tt:RTP_TCP>false</tt:RTP_TCP>"
        "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>"),
    "PTZ": lambda b: "<tt:PTZ><tt:XAddr>%s/onvif/ptz_service</tt:XAddr></tt:PTZ>" % b,
    "Extension": lambda b: (
        "<tt:Extension><tt:Recording><tt:XAddr>%s/onvif/recording_control_service</tt:XAddr>" % b
        + flags(ReceiverSource="false", MediaProfileSource="true", DynamicRecordings="false",
                DynamicTracks="false", MaxStringLength="42")
        + "</tt:Recording><tt:Search><tt:XAddr>%s/onvif/recording_search_service</tt:XAddr>" % b
        + "<tt:MetadataSearch>false</tt:MetadataSearch></tt:Search><tt:Replay>"
        "<tt:XAddr>%s/onvif/replay_service</tt:XAddr></tt:Replay></tt:Extension>" % b),
}
EVERY = ["Device", "Events", "Imaging", "Media", "PTZ", "Extension"]


def request(*categories):
    inner = "".join("<d:Category>%s</d:Category>" % c for c in categories)
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:d="%s">'
            "<s:Body><d:GetCapabilities>%s</d:GetCapabilities></s:Body></s:Envelope>"
            % (DEVICE, inner))


def answer(base, members):
    return REPLY % ("<Device:GetCapabilitiesResponse><Device:Capabilities>%s"
                    "</Device:Capabilities></Device:GetCapabilitiesResponse>"
                    % "".join(MEMBERS[m](base) for m in members))


class DeviceCapabilitiesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(HOSTS, admin_password=ADMIN[1])
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        cls.port = host.free_port()
        cls.https_port = cls.port
        while cls.https_port == cls.port:
            cls.https_port = host.free_port()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(dict(PROVIDERS, settings={"[Webserver/HTTPS]Port": cls.https_port,
                                                "[Webserver/HTTP]Port": 80}), f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             "--networking", providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        notify = os.path.join(d, "host-notify")
        if os.path.exists(host.SOCKET):
            os.unlink(host.SOCKET)
        cls.log = os.path.join(d, "host.log")
        with open(cls.log, "w") as out:
            cls.camera.start([os.path.join(HOSTS, "vorlan-test-host"), "--foreground"], notify,
                             stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        cls.start_front()

    @classmethod
    def start_front(cls):
        """lighttpd with the login step on HTTP, and an HTTPS socket beside it."""
        d = cls.camera.dir
        pem = os.path.join(d, "front.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-keyout", pem, "-out", pem + ".crt"],
                       check=True, capture_output=True)
        with open(pem, "a") as out, open(pem + ".crt") as crt:
            out.write(crt.read())
        front = host.start_lighttpd(cls.camera, cls.port)
        cls.camera.end(front)
        conf = os.path.join(d, "lighttpd.conf")
        with open(conf, "a") as f:
            f.write(HTTPS % (cls.https_port, pem))
        modules = os.path.realpath(os.path.join(HOSTS, "..", "gatrol", "webauth"))
        cls.camera.start(["env", "LUA_CPATH_5_4=" + modules + "/?.so;;", "lighttpd", "-D", "-f",
                          conf])
        assert harness.wait_until(lambda: host.listening(cls.https_port)
                                  and host.listening(cls.port)), "lighttpd not listening"

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, url, body, *args):
        """Status line and body of the last answer (after the Digest challenge)."""
        status, headers, reply = host.curl(url, body, "-k", "--http1.1", "--digest", "-u",
                                           "%s:%s" % ADMIN, *args)
        whole = "\r\n".join([status] + headers) + "\r\n\r\n" + reply
        head, _, text = whole[whole.rfind("HTTP/1.1 "):].partition("\r\n\r\n")
        return head.split("\r\n")[0], text

    def capabilities(self, *categories, args=()):
        return self.post("http://127.0.0.1:%d/onvif/device_service" % self.port,
                         request(*categories), *args)

    def control(self, member, *args):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        return proxy.get_dbus_method(member, "com.vantrel.simulation.Control")(*args)

    def test_the_client_finds_the_services_through_the_capabilities(self):
        outcome = onvif_client.steps([{"method": "getCapabilities"}, {"method": "getNodes"},
                                      {"method": "getEventProperties"}],
                                     port=self.port, username=ADMIN[0], password=ADMIN[1],
                                     from_capabilities=True)
        self.assertTrue(outcome["ok"], outcome)
        base = "http://127.0.0.1:%d/onvif/" % self.port
        self.assertEqual(outcome["uri"], {
            "device": base + "device_service", "events": base + "eventing_service",
            "imaging": base + "imaging_service", "media": base + "media_service",
            "ptz": base + "ptz_service", "recording": base + "recording_control_service",
            "search": base + "recording_search_service", "replay": base + "replay_service"})
        nodes, properties = outcome["steps"][1]["xml"], outcome["steps"][2]["xml"]
        self.assertIn("PTZID-0", nodes)
        self.assertIn("<wsnt:FixedTopicSet>true", properties)

    def test_categories(self):
        base = "http://127.0.0.1:%d" % self.port
        cases = [
            ((), EVERY),
            (("All",), EVERY),
            (("Media",), ["Media"]),
            (("Device", "Device"), ["Device"]),
            # The members keep the record's order, whatever the request's.
            (("PTZ", "Imaging", "Events"), ["Events", "Imaging", "PTZ"]),
            (("Media", "All"), EVERY),
            (("All", "Analytics"), EVERY),
            (("Imaging", "All", "Analytics", "Nothing"), EVERY),
            # Values outside the enumeration fill nothing.
            (("7",), []),
            (("Nothing", "PTZ"), ["PTZ"]),
            (("Media", "Analytics"), None),
            (("Analytics", "All"), None),
            (("Analytics",), None),
        ]
        for categories, members in cases:
            with self.subTest(categories=categories):
                status, reply = self.capabilities(*categories)
                if members is None:
                    self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
                    self.assertEqual(reply, REPLY % NO_SUCH_SERVICE)
                else:
                    self.assertEqual(status, "HTTP/1.1 200 OK")
                    self.assertEqual(reply, answer(base, members))

    def test_addresses_follow_the_host_the_client_used(self):
        status, reply = self.capabilities("Media", "PTZ", args=("-H", "Host: 192.0.2.9:8081"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(reply, answer("http://192.0.2.9:8081", ["Media", "PTZ"]))

    def test_https_on_its_own_port(self):
        base = "https://127.0.0.1:%d" % self.https_port
        url = base + "/onvif/device_service"
        # Without a port in the host the networking provider's HTTPS port
        # joins it; with one, the client's stays.
        for args, asked in ((("-H", "Host: 127.0.0.1"), True), ((), False)):
            with self.subTest(args=args):
                self.control("ClearCalls")
                status, reply = self.post(url, request(), *args)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(reply, answer(base, EVERY))
                questions = [c["args"][0] for c in json.loads(str(self.control("GetCalls")))
                             if c["member"] == "Get"]
                self.assertEqual(bool(questions), asked, questions)
                for question in questions:
                    self.assertEqual(json.loads(question),
                                     {"settings": ["[Webserver/HTTPS]Port"]})
        # The reported PTZ address answers over HTTPS.
        status, reply = self.post(
            base + "/onvif/ptz_service",
            '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:p="http://www.onvif.org/ver20/ptz/wsdl"><s:Body><p:GetNodes/></s:Body>'
            "</s:Envelope>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("PTZID-0", reply)

    def test_a_failing_relay_provider_is_a_receiver_fault(self):
        self.control("FailMethod", "GetTotalRelayCount", "org.freedesktop.DBus.Error.Failed")
        try:
            status, reply = self.capabilities("Media", "Device")
        finally:
            self.control("FailMethod", "GetTotalRelayCount", "")
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        self.assertIn("<SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>", reply)
        self.assertIn("simulated failure of GetTotalRelayCount", reply)
        self.assertNotIn("<tt:Media>", reply)
        # Device alone answers again.
        self.assertEqual(self.capabilities("Device")[1],
                         answer("http://127.0.0.1:%d" % self.port, ["Device"]))


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
