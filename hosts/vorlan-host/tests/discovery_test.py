"""WS-Discovery of the web service's host program and the device service's
discovery mode and scope operations: python3 sockets probe the camera by
unicast and on the group and listen on the group for Hello and Bye; the npm
onvif client probes and reads and sets the scopes through lighttpd with the
login step; curl calls the rest. The networking and restart services are the
simulated bus providers.
Run inside scripts/isolate (multicast routed to lo): argv[1] is the folder of
the host programs, argv[2] the ONVIF client script (onvif-call.js)."""
import json
import os
import re
import socket
import stat
import subprocess
import sys
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
ONVIF = None
ADMIN_PASSWORD = "Harness-Admin-Pw1"
GROUP = "239.255.255.250"
PORT = 3702
NA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
ND = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
P = "onvif://www.onvif.org/"
GROUP_ADDRESS = "192.0.2.10"  # what the networking provider reports as the camera's
MODEL = "TV-3120-PC"
GROUP_NAME = "Applications/vorlan/onvif/ws-discovery"


def probe(message_id=None, types=None, scopes=None, match_by=None, action=ND + "/Probe",
          addressing=NA, extra_ns=""):
    message_id = message_id or "urn:uuid:" + str(uuid.uuid4())
    body = ""
    if types is not None:
        body += "<d:Types>%s</d:Types>" % types
    if scopes is not None:
        attribute = ' MatchBy="%s"' % match_by if match_by is not None else ""
        body += "<d:Scopes%s>%s</d:Scopes>" % (attribute, scopes)
    text = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="%s" '
            'xmlns:d="%s"%s><s:Header><a:Action>%s</a:Action><a:MessageID>%s</a:MessageID>'
            "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header>"
            "<s:Body><d:Probe>%s</d:Probe></s:Body></s:Envelope>"
            % (addressing, ND, extra_ns, action, message_id, body))
    return message_id, text.encode()


def relates_to(reply):
    found = re.search(r"<a:RelatesTo>([^<]*)</a:RelatesTo>", reply)
    return found.group(1) if found else None


class Prober:
    """A datagram socket that sends probes and collects what comes back."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)

    def close(self):
        self.sock.close()

    def send(self, data, destination=("127.0.0.1", PORT)):
        self.sock.sendto(data, destination)

    def collect(self, until, limit=8.0):
        """(text, sender) pairs received until until(received) holds."""
        received = []
        end = time.monotonic() + limit
        while not until(received):
            left = end - time.monotonic()
            if left <= 0:
                break
            self.sock.settimeout(left)
            try:
                data, sender = self.sock.recvfrom(65536)
            except socket.timeout:
                break
            received.append((data.decode(), sender))
        return received

    def replies_to(self, message_id, count=4, limit=8.0):
        """Everything received until `count` replies to message_id came."""
        return self.collect(
            lambda got: sum(1 for text, _ in got if relates_to(text) == message_id) >= count,
            limit)


class GroupListener:
    """Listens on the group for what the camera announces."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Bound to the group itself: unicast probes to the camera never reach it.
        self.sock.bind((GROUP, PORT))
        membership = socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1")
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        self.texts = []

    def close(self):
        self.sock.close()

    def announcements(self, count, limit=8.0):
        """The Hello and Bye texts until `count` have arrived (probes left out)."""
        end = time.monotonic() + limit
        while len(self.announced()) < count:
            left = end - time.monotonic()
            if left <= 0:
                break
            self.sock.settimeout(left)
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                break
            self.texts.append(data.decode())
        return self.announced()

    def announced(self):
        return [t for t in self.texts if "/Hello</a:Action>" in t or "/Bye</a:Action>" in t]

    def clear(self):
        """Forgets what came so far, also what waits unread in the socket: a
        change is announced before the request that made it is answered."""
        self.sock.setblocking(False)
        try:
            while True:
                self.sock.recv(65536)
        except BlockingIOError:
            pass
        self.sock.setblocking(True)
        self.texts = []


def kind(text):
    return re.search(r"discovery/(\w+)</a:Action>", text).group(1)


