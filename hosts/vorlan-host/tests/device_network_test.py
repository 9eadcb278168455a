"""The device network operations of the web service behind lighttpd with the
login step, against the real network configuration daemon (netsetd in a
network and UTS namespace of its own with a veth eth0, as run-camera starts
it), through the npm onvif client and curl.
Run inside scripts/isolate: argv[1] is the folder of the host programs,
argv[2] netsetd, argv[3] the ONVIF client script (onvif-call.js)."""
import json
import os
import socket
import stat
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
NETSETD = None
ONVIF = None
NETWORKING = "com.vantrel.networkingV2"
ADMIN_PASSWORD = "Harness-Admin-Pw1"

# Its own network with eth0 and its own host name, like run-camera's.
NETSETD_SHELL = ('ip link set lo up && '
                 'ip link add eth0 address 00:11:22:33:44:55 type veth peer name eth0peer && '
                 'ip link set eth0peer up && exec "$0"')


def onvif(method, *args, password=ADMIN_PASSWORD):
    request = {"host": "127.0.0.1", "port": DeviceNetworkTest.port, "method": method,
               "args": list(args), "timeout": 20000, "username": "admin", "password": password}
    done = subprocess.run(["node", ONVIF, json.dumps(request)], capture_output=True, timeout=40)
    lines = done.stdout.decode().strip().splitlines()
    if not lines:
        return {"ok": False, "error": "no output: " + done.stderr.decode()}
    return json.loads(lines[-1])


def log_of(camera, name):
    try:
        with open(os.path.join(camera.dir, name + ".log")) as f:
            return f.read()
    except OSError:
        return ""


def start_ready(camera, argv, name, **kwargs):
    """Starts a program that reports READY=1, listening before it starts."""
    notify = os.path.join(camera.dir, name + "-notify")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(notify)
    listener.settimeout(120)
    try:
        proc = camera.start(argv, notify, **kwargs)
        while True:
            data = listener.recv(4096).decode()
            # netsetd reports a failed first apply (ERRNO=) and serves on.
            if "READY=1" in data:
                return proc
    except socket.timeout:
        raise AssertionError(name + " not ready\n" + log_of(camera, name)) from None
    finally:
        listener.close()
        os.unlink(notify)


