"""The VMS's VantrelConfiguration, SoftwareUpdate and RekstorRegistration
services behind lighttpd with the login step, by curl as the administrator:
the settings server, the event compatibility host's registration service,
the simulated networking and restart services on a private bus, the
recording stand-ins of the programs and a python3 http.server with the
update manifests.
Run inside scripts/isolate (with the /etc overlay): argv[1] is the folder of
the host programs."""
import json
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
ADMIN_PASSWORD = "Harness-Admin-Pw1"
VC = "urn:schemas-vantrel-com:service:VantrelConfiguration:1"
SU = "urn:schemas-vantrel-com:service:SoftwareUpdate:1"
RR = "urn:schemas-vantrel-com:service:RekstorRegistration:1"
NETWORKING = "com.vantrel.networkingV2"
SM_GROUP = "Applications/castrel-events/SystemManager"
MODEL = "TV-3120-M"
NTP_KEYS = ["[NTP]Enabled", "[NTP/Manual]Enabled", "[NTP/Manual]Servers"]
# The web service serves the services registry that the event compatibility
# host reads: the simulated providers serve the networking service only.
PROVIDERS = {
    "settings": {"[NTP]Enabled": True, "[NTP/Manual]Enabled": True,
                 "[NTP/Manual]Servers": ["192.0.2.123"]}}
MANIFESTS = {
    "accepted.xml": "<moduleCatalog><packageVersion>4.13.0</packageVersion>"
                    "<modelName>%s</modelName></moduleCatalog>" % MODEL,
    "foreign.xml": "<moduleCatalog><packageVersion>4.13.0</packageVersion>"
                   "<modelName>TV-9999</modelName></moduleCatalog>",
    "broken.xml": "<moduleCatalog><packageVersion>",
}
# Runs the factory default stand-in only once the test has seen the reply
# (the file "replied"); a job that ran before the reply never records.
FCTRYDFLT = """#!/bin/sh
i=0
while [ ! -f "%(dir)s/replied" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
[ -f "%(dir)s/replied" ] || exit 1
exec "%(stubs)s/fctrydflt" "$@"
"""


def envelope(namespace, operation, inner=""):
    return ('<s:Envelope xmlns:s="%s" xmlns:v="%s"><s:Body><v:%s>%s</v:%s></s:Body>'
            "</s:Envelope>" % (host.ENV12, namespace, operation, inner, operation))


def settings(pattern):
    """The settings server's groups of the pattern as a dict of dicts."""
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
    groups, group = {}, None
    for line in data.decode().splitlines():
        m = re.match(r"^\[(.*)\]$", line)
        if m:
            group = groups.setdefault(m.group(1), {})
        elif group is not None and " = " in line:
            key, _, value = line.partition(" = ")
            group[key] = value
        elif group is not None and line.endswith(" ="):
            group[line[:-2]] = ""
    return groups


def merge(text):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"merge\n%s.\nquit\n" % text.encode())
    while s.recv(4096):
        pass
    s.close()


class VantrelConfigurationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults", "gatrol.ini")) as f:
            cls.camera = harness.Camera(HOSTS, defaults=f.read())
        d = cls.camera.dir
        cls.stub_dir = os.path.join(d, "stub-calls")
        os.makedirs(cls.stub_dir)
        stubs = os.path.join(TOP, "platform", "stubs")
        cls.own_stubs = os.path.join(d, "stubs")
        os.makedirs(cls.own_stubs)
        path = os.path.join(cls.own_stubs, "fctrydflt")
        with open(path, "w") as f:
            f.write(FCTRYDFLT % {"dir": d, "stubs": stubs})
        os.chmod(path, 0o755)
        cls.path = "%s:%s:%s" % (cls.own_stubs, stubs, os.environ["PATH"])

        # The update manifests, served over HTTP.
        cls.www = os.path.join(d, "www")
        os.makedirs(cls.www)
        for name, text in MANIFESTS.items():
            with open(os.path.join(cls.www, name), "w") as f:
                f.write(text)
        cls.www_port = host.free_port()
        cls.camera.start(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                          "--directory", cls.www, str(cls.www_port)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert harness.wait_until(lambda: host.listening(cls.www_port)), "no manifest server"

        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        # The services registry the web service serves on the bus, which the
        # event compatibility host describes.
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services>%s</services>" % "".join(
                '<service name="%s" serviceId="urn:schemas-vantrel-com:serviceId:%s-1" '
                'url="/control/%s-1" ns="urn:schemas-vantrel-com:service:%s:1" '
                'deviceType="urn:schemas-vantrel-com:device:Camera:1"/>' % ((name,) * 4)
                for name in ("RekstorRegistration", "SoftwareUpdate", "VantrelConfiguration")))
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 7\nlog.stdout = true\n"
                    "[Device/ReadOnly]\nModelName = %s\nModelNumber = TV-3120\n"
                    "FirmwareVersion = 4.12.3\n"
                    "[Networking/Discovery/Upnp]\nDeviceUrl = http://0.0.0.0:8019/Device.xml\n"
                    "[Castrel/Compatibility/UpdateService]\nUpdateScript = %s/fwupdate\n"
                    % (d, MODEL, stubs))
        # The event compatibility host's presentation.
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults",
                               "castrel-events.ini")) as f:
            castrel = f.read()
        castrel = castrel.replace("DescriptionInput = /etc/castrel-events/Device.xml",
                                  "DescriptionInput = %s/hosts/castrel-events/Device.xml" % TOP)
        castrel = castrel.replace("DescriptionUrl = http://0.0.0.0/Device.xml",
                                  "DescriptionUrl = http://0.0.0.0:%d/Device.xml"
                                  % host.free_port())
        with open(os.path.join(d, "defaults", "castrel-events.ini"), "w") as f:
            f.write(castrel.replace("AdvertiseSeconds = 900",
                                    "AdvertiseSeconds = 900\nAuxNotifyPort = 1234"))
        cls.camera.start_services()

        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(PROVIDERS, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             providers, "--networking"], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.host = cls.start_host("host")
        cls.castrel = cls.start_castrel()
        cls.port = host.free_port()
        host.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def start_castrel(cls):
        d = cls.camera.dir
        notify = os.path.join(d, "castrel-notify")
        with open(os.path.join(d, "castrel.log"), "a") as out:
            proc = cls.camera.start([os.path.join(HOSTS, "castrel-events-host"), "--foreground"],
                                    notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "castrel-events-host not ready"
        return proc

    @classmethod
    def start_host(cls, name):
        d = cls.camera.dir
        notify = os.path.join(d, name + "-notify")
        cls.log = os.path.join(d, name + ".log")
        if os.path.exists(host.SOCKET):
            os.unlink(host.SOCKET)
        with open(cls.log, "w") as out:
            proc = cls.camera.start(
                ["env", "PATH=" + cls.path, "TAVIK_STUB_DIR=" + cls.stub_dir,
                 os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                notify, stdout=out, stderr=subprocess.STDOUT)
        if not harness.wait_ready(notify):
            with open(cls.log) as f:
                raise AssertionError("vorlan-test-host not ready:\n" + f.read()[-3000:])
        return proc

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, service, namespace, operation, inner="", *extra):
        """Status line and body of the last answer."""
        status, headers, reply = host.curl(
            "http://127.0.0.1:%d/control/%s-1" % (self.port, service),
            envelope(namespace, operation, inner), "--digest", "-u", "admin:" + ADMIN_PASSWORD,
            *extra)
        whole = "\r\n".join([status] + headers) + "\r\n\r\n" + reply
        head, _, text = whole[whole.rfind("HTTP/1.1 "):].partition("\r\n\r\n")
        return head.split("\r\n")[0], text

    def vc(self, operation, inner="", *extra):
        return self.post("VantrelConfiguration", VC, operation, inner, *extra)

    def assertFault(self, reply, code, reason):
        self.assertIn("<SOAP-ENV:Value>SOAP-ENV:%s</SOAP-ENV:Value>" % code, reply)
        self.assertIn('<SOAP-ENV:Text xml:lang="en">%s</SOAP-ENV:Text>' % reason, reply)

    def control(self, member, *args):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        answer = proxy.get_dbus_method(member, "com.vantrel.simulation.Control")(*args)
        bus.close()
        return answer

    def taken(self, member, interface=NETWORKING):
        """The calls of the member since the last take, their first arguments."""
        return [str(c["args"][0]) if c["args"] else None
                for c in json.loads(str(self.control("TakeCalls")))
                if c["member"] == member and c["interface"] == interface]

    def stub_calls(self):
        try:
            with open(os.path.join(self.stub_dir, "calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def host_log(self):
        with open(self.log) as f:
            return f.read()

    # ---- identity

    def test_identity_from_the_settings_and_the_address_the_client_used(self):
        status, reply = self.vc("GetLocation")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<VantrelConfiguration:GetLocationResponse><location>"
                      "http://127.0.0.1:%d/Device.xml</location>" % self.port, reply)
        _, reply = self.vc("GetLocation", "", "-H", "Host: 192.0.2.9:8081")
        self.assertIn("<location>http://192.0.2.9:8081/Device.xml</location>", reply)
        _, reply = self.vc("GetModelName", "")
        self.assertIn("<VantrelConfiguration:GetModelNameResponse><modelName>%s</modelName>"
                      % MODEL, reply)
        _, reply = self.vc("GetModelNumber")
        self.assertIn("<modelNumber>TV-3120</modelNumber>", reply)

    def test_set_description_is_not_implemented(self):
        for inner in ("", "<location>http://x/</location><actionVersion>1</actionVersion>"):
            status, reply = self.vc("SetDescription", inner)
            self.assertEqual(status, "HTTP/1.1 500 Internal Server Error", reply)
            self.assertFault(reply, "Receiver", "not implemented")
        # The operation's logger names the operation first.
        self.assertIn("SetDescription/VantrelConfiguration [ERROR] :: Server fault: not implemented",
                      self.host_log())

    # ---- NTP

    def test_set_configuration_sends_the_ntp_settings(self):
        self.control("ClearCalls")
        address = 'ntp"one\\two.example'
        xml_address = address.replace('"', "&quot;")
        status, reply = self.vc("SetConfiguration",
                                "<modelName>ignored</modelName><vantrelConfig>"
                                "<renewInterval>5</renewInterval><ntpAddress>%s</ntpAddress>"
                                "</vantrelConfig>" % xml_address)
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<VantrelConfiguration:SetConfigurationResponse", reply)
        sent = self.taken("Set")
        self.assertEqual(sent, [
            '{"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/IPv4/DHCP]Enabled":false,'
            '"[NTP/IPv6/DHCP]Enabled":false,"[NTP/IPv6/Discovery]Enabled":false,'
            '"[NTP/Manual]Servers":["ntp\\"one\\\\two.example"]}'])
        self.assertEqual(json.loads(sent[0])["[NTP/Manual]Servers"], [address])

        # Without an address, or with an empty one: NTP off, nothing else.
        for inner in ("<vantrelConfig><ntpAddress></ntpAddress></vantrelConfig>",
                      "<vantrelConfig><renewInterval>1</renewInterval></vantrelConfig>"):
            status, reply = self.vc("SetConfiguration", inner)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertEqual(self.taken("Set"), ['{"[NTP]Enabled":false}'])

        # Without the record: refused, nothing sent.
        status, reply = self.vc("SetConfiguration", "<modelName>m</modelName>")
        self.assertFault(reply, "Sender", "Missing: vantrelConfig")
        self.assertEqual(self.taken("Set"), [])

    def test_set_configuration_fails_unless_the_service_says_success(self):
        inner = "<vantrelConfig><ntpAddress>192.0.2.1</ntpAddress></vantrelConfig>"
        try:
            for answer in ('{"errors":[]}', '{"success":false}', "not json", '["success"]',
                           '{"success":"true"}'):
                with self.subTest(answer=answer):
                    self.control("SetAnswer", answer)
                    status, reply = self.vc("SetConfiguration", inner)
                    self.assertEqual(status, "HTTP/1.1 500 Internal Server Error", reply)
                    self.assertFault(reply, "Receiver", "Action failed")
            self.control("SetAnswer", "")
            self.control("FailMethod", "Set", "org.freedesktop.DBus.Error.Failed")
            _, reply = self.vc("SetConfiguration", inner)
            self.assertFault(reply, "Receiver", "Action failed")
        finally:
            self.control("FailMethod", "Set", "")
            self.control("SetAnswer", '{"success":true}')
        status, _ = self.vc("SetConfiguration", inner)
        self.assertEqual(status, "HTTP/1.1 200 OK")

    def get_configuration(self, enabled, manual, servers):
        for name, value in zip(NTP_KEYS, (enabled, manual, servers)):
            self.control("SetSetting", name, "" if value is None else json.dumps(value))
        return self.vc("GetConfiguration")

    def test_get_configuration_reads_the_manual_server(self):
        cases = [
            (True, True, ["ntp1.example", "ntp2.example"], "ntp1.example"),
            (True, False, ["ntp1.example"], ""),
            (True, True, [], ""),
            (False, True, ["ntp1.example"], ""),
        ]
        try:
            for enabled, manual, servers, expected in cases:
                with self.subTest(enabled=enabled, manual=manual, servers=servers):
                    self.control("ClearCalls")
                    status, reply = self.get_configuration(enabled, manual, servers)
                    self.assertEqual(status, "HTTP/1.1 200 OK", reply)
                    self.assertIn(
                        "<VantrelConfiguration:GetConfigurationResponse><vantrelConfig>"
                        "<renewInterval>1800</renewInterval><startupInterval>0</startupInterval>"
                        "%s<shutdownWatchdogTimeout>false"
                        "</shutdownWatchdogTimeout><allowSystemUpdate>true</allowSystemUpdate>"
                        "<isSynced>" % ("<ntpAddress>%s</ntpAddress>" % expected if expected
                                        else "<ntpAddress/>"), reply)
                    self.assertEqual(self.taken("Get"), [json.dumps(
                        {"settings": NTP_KEYS}, separators=(",", ":"))])
            # A flag of another kind, or a missing one: refused.
            for values in (("yes", True, []), (True, None, []), (True, True, "ntp")):
                with self.subTest(values=values):
                    status, reply = self.get_configuration(*values)
                    self.assertFault(reply, "Receiver", "Action failed")
        finally:
            self.get_configuration(True, True, ["192.0.2.123"])

    # ---- registration

    def test_registration_operations_reach_the_registration_service(self):
        self.forget_registration()
        merge("[%s]\nIsRegistered = true\nAddress = 192.0.2.50:8000\n" % SM_GROUP)
        _, reply = self.vc("IsRegistered")
        self.assertIn("<VantrelConfiguration:IsRegisteredResponse><isRegistered>1</isRegistered>",
                      reply)
        status, reply = self.vc("ResetSecurity", "<modelName>x</modelName>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<VantrelConfiguration:ResetSecurityResponse", reply)
        # The registration thread forgets the registration and the address.
        self.assertTrue(harness.wait_until(
            lambda: settings(SM_GROUP).get(SM_GROUP, {}).get("Address") == ""))
        self.assertEqual(settings(SM_GROUP)[SM_GROUP]["IsRegistered"], "false")
        _, reply = self.vc("IsRegistered")
        self.assertIn("<isRegistered>0</isRegistered>", reply)

    def forget_registration(self):
        """ResetSecurity until it took: the registration service idles.
        A change of the group "Applications/castrel-events/upnp" (Register's
        AuxNotifyPort) makes the event compatibility host rebuild its
        presentation, registration included; a request that its old
        registration thread queued just before is dropped with it, so the
        request is sent again when the address stays for long (a request sent
        again too early would forget a later registration)."""
        def forgotten():
            status, reply = self.vc("ResetSecurity")
            self.assertIn(status, ("HTTP/1.1 200 OK", "HTTP/1.1 500 Internal Server Error"),
                          reply)
            return harness.wait_until(
                lambda: settings(SM_GROUP).get(SM_GROUP, {}).get("Address") == "", 10)
        self.assertTrue(any(forgotten() for _ in range(3)))

    def restart_castrel(self):
        self.camera.end(self.castrel)
        VantrelConfigurationTest.castrel = self.start_castrel()

    def test_reset_synced_clears_the_synchronisation(self):
        # A registration that the system manager synchronised, as the
        # registration service finds it at its start: the stored description
        # checksum is the current one (the first start stores it; a changed
        # description counts as unsynchronised).
        self.forget_registration()
        self.restart_castrel()
        merge("[%s]\nIsSynced = true\n" % SM_GROUP)
        self.restart_castrel()
        _, reply = self.vc("GetConfiguration")
        self.assertIn("<isSynced>true</isSynced>", reply)
        status, reply = self.vc("ResetSynced")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertTrue(harness.wait_until(
            lambda: settings(SM_GROUP)[SM_GROUP].get("IsSynced") == "false"))
        _, reply = self.vc("GetConfiguration")
        self.assertIn("<isSynced>false</isSynced>", reply)

    def test_y_is_synced_false_without_the_registration_service(self):
        self.camera.end(self.castrel)
        try:
            status, reply = self.vc("GetConfiguration")
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn("<isSynced>false</isSynced>", reply)
            self.assertIn("Failed to get a value for isSynced: ", self.host_log())
            # The other operations fail with the bus error.
            _, reply = self.vc("IsRegistered")
            self.assertIn("SOAP-ENV:Receiver", reply)
        finally:
            VantrelConfigurationTest.castrel = self.start_castrel()

    def register(self, udn=None, ntp=None, sm=None, port=None):
        inner = ""
        for name, value in (("newCameraUdn", udn), ("smIpAddress", sm), ("ntpAddress", ntp),
                            ("ssdpNotifyPort", port)):
            if value is not None:
                inner += "<%s>%s</%s>" % (name, value, name)
        return self.post("RekstorRegistration", RR, "Register", inner)

    def stored(self, expected=None):
        """The three settings Register writes; with `expected`, once they
        read so (a merge is not answered: another connection may read the
        settings before the server took it)."""
        if expected is not None:
            harness.wait_until(lambda: self.stored() == expected)
        groups = settings("*")
        return (groups.get("Device/ReadOnly/Udn", {}).get("Camera"),
                groups.get("Networking", {}).get("NtpServer"),
                groups.get("Applications/castrel-events/upnp", {}).get("AuxNotifyPort"))

    def test_register_takes_the_camera_over(self):
        # Empty elements pass; without a port the stored one (from the
        # defaults) stays.
        status, reply = self.register("", "", "127.0.0.2:9")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(self.stored(("uuid:", "", "1234")), ("uuid:", "", "1234"))
        # The registration service was told the manager's address.
        self.assertTrue(harness.wait_until(
            lambda: settings(SM_GROUP)[SM_GROUP].get("Address") == "127.0.0.2:9"))
        self.forget_registration()
        # A port changes the event compatibility host's presentation, which it
        # rebuilds, its registration service included: a registration request
        # that meets the rebuild is lost there, so only the settings count.
        for port in ("0", "65535"):
            with self.subTest(port=port):
                status, reply = self.register("1f2e-%s" % port, "192.0.2.123", "127.0.0.1:9",
                                              port)
                self.assertEqual(status, "HTTP/1.1 200 OK", reply)
                self.assertIn("<RekstorRegistration:RegisterResponse", reply)
                expected = ("uuid:1f2e-%s" % port, "192.0.2.123", port)
                self.assertEqual(self.stored(expected), expected)
        self.forget_registration()

    def test_register_names_the_first_missing_element_and_writes_nothing(self):
        before = self.stored()
        cases = [
            ((None, "192.0.2.1", None), "newCameraUdn"),
            ((None, None, None), "newCameraUdn"),
            (("u", None, None), "ntpAddress"),
            (("u", "192.0.2.1", None), "smIpAddress"),
        ]
        for (udn, ntp, sm), name in cases:
            with self.subTest(missing=name, udn=udn, ntp=ntp):
                status, reply = self.register(udn, ntp, sm, "7")
                self.assertEqual(status, "HTTP/1.1 400 Bad Request", reply)
                self.assertFault(reply, "Sender", "Missing: " + name)
                self.assertEqual(self.stored(), before)

    # ---- restart and reset

    def test_restart_asks_the_restart_service_and_falls_back_to_the_script(self):
        self.control("ClearCalls")
        status, reply = self.vc("Restart", "<modelName>x</modelName>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<VantrelConfiguration:RestartResponse", reply)
        self.assertEqual(len(self.taken("RequestRestart", "com.vantrel.system.restart")), 1)
        self.assertNotIn("restart.sh\t-k\t-s", self.stub_calls())

        self.control("FailMethod", "RequestRestart", "org.freedesktop.DBus.Error.Failed")
        try:
            status, reply = self.vc("Restart")
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn("<VantrelConfiguration:RestartResponse", reply)
            self.assertTrue(harness.wait_until(
                lambda: "restart.sh\t-k\t-s" in self.stub_calls()))
            self.assertIn("Restart Request failed, falling back to reboot script.",
                          self.host_log())
        finally:
            self.control("FailMethod", "RequestRestart", "")
        # The web service goes on serving.
        self.assertEqual(self.vc("GetModelNumber")[0], "HTTP/1.1 200 OK")

    def test_z_reset_configuration_answers_before_the_factory_default(self):
        status, reply = self.vc("ResetConfiguration")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<VantrelConfiguration:ResetConfigurationResponse", reply)
        open(os.path.join(self.camera.dir, "replied"), "w").close()
        self.assertTrue(harness.wait_until(lambda: "fctrydflt" in self.stub_calls()))
        # The job's success ends the web service.
        self.assertEqual(self.host.wait(timeout=30), 0)

    # ---- software update

    def su(self, operation, inner=""):
        return self.post("SoftwareUpdate", SU, operation, inner)

    def update(self, model, manifest, package="http://192.0.2.5/fw.pkg"):
        inner = ""
        for name, value in (("modelName", model), ("manifestURL", manifest),
                            ("updateURL", package)):
            if value is not None:
                inner += "<%s>%s</%s>" % (name, value, name)
        return self.su("Update", inner)

    def manifest(self, name):
        return "http://127.0.0.1:%d/%s" % (self.www_port, name)

    def test_get_modules_describes_the_camera(self):
        status, reply = self.su("GetModules")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertRegex(reply, "<SoftwareUpdate:GetModulesResponse><moduleCatalog>"
                                "<modules( ?/>|></modules>)<modelName>%s</modelName>"
                                "<failInterval>600</failInterval><forceUpdate>1</forceUpdate>"
                                "<platform>arm</platform><os>Linux</os>"
                                "<packageVersion>4.12.3</packageVersion>"
                                "<resultURL>http://127.0.0.1:%d/Manifest.xml</resultURL>"
                                "</moduleCatalog></SoftwareUpdate:GetModulesResponse>"
                         % (MODEL, self.port))

    def test_update_runs_the_update_program_for_an_accepted_manifest(self):
        before = len(self.stub_calls())
        status, reply = self.update(MODEL, self.manifest("accepted.xml"))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<SoftwareUpdate:UpdateResponse><updating>1</updating>", reply)
        self.assertEqual(self.stub_calls()[before:], [
            "fwupdate\thttp://192.0.2.5/fw.pkg\t%s\t%s" % (MODEL, self.manifest("accepted.xml"))])

        status, reply = self.update(MODEL, self.manifest("foreign.xml"))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<updating>0</updating>", reply)
        self.assertEqual(len(self.stub_calls()), before + 1)

    def test_update_faults_start_nothing(self):
        before = len(self.stub_calls())
        cases = [
            ((MODEL.lower(), self.manifest("accepted.xml"), "p"), "Invalid modelName element"),
            ((None, self.manifest("accepted.xml"), "p"), "Invalid modelName element"),
            ((MODEL, None, "p"), "Missing: manifestURL"),
            ((MODEL, self.manifest("accepted.xml"), None), "Missing: updateURL"),
            ((MODEL, self.manifest("broken.xml"), "p"),
             "Failed to parse document at " + self.manifest("broken.xml")),
            ((MODEL, self.manifest("absent.xml"), "p"),
             "Failed to parse document at " + self.manifest("absent.xml")),
        ]
        for args, reason in cases:
            with self.subTest(reason=reason):
                status, reply = self.update(*args)
                self.assertEqual(status, "HTTP/1.1 500 Internal Server Error", reply)
                self.assertFault(reply, "Receiver", reason)
        self.assertEqual(len(self.stub_calls()), before)
        self.assertIn("An exception occurred: Invalid modelName element", self.host_log())


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