def app_sequence(text):
    found = re.search(r'MessageNumber="(\d+)" InstanceId="(\d+)"', text)
    return int(found.group(1)), int(found.group(2))


def metadata_version(text):
    return int(re.search(r"<d:MetadataVersion>(\d+)</d:MetadataVersion>", text).group(1))


def device_body(operation, inner=""):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:d="http://www.onvif.org/ver10/device/wsdl" '
            'xmlns:tt="http://www.onvif.org/ver10/schema"><s:Body>'
            "<d:%s>%s</d:%s></s:Body></s:Envelope>" % (operation, inner, operation))


def settings_group(group):
    """The settings server's text of one group."""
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
    return data.decode()


def stored(key):
    found = re.search(r"^%s\s*=\s*(.*)$" % re.escape(key), settings_group(GROUP_NAME), re.M)
    return found.group(1).strip() if found else None


class DiscoveryTest(unittest.TestCase):
    port = 0

    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n"
                    "[Device/ReadOnly]\nModelName = %s\n"
                    "[Device/ReadOnly/Udn]\nBasic = uuid:00408c12-3456-4000-8000-00408c123456\n"
                    % (d, MODEL))
        cls.camera.start_services()
        DiscoveryTest.port = host.free_port()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({"address": GROUP_ADDRESS, "settings": {
                "[Webserver/HTTP]Enabled": True, "[Webserver/HTTP]Port": cls.port,
                "[Webserver/HTTPS]Port": 443, "[Hostname]Name": "cam-a",
                "[IPv6]Enabled": False, "[NIC/eth0]EUI64": "0211:22ff:fe33:4455"}}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             providers, "--networking"], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.stub_dir = os.path.join(d, "stub-calls")
        os.makedirs(cls.stub_dir)
        cls.listener = GroupListener()
        cls.host, cls.log = cls.start_host("host")
        cls.first_start = cls.listener.announcements(4)
        host.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def start_host(cls, name):
        d = cls.camera.dir
        notify = os.path.join(d, name + "-notify")
        log = os.path.join(d, name + ".log")
        if os.path.exists(host.SOCKET):
            os.unlink(host.SOCKET)
        with open(log, "w") as out:
            proc = cls.camera.start(
                ["env", "PATH=%s:%s" % (os.path.join(TOP, "platform", "stubs"), os.environ["PATH"]),
                 "TAVIK_STUB_DIR=" + cls.stub_dir, os.path.join(HOSTS, "vorlan-test-host"),
                 "--foreground"], notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        assert stat.S_ISSOCK(os.stat(host.SOCKET).st_mode)
        return proc, log

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        cls.camera.stop()
        if os.environ.get("DISCOVERY_LOGS"):
            with open(cls.log) as f:
                sys.stderr.write(f.read())

    def setUp(self):
        self.prober = Prober()
        self.listener.clear()

    def tearDown(self):
        self.prober.close()

    def control(self, member, *args):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        return proxy.get_dbus_method(member, "com.vantrel.simulation.Control")(*args)

    def device(self, operation, inner="", *auth):
        url = "http://127.0.0.1:%d/onvif/device_service" % self.port
        if not auth:
            auth = ("--digest", "-u", "admin:" + ADMIN_PASSWORD)
        status, headers, reply = host.curl(url, device_body(operation, inner), *auth)
        # With Digest, curl shows the challenge first, then the answer.
        whole = "\r\n".join([status] + headers) + "\r\n\r\n" + reply
        last = whole.rfind("HTTP/1.1 ")
        head, _, body = whole[last:].partition("\r\n\r\n")
        return head.split("\r\n")[0], body

    def onvif(self, method, *args):
        request = {"host": "127.0.0.1", "port": self.port, "method": method, "args": list(args),
                   "timeout": 20000, "username": "admin", "password": ADMIN_PASSWORD}
        done = subprocess.run(["node", ONVIF, json.dumps(request)], capture_output=True,
                              timeout=40)
        lines = done.stdout.decode().strip().splitlines()
        self.assertTrue(lines, done.stderr.decode())
        outcome = json.loads(lines[-1])
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def matching_probe_after(self, first_id):
        """A matching probe sent after another: all that comes back answers
        the second (the receive thread takes datagrams in order)."""
        second_id, data = probe()
        self.prober.send(data)
        got = self.prober.replies_to(second_id)
        self.assertEqual([relates_to(t) for t, _ in got], [second_id] * 4, got)
        self.assertNotIn(first_id, [relates_to(t) for t, _ in got])
        return got

    # --- probes ---

    def test_unicast_probe_gets_four_replies_from_3702(self):
        message_id, data = probe(types="dn:NetworkVideoTransmitter",
                                 extra_ns=' xmlns:dn="http://www.onvif.org/ver10/network/wsdl"')
        self.prober.send(data)
        got = self.prober.replies_to(message_id)
        self.assertEqual(len(got), 4, got)
        self.assertEqual({sender for _, sender in got}, {("127.0.0.1", PORT)})
        self.assertEqual(len({text for text, _ in got}), 1)
        reply = got[0][0]
        self.assertIn("<d:XAddrs>http://127.0.0.1:%d/onvif/device_service</d:XAddrs>" % self.port,
                      reply)
        self.assertIn("<a:Action>%s/ProbeMatches</a:Action>" % ND, reply)
        self.assertIn("<a:To>%s/role/anonymous</a:To>" % NA, reply)
        self.assertIn("<a:Address>urn:uuid:00408c12-3456-4000-8000-00408c123456</a:Address>",
                      reply)
        self.assertRegex(reply, r"<a:MessageID>urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                r"[0-9a-f]{4}-[0-9a-f]{12}</a:MessageID>")
        self.assertIn('<d:Types xmlns:dn="http://www.onvif.org/ver10/network/wsdl" '
                      'xmlns:tds="http://www.onvif.org/ver10/device/wsdl">'
                      "dn:NetworkVideoTransmitter tds:Device</d:Types>", reply)
        scopes = re.search(r"<d:Scopes>([^<]*)</d:Scopes>", reply).group(1).split(" ")
        self.assertEqual(scopes[:6], [
            P + "Profile/G", P + "Profile/Streaming", P + "hardware/" + MODEL, P + "type/ptz",
            P + "type/video_encoder", "urn:schemas-vantrel-com:onvif:extensions:1"])

    def test_group_probe_names_the_devices_own_address(self):
        message_id, data = probe()
        self.prober.send(data, (GROUP, PORT))
        got = self.prober.replies_to(message_id)
        self.assertEqual(len(got), 4, got)
        self.assertEqual({sender[1] for _, sender in got}, {PORT})
        self.assertIn("<d:XAddrs>http://%s:%d/onvif/device_service</d:XAddrs>"
                      % (GROUP_ADDRESS, self.port), got[0][0])

    def test_https_xaddrs_follow_the_settings_of_each_message(self):
        cases = [
            ({"[Webserver/HTTP]Enabled": "false", "[Webserver/HTTPS]Port": "443"},
             "https://127.0.0.1/onvif/device_service"),
            ({"[Webserver/HTTP]Enabled": "false", "[Webserver/HTTPS]Port": "8443"},
             "https://127.0.0.1:8443/onvif/device_service"),
            ({"[Webserver/HTTP]Enabled": "true", "[Webserver/HTTP]Port": "80"},
             "http://127.0.0.1/onvif/device_service"),
        ]
        try:
            for settings, xaddrs in cases:
                for name, value in settings.items():
                    self.control("SetSetting", name, value)
                message_id, data = probe()
                self.prober.send(data)
                got = self.prober.replies_to(message_id)
                self.assertIn("<d:XAddrs>%s</d:XAddrs>" % xaddrs, got[0][0], settings)
        finally:
            self.control("SetSetting", "[Webserver/HTTP]Enabled", "true")
            self.control("SetSetting", "[Webserver/HTTP]Port", str(self.port))
            self.control("SetSetting", "[Webserver/HTTPS]Port", "443")

    def test_probes_that_get_no_reply(self):
        network = ' xmlns:dn="http://www.onvif.org/ver10/network/wsdl"'
        cases = [
            ("another action", dict(action=ND + "/Resolve")),
            ("another addressing namespace",
             dict(addressing="http://www.w3.org/2005/08/addressing")),
            ("empty message id", dict(message_id=" ")),
            ("message id of white space", dict(message_id=" \n ")),
            ("type without prefix", dict(types="NetworkVideoTransmitter")),
            ("prefix of another namespace", dict(types="dn:NetworkVideoTransmitter",
                                                extra_ns=' xmlns:dn="urn:other"')),
            ("unknown type", dict(types="dn:Printer", extra_ns=network)),
            ("types do not match, unsupported rule too",
             dict(types="dn:Printer", extra_ns=network, scopes=P + "type",
                  match_by=ND + "/rfc2396")),
            ("scope shorter than a segment", dict(scopes=P + "typ")),
            ("scope with a trailing slash", dict(scopes=P + "type/")),
            ("location less its last letter", dict(scopes=P + "location/country/us")),
        ]
        for name, fields in cases:
            with self.subTest(name):
                first_id, data = probe(**fields)
                if fields.get("message_id") == " ":
                    data = data.replace(b"<a:MessageID> </a:MessageID>", b"<a:MessageID/>")
                self.prober.send(data)
                self.matching_probe_after(first_id)

        # Not XML at all, and the shortest datagrams.
        for data in (b"x" * 15, b"<not xml" * 4):
            self.prober.send(data)
            self.matching_probe_after("none")

    def test_matching_rules_and_scope_prefixes(self):
        answered = [
            (P + "type", None), (P + "location", ""), (P + "location/country/usa", ND + "/rfc3986"),
            (P + "Profile/G " + P + "name/cam-a", None), ("  \n", None),
        ]
        for scopes, match_by in answered:
            with self.subTest(scopes=scopes, match_by=match_by):
                message_id, data = probe(scopes=scopes, match_by=match_by)
                self.prober.send(data)
                got = self.prober.replies_to(message_id)
                self.assertEqual(kind(got[0][0]), "ProbeMatches")

        # Another rule: the fault, also for an empty scope list.
        for scopes in (P + "type", ""):
            message_id, data = probe(scopes=scopes, match_by=ND + "/rfc2396")
            self.prober.send(data)
            got = self.prober.replies_to(message_id)
            fault = got[0][0]
            self.assertEqual(kind(fault), "fault")
            self.assertIn("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>"
                          "d:MatchingRuleNotSupported</s:Value></s:Subcode></s:Code><s:Reason>"
                          '<s:Text xml:lang="en">The matching rule specified is not supported'
                          "</s:Text></s:Reason><s:Detail><d:SupportedMatchingRules>%s/rfc3986"
                          "</d:SupportedMatchingRules></s:Detail></s:Fault>" % ND, fault)
            self.assertIn("<a:To>%s/role/anonymous</a:To>" % NA, fault)

    def test_sixteen_bytes_are_parsed(self):
        # Sixteen bytes that are no probe: parsed and not answered, and the
        # next probe is still served.
        self.prober.send(b"<a>0123456789</a>"[:16])
        self.matching_probe_after("none")

    # --- announcements ---

    def test_first_start_announced_and_stored_counters(self):
        self.assertEqual([kind(t) for t in self.first_start], ["Hello"] * 4)
        hello = self.first_start[0]
        self.assertIn("<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>", hello)
        self.assertEqual(app_sequence(hello), (1, 42))
        self.assertEqual(metadata_version(hello), 80525)
        self.assertIn("<d:XAddrs>http://%s:%d/onvif/device_service</d:XAddrs>"
                      % (GROUP_ADDRESS, self.port), hello)
        self.assertIn(P + "location/country/usa " + P + "name/cam-a</d:Scopes>", hello)

    def test_discovery_mode_and_scopes_announce_changes(self):
        instance = int(stored("InstanceId")) - 1
        version = int(stored("MetadataVersion")) - 1

        self.addCleanup(self.device, "SetDiscoveryMode",
                        "<d:DiscoveryMode>Discoverable</d:DiscoveryMode>")
        status, reply = self.device("SetDiscoveryMode",
                                    "<d:DiscoveryMode>NonDiscoverable</d:DiscoveryMode>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        byes = self.listener.announcements(4)
        self.assertEqual([kind(t) for t in byes], ["Bye"] * 4)
        self.assertNotIn("XAddrs", byes[0])
        self.assertEqual(stored("Enabled"), "false")
        self.assertIn("<Device:DiscoveryMode>NonDiscoverable</Device:DiscoveryMode>",
                      self.device("GetDiscoveryMode")[1])

        # Disabled: no reply; the next probe after enabling is answered alone.
        first_id, data = probe()
        self.prober.send(data)
        self.listener.clear()
        self.device("SetDiscoveryMode", "<d:DiscoveryMode>Discoverable</d:DiscoveryMode>")
        hellos = self.listener.announcements(4)
        self.assertEqual([kind(t) for t in hellos], ["Hello"] * 4)
        self.assertEqual(app_sequence(hellos[0])[1], instance + 1)
        self.assertEqual(metadata_version(hellos[0]), version)
        self.matching_probe_after(first_id)

        # Setting the mode in force sends nothing; a new scope sends a Hello
        # with the next metadata version, a repeated one nothing. Each time
        # a probe after it shows that nothing else was on its way.
        self.listener.clear()
        self.device("SetDiscoveryMode", "<d:DiscoveryMode>Discoverable</d:DiscoveryMode>")
        new_scope = P + "location/floor/2"
        status, reply = self.device("AddScopes", "<d:ScopeItem>%s</d:ScopeItem>" % new_scope)
        self.assertIn("<Device:AddScopesResponse></Device:AddScopesResponse>", reply)
        hellos = self.listener.announcements(4)
        self.assertEqual([kind(t) for t in hellos], ["Hello"] * 4)
        self.assertEqual(metadata_version(hellos[0]), version + 1)
        self.assertIn(new_scope, hellos[0])
        self.listener.clear()
        self.device("AddScopes", "<d:ScopeItem>%s</d:ScopeItem>" % new_scope)
        self.matching_probe_after("none")
        self.assertEqual(self.listener.announcements(1, limit=0.2), [])
        self.assertEqual(stored("MetadataVersion"), str(version + 2))
        self.device("RemoveScopes", "<d:ScopeItem>%s</d:ScopeItem>" % new_scope)
        self.assertEqual([kind(t) for t in self.listener.announcements(4)], ["Hello"] * 4)

    def test_scope_faults_through_curl(self):
        hardware = P + "hardware/" + MODEL
        cases = [
            ("AddScopes", "<d:ScopeItem>%s</d:ScopeItem>" % hardware, "ter:ScopeOverwrite"),
            ("AddScopes", "<d:ScopeItem>%sx</d:ScopeItem><d:ScopeItem>%s</d:ScopeItem>"
             % (P, hardware), "ter:ScopeOverwrite"),
            ("SetScopes", "<d:Scopes>%s</d:Scopes>" % (P + "type/audio_encoder"),
             "ter:ScopeOverwrite"),
            ("RemoveScopes", "<d:ScopeItem>%s</d:ScopeItem>" % hardware, "ter:FixedScope"),
            ("RemoveScopes", "<d:ScopeItem>%s</d:ScopeItem>" % (P + "type/audio_encoder"),
             "ter:FixedScope"),
            ("RemoveScopes", "<d:ScopeItem>%snever</d:ScopeItem>" % P, "ter:NoScope"),
            ("GetRemoteDiscoveryMode", "", "ter:ActionNotSupported"),
            ("SetRemoteDiscoveryMode", "<d:RemoteDiscoveryMode>On</d:RemoteDiscoveryMode>",
             "ter:ActionNotSupported"),
            ("GetDPAddresses", "", "ter:ActionNotSupported"),
            ("SetDPAddresses", "", "ter:ActionNotSupported"),
            ("GetEndpointReference", "", "ter:ActionNotSupported"),
        ]
        before = self.onvif("getScopes")["xml"]
        for operation, inner, subcode in cases:
            with self.subTest(operation=operation, inner=inner):
                status, reply = self.device(operation, inner)
                self.assertIn(subcode, reply)
                self.assertNotIn("Can't", reply)
        # Nothing was added by the refused requests.
        self.assertEqual(self.onvif("getScopes")["xml"].count("<tt:ScopeItem>"),
                         before.count("<tt:ScopeItem>"))

        status, reply = self.device("SetScopes", "<d:Scopes>%sx</d:Scopes>" % P, "-H",
                                    "X-Nothing: 1")
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized", reply)

    def test_z_scopes_through_npm_onvif(self):
        got = self.onvif("getScopes")
        xml = got["xml"]
        items = re.findall(r"<tt:ScopeDef>(\w+)</tt:ScopeDef><tt:ScopeItem>([^<]*)</tt:ScopeItem>",
                           xml)
        self.assertEqual(items[:3], [("Fixed", P + "Profile/G"), ("Fixed", P + "Profile/Streaming"),
                                     ("Fixed", P + "hardware/" + MODEL)])
        self.assertEqual(items[-2:], [("Configurable", P + "location/country/usa"),
                                      ("Configurable", P + "name/cam-a")])

        self.onvif("setScopes", [P + "name/renamed", P + "location/b", P + "location/a",
                                 P + "location/a"])
        items = re.findall(r"<tt:ScopeDef>(\w+)</tt:ScopeDef><tt:ScopeItem>([^<]*)</tt:ScopeItem>",
                           self.onvif("getScopes")["xml"])
        self.assertEqual([i for i in items if i[0] == "Configurable"],
                         [("Configurable", P + "location/a"), ("Configurable", P + "location/b"),
                          ("Configurable", P + "name/renamed")])
        self.assertEqual(stored("ConfigurableScopes"),
                         " ".join([P + "location/a", P + "location/b", P + "name/renamed"]))

        # An empty list takes the name and location scopes too.
        self.onvif("setScopes", [])
        items = re.findall(r"<tt:ScopeDef>(\w+)</tt:ScopeDef>", self.onvif("getScopes")["xml"])
        self.assertEqual(set(items), {"Fixed"})

    def test_z_npm_onvif_probe_finds_the_camera(self):
        request = {"method": "probe", "args": [{"timeout": 3000}], "timeout": 20000}
        done = subprocess.run(["node", ONVIF, json.dumps(request)], capture_output=True,
                              timeout=40)
        outcome = json.loads(done.stdout.decode().strip().splitlines()[-1])
        self.assertTrue(outcome["ok"], outcome)
        found = [m for m in outcome["result"] if "xml" in m]
        self.assertTrue(found, outcome)
        self.assertEqual(found[0]["port"], PORT)
        self.assertIn("http://%s:%d/onvif/device_service" % (GROUP_ADDRESS, self.port),
                      found[0]["xml"])

    def test_zz_restart_signal_says_bye_and_probes_stay_answered(self):
        self.control("SendRestart", 1)
        byes = self.listener.announcements(4)
        self.assertEqual([kind(t) for t in byes], ["Bye"] * 4)
        # Changes announce nothing any more; probes are still answered.
        self.listener.clear()
        self.device("AddScopes", "<d:ScopeItem>%safter/restart</d:ScopeItem>" % P)
        self.matching_probe_after("none")
        self.assertEqual(self.listener.announcements(1, limit=0.2), [])

    def test_zzz_second_start_announces_the_stored_counters(self):
        instance = int(stored("InstanceId"))
        version = int(stored("MetadataVersion"))
        self.camera.end(self.host)
        self.listener.clear()
        DiscoveryTest.host, DiscoveryTest.log = self.start_host("second")
        hellos = self.listener.announcements(4)
        self.assertEqual([kind(t) for t in hellos], ["Hello"] * 4)
        # The message number starts again; the counters go on from the store.
        self.assertEqual(app_sequence(hellos[0]), (1, instance))
        self.assertEqual(metadata_version(hellos[0]), version)
        self.assertEqual(stored("InstanceId"), str(instance + 1))
        self.assertEqual(stored("MetadataVersion"), str(version + 1))


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    ONVIF = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