def store(group):
    """The settings server's text of one group of the daemon's store."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"get delimited\nApplications/netsetd/%s\n.\nquit\n" % group.encode())
    data = b""
    while not data.endswith(b"\n.\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    return data.decode()


def daemon_get(*keys):
    import dbus
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    proxy = bus.get_object(NETWORKING, "/" + NETWORKING.replace(".", "/"))
    answer = proxy.get_dbus_method("Get", NETWORKING)(json.dumps({"settings": list(keys)}))
    return json.loads(str(answer))


def daemon_set(settings):
    import dbus
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    proxy = bus.get_object(NETWORKING, "/" + NETWORKING.replace(".", "/"))
    answer = proxy.get_dbus_method("Set", NETWORKING)(json.dumps(settings))
    return json.loads(str(answer))


ENVELOPE = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:d="http://www.onvif.org/ver10/device/wsdl" '
            'xmlns:t="http://www.onvif.org/ver10/schema"><s:Body>%s</s:Body></s:Envelope>')


def ip_filter(operation, kind, *addresses):
    entries = ""
    for a in addresses:
        address, length = a.split("/")
        entries += ("<t:IPv4Address><t:Address>%s</t:Address><t:PrefixLength>%s"
                    "</t:PrefixLength></t:IPv4Address>" % (address, length))
    return ("<d:%s><d:IPAddressFilter><t:Type>%s</t:Type>%s</d:IPAddressFilter></d:%s>"
            % (operation, kind, entries, operation))


def wait_for(condition, what, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class DeviceNetworkTest(unittest.TestCase):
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
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        stubs = os.path.join(d, "stub-calls")
        os.makedirs(stubs)
        cls.netsetd_log = open(os.path.join(d, "netsetd.log"), "w")
        start_ready(cls.camera, ["env", "PATH=%s:%s" % (os.path.join(TOP, "platform", "stubs"),
                                                 os.environ["PATH"]),
                          "TAVIK_STUB_DIR=" + stubs, "TAVIK_ISOLATED=1",
                          "unshare", "--net", "--uts", "--", "sh", "-c", NETSETD_SHELL, NETSETD],
                    "netsetd", stdout=cls.netsetd_log, stderr=subprocess.STDOUT)
        if os.path.exists(host.SOCKET):
            os.unlink(host.SOCKET)
        cls.log = os.path.join(d, "host.log")
        with open(cls.log, "w") as out:
            start_ready(cls.camera, [os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                        "host", stdout=out, stderr=subprocess.STDOUT)
        assert stat.S_ISSOCK(os.stat(host.SOCKET).st_mode)
        DeviceNetworkTest.port = host.free_port()
        host.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()
        cls.netsetd_log.close()
        if os.environ.get("DEVICE_NETWORK_LOGS"):
            for name in ("netsetd.log", "host.log"):
                with open(os.path.join(cls.camera.dir, name)) as f:
                    sys.stderr.write(f.read())

    def ok(self, method, *args):
        outcome = onvif(method, *args)
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def test_interfaces_read_and_stored_without_applying(self):
        got = self.ok("getNetworkInterfaces")
        nic = got["result"][0] if isinstance(got["result"], list) else got["result"]
        self.assertEqual(nic["$"]["token"], "eth0")
        self.assertEqual(nic["info"]["hwAddress"].replace(":", "").lower(), "001122334455")
        self.assertEqual(nic["link"]["interfaceType"], 6)
        addresses = subprocess.run(["nsenter", "--target", str(self.netsetd_pid()), "--net",
                                    "ip", "-o", "addr", "show", "dev", "eth0"],
                                   capture_output=True, text=True).stdout

        outcome = self.ok("setNetworkInterfaces", {
            "interfaceToken": "eth0",
            "networkInterface": {"enabled": True, "MTU": 1400, "IPv4": {"enabled": True, "DHCP": False,
                                                      "manual": {"address": "192.0.2.44",
                                                                 "prefixLength": 24}}}})
        self.assertIn("<Device:RebootNeeded>true</Device:RebootNeeded>", outcome["xml"])
        self.assertEqual(daemon_get("[NIC/eth0]MTU", "[IPv4/Manual]Address",
                                    "[IPv4/DHCP]Enabled"),
                         {"success": True, "errors": [], "[NIC/eth0]MTU": 1400,
                          "[IPv4/Manual]Address": "192.0.2.44", "[IPv4/DHCP]Enabled": False})
        self.assertIn("MTU", store("NIC/eth0"))
        self.assertIn("192.0.2.44", store("IPv4/Manual"))
        # Stored, not applied: eth0 is as it was.
        self.assertEqual(subprocess.run(["nsenter", "--target", str(self.netsetd_pid()), "--net",
                                         "ip", "-o", "addr", "show", "dev", "eth0"],
                                        capture_output=True, text=True).stdout, addresses)
        again = self.ok("getNetworkInterfaces")["xml"]
        self.assertIn("<tt:MTU>1400</tt:MTU>", again)
        self.assertIn("<tt:Manual><tt:Address>192.0.2.44</tt:Address>"
                      "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual>", again)

    def test_host_name_through_curl(self):
        body = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                'xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body>'
                "<d:SetHostname><d:Name>%s</d:Name></d:SetHostname></s:Body></s:Envelope>")
        url = "http://127.0.0.1:%d/onvif/device_service" % self.port
        auth = ["--digest", "-u", "admin:" + ADMIN_PASSWORD]
        # curl shows the challenge first, then the answer.
        _, _, reply = host.curl(url, body % "cam-9", *auth)
        self.assertIn("HTTP/1.1 200 OK", reply)
        self.assertIn("<Device:SetHostnameResponse></Device:SetHostnameResponse>", reply)
        self.assertEqual(self.ok("getHostname")["result"], {"fromDHCP": False, "name": "cam-9"})
        self.assertIn("cam-9", store("Hostname"))

        status, _, reply = host.curl(url, body % "cam_9", *auth)
        self.assertIn("ter:InvalidHostname", reply)
        self.assertEqual(daemon_get("[Hostname]Name")["[Hostname]Name"], "cam-9")

    def test_dns_and_ntp_read_back(self):
        self.ok("setDNS", {"fromDHCP": False, "searchDomain": ["example.com"],
                           "DNSManual": [{"type": "IPv4", "IPv4Address": "192.0.2.53"}]})
        dns = self.ok("getDNS")["xml"]
        self.assertIn("<tt:FromDHCP>false</tt:FromDHCP>", dns)
        self.assertIn("<tt:DNSManual><tt:Type>IPv4</tt:Type>"
                      "<tt:IPv4Address>192.0.2.53</tt:IPv4Address></tt:DNSManual>", dns)
        self.assertIn("<tt:SearchDomain>example.com</tt:SearchDomain>", dns)
        self.assertEqual(daemon_get("[DNS/Manual]Servers")["[DNS/Manual]Servers"],
                         ["192.0.2.53"])
        self.assertIn("192.0.2.53", store("DNS/Manual"))

        self.ok("setNTP", {"fromDHCP": False,
                           "NTPManual": [{"type": "DNS", "DNSname": "ntp.example.com"},
                                         {"type": "IPv4", "IPv4Address": "192.0.2.123"}]})
        ntp = self.ok("getNTP")["xml"]
        self.assertIn("<tt:NTPManual><tt:Type>DNS</tt:Type><tt:DNSname>ntp.example.com"
                      "</tt:DNSname></tt:NTPManual><tt:NTPManual><tt:Type>IPv4</tt:Type>"
                      "<tt:IPv4Address>192.0.2.123</tt:IPv4Address></tt:NTPManual>", ntp)
        self.assertIn("ntp.example.com", store("NTP/Manual"))

    def soap(self, body):
        url = "http://127.0.0.1:%d/onvif/device_service" % self.port
        _, _, reply = host.curl(url, ENVELOPE % body, "--digest", "-u", "admin:" + ADMIN_PASSWORD)
        return reply

    def firewall_lists(self):
        got = daemon_get("[IPTables/Allow]IPv4List", "[IPTables/Deny]IPv4List")
        return got["[IPTables/Allow]IPv4List"], got["[IPTables/Deny]IPv4List"]

    def test_ip_filter_reaches_the_firewall(self):
        self.assertTrue(daemon_set({"[Settings]Apply": True})["success"])
        rules = os.path.join(self.camera.dir, "stub-calls", "iptables-restore.stdin")
        if os.path.exists(rules):
            os.unlink(rules)
        reply = self.soap(ip_filter("SetIPAddressFilter", "Allow", "192.0.2.5/32",
                                    "198.51.100.0/24"))
        self.assertIn("<Device:SetIPAddressFilterResponse>", reply)
        expected = ("# IPv4 address allow list\n"
                    "-A ADDR_FILTER -s 192.0.2.5/32 -j ACCEPT\n"
                    "-A ADDR_FILTER -s 198.51.100.0/24 -j ACCEPT\n\n"
                    "# IPv4 address deny list\n"
                    "-A ADDR_FILTER -s 0.0.0.0/0 -j DROP\n")

        def applied():
            try:
                with open(rules) as f:
                    return expected in f.read()
            except OSError:
                return False
        wait_for(applied, "the allow rules in iptables-restore's input")
        self.assertEqual(self.firewall_lists(),
                         (["192.0.2.5/32", "198.51.100.0/24"], ["0.0.0.0/0"]))

        # Add and Remove work on the allow filter whatever Type they name.
        self.assertIn("<Device:AddIPAddressFilterResponse>",
                      self.soap(ip_filter("AddIPAddressFilter", "Deny", "203.0.113.9/32")))
        self.assertIn("<Device:RemoveIPAddressFilterResponse>",
                      self.soap(ip_filter("RemoveIPAddressFilter", "Deny", "192.0.2.5/32")))
        self.assertEqual(self.firewall_lists(),
                         (["198.51.100.0/24", "203.0.113.9/32"], ["0.0.0.0/0"]))
        self.assertIn("ter:NoIPv4Address",
                      self.soap(ip_filter("RemoveIPAddressFilter", "Allow", "192.0.2.5/32")))
        got = self.soap("<d:GetIPAddressFilter/>")
        self.assertIn("<tt:Type>Allow</tt:Type><tt:IPv4Address><tt:Address>198.51.100.0"
                      "</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:IPv4Address>"
                      "<tt:IPv4Address><tt:Address>203.0.113.9</tt:Address>"
                      "<tt:PrefixLength>32</tt:PrefixLength></tt:IPv4Address></", got)

        # A deny filter, then an allow filter the daemon refuses: the deny
        # list stays in force, not the switch's deny-all.
        self.assertIn("<Device:SetIPAddressFilterResponse>",
                      self.soap(ip_filter("SetIPAddressFilter", "Deny", "198.51.100.7/32")))
        self.assertEqual(self.firewall_lists(), ([], ["198.51.100.7/32"]))
        reply = self.soap(ip_filter("SetIPAddressFilter", "Allow", "300.1.1.1/32"))
        self.assertIn("ter:InvalidIPv4Address", reply)
        self.assertEqual(self.firewall_lists(), ([], ["198.51.100.7/32"]))
        self.assertIn("<tt:Type>Deny</tt:Type><tt:IPv4Address><tt:Address>198.51.100.7"
                      "</tt:Address>", self.soap("<d:GetIPAddressFilter/>"))

    def test_protocols_and_gateways(self):
        self.assertTrue(daemon_set({"[Settings]Apply": False})["success"])
        xml = self.ok("getNetworkProtocols")["xml"]
        self.assertIn("<tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled>"
                      "<tt:Port>80</tt:Port>", xml)
        self.assertIn("<tt:Name>RTSP</tt:Name><tt:Enabled>true</tt:Enabled>"
                      "<tt:Port>554</tt:Port>", xml)
        reply = self.soap("<d:SetNetworkProtocols><d:NetworkProtocols><t:Name>HTTP</t:Name>"
                          "<t:Enabled>true</t:Enabled><t:Port>8080</t:Port>"
                          "</d:NetworkProtocols></d:SetNetworkProtocols>")
        self.assertIn("<Device:SetNetworkProtocolsResponse>", reply)
        self.assertEqual(daemon_get("[Webserver/HTTP]Port")["[Webserver/HTTP]Port"], 8080)
        self.assertIn("8080", store("Webserver/HTTP"))
        self.assertIn("<tt:Port>8080</tt:Port>", self.ok("getNetworkProtocols")["xml"])
        reply = self.soap("<d:SetNetworkProtocols><d:NetworkProtocols><t:Name>HTTP</t:Name>"
                          "<t:Enabled>true</t:Enabled><t:Port>80</t:Port>"
                          "</d:NetworkProtocols></d:SetNetworkProtocols>")
        self.assertIn("<Device:SetNetworkProtocolsResponse>", reply)
        self.assertEqual(daemon_get("[Webserver/HTTP]Port")["[Webserver/HTTP]Port"], 80)

        # The certificate store holds no certificate: HTTPS stays off.
        reply = self.soap("<d:SetNetworkProtocols><d:NetworkProtocols><t:Name>HTTPS</t:Name>"
                          "<t:Enabled>true</t:Enabled></d:NetworkProtocols>"
                          "</d:SetNetworkProtocols>")
        self.assertIn("ter:ClientAuth", reply)
        self.assertIs(daemon_get("[Webserver/HTTPS]Enabled")["[Webserver/HTTPS]Enabled"], False)

        got = self.ok("setNetworkDefaultGateway", {"IPv4Address": "192.0.2.254"})
        self.assertIn("<tt:IPv4Address>192.0.2.254</tt:IPv4Address>", got["xml"])
        self.assertEqual(daemon_get("[IPv4/Manual]Gateways")["[IPv4/Manual]Gateways"],
                         ["192.0.2.254"])
        self.assertIn("192.0.2.254", store("IPv4/Manual"))
        self.assertIn("<tt:IPv4Address>192.0.2.254</tt:IPv4Address>",
                      self.ok("getNetworkDefaultGateway")["xml"])

    def test_wrong_password_is_refused(self):
        outcome = onvif("getNetworkInterfaces", password="wrong")
        self.assertFalse(outcome["ok"], outcome)

    @staticmethod
    def netsetd_pid():
        program = os.path.realpath(NETSETD)
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry) == program:
                        return int(entry)
                except OSError:
                    pass
        raise AssertionError("netsetd is not running")


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    NETSETD = sys.argv.pop(1)
    ONVIF = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
