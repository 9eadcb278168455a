"""The web service's host program behind lighttpd, with the test service, the
settings server, a private system bus and the authentication service.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
import harness  # noqa: E402

HOSTS = None
SOCKET = "/tmp/sockets/vorlan-server"
ENV11 = "http://schemas.xmlsoap.org/soap/envelope/"
ENV12 = "http://www.w3.org/2003/05/soap-envelope"
WSSE = ("<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/>")

SYSTEMCTL = """#!/bin/sh
echo "$@" >> "%(dir)s/systemctl.calls"
exit $(cat "%(dir)s/systemctl.status" 2>/dev/null || echo 0)
"""


# An authentication service that refuses Digest (argv[1] "refuse") or
# fails to hand out a nonce (argv[1] "no-nonce").
SECURITY_STAND_IN = r'''
import sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
NAME = "com.vantrel.system.security"

class StandIn(dbus.service.Object):
    @dbus.service.method(NAME, in_signature="", out_signature="b")
    def AllowHttpDigest(self):
        return sys.argv[1] != "refuse"
    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def GetNonce(self):
        raise dbus.exceptions.DBusException("no nonce today")
    @dbus.service.method(NAME, in_signature="s", out_signature="as")
    def GetAllowedPermissions(self, token):
        return []

bus = dbus.SystemBus()
name = dbus.service.BusName(NAME, bus)
stand_in = StandIn(bus, "/com/vantrel/system/security")
print("ready", flush=True)
GLib.MainLoop().run()
'''


def envelope(body, header="", env=ENV12):
    return ('<s:Envelope xmlns:s="%s" xmlns:t="urn:schemas-vantrel-com:service:Test:1">%s'
            "<s:Body>%s</s:Body></s:Envelope>"
            % (env, "<s:Header>%s</s:Header>" % header if header else "", body))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def curl(url, body, *args):
    """Status line, header lines and body of one POST."""
    out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args, url, "-H",
                          "Content-Type: application/soap+xml", "--data-binary", body],
                         capture_output=True, check=True, timeout=30).stdout.decode()
    head, _, rest = out.partition("\r\n\r\n")
    lines = head.split("\r\n")
    return lines[0], lines[1:], rest


def direct(body, *headers):
    args = ["--unix-socket", SOCKET]
    for h in headers:
        args += ["-H", h]
    return curl("http://camera/control/Test-1", body, *args)


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def start_lighttpd(camera, port, camera_address="127.0.0.1"):
    """lighttpd in front of the web service, with the login step; the
    camera's own address besides loopback is camera_address."""
    top = os.path.join(HERE, "..", "..", "..")
    with open(os.path.join(HERE, "..", "lighttpd.conf.in")) as f:
        conf = f.read()
    for key, value in (("@PORT@", str(port)), ("@DIR@", camera.dir), ("@DOCROOT@", camera.dir),
                       ("@BIND@", "127.0.0.1"), ("@CAMERA@", camera_address),
                       ("@LOGIN@", os.path.realpath(
                           os.path.join(top, "gatrol", "webauth", "gatrol-login.lua")))):
        conf = conf.replace(key, value)
    path = os.path.join(camera.dir, "lighttpd.conf")
    with open(path, "w") as f:
        f.write(conf)
    modules = os.path.realpath(os.path.join(HOSTS, "..", "gatrol", "webauth"))
    proc = camera.start(["env", "LUA_CPATH_5_4=" + modules + "/?.so;;",
                         "lighttpd", "-D", "-f", path])
    assert harness.wait_until(lambda: listening(port)), "lighttpd not listening"
    return proc


class VorlanHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The authentication service's shipped settings, where a test wants them.
        cls.camera = harness.Camera(HOSTS, defaults=getattr(cls, "gatrol_defaults", ""))
        d = cls.camera.dir
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        path = os.path.join(cls.stubs, "systemctl")
        with open(path, "w") as f:
            f.write(SYSTEMCTL % {"dir": d})
        os.chmod(path, 0o755)
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write('<services><service name="StreamControl" serviceId="urn:x" '
                    'url="/control/StreamControl-1" '
                    'ns="urn:schemas-vantrel-com:service:StreamControl:1"/></services>')
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        # The recorder of overlay texts, standing in for the pipeline host's
        # metadata service.
        # A test class may describe more and ask for more services.
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            f.write(getattr(cls, "providers_description", '{"metaData": true}'))
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), providers,
             *getattr(cls, "providers_options", [])],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.host, cls.log = cls.start_host()
        cls.port = free_port()
        cls.lighttpd = start_lighttpd(cls.camera, cls.port)

    @classmethod
    def start_host(cls, name="host"):
        d = cls.camera.dir
        notify = os.path.join(d, name + "-notify")
        log = os.path.join(d, name + ".log")
        env_path = cls.stubs + ":" + os.environ["PATH"]
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)
        with open(log, "w") as out:
            proc = cls.camera.start(["env", "PATH=" + env_path,
                                     os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                                    notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        # READY=1 only once the socket listens.
        assert stat.S_ISSOCK(os.stat(SOCKET).st_mode)
        return proc, log

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def through_lighttpd(self, body, *args):
        return curl("http://127.0.0.1:%d/control/Test-1" % self.port, body, *args)

    def test_replies_carry_the_status_line_and_close(self):
        status, headers, body = direct(envelope("<t:Echo><text>hi</text></t:Echo>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(headers, ["Server: gSOAP/2.8", "X-Frame-Options: SAMEORIGIN",
                                   "Content-Type: application/soap+xml; charset=utf-8",
                                   "Content-Length: %d" % len(body.encode()),
                                   "Connection: close"])
        self.assertIn("<Test:EchoResponse><text>hi</text></Test:EchoResponse>", body)

        status, headers, body = self.through_lighttpd(envelope("<t:Echo><text>l</text></t:Echo>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertIn("<text>l</text>", body)

    def test_faults_keep_the_runtime_status(self):
        cases = [
            (envelope("<t:Nothing/>", env=ENV11), "HTTP/1.1 500 Internal Server Error",
             "Method 't:Nothing' not implemented"),
            (envelope("<t:Fault><text>9</text></t:Fault>"), "HTTP/1.1 400 Bad Request",
             "ter:AlarmToken"),
        ]
        for body, line, text in cases:
            for status, headers, reply in (direct(body), self.through_lighttpd(body)):
                self.assertEqual(status, line)
                self.assertIn(text, reply)
                self.assertFalse([h for h in headers if h.startswith("WWW-Authenticate")])

    def test_not_authorized_gets_a_digest_challenge(self):
        body = envelope("<t:Permission><text>none</text></t:Permission>")
        status, headers, reply = direct(body, "X-Forwarded-For: 10.1.1.1", "X-Host: cam")
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertEqual(len(headers), 5, headers)
        self.assertRegex(headers[0], r'^WWW-Authenticate: Digest realm="Frelan", '
                                     r'nonce="[0-9a-f]{32}", qop="auth,auth-int"$')
        self.assertEqual(headers[1:], ["Server: gSOAP/2.7",
                                       "Content-Type: application/soap+xml; charset=utf-8",
                                       "Content-Length: %d" % len(reply.encode()),
                                       "Connection: close"])
        self.assertIn("ter:NotAuthorized", reply)
        # A fresh nonce from the authentication service every time.
        again = direct(body, "X-Forwarded-For: 10.1.1.1")[1][0]
        self.assertNotEqual(again, headers[0])

        status, headers, _ = self.through_lighttpd(body)
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertTrue(headers[0].startswith('WWW-Authenticate: Digest realm="Frelan"'))

        # With a WS-Security header: 400 and no challenge (also over SOAP 1.1).
        for env in (ENV12, ENV11):
            wsse = envelope("<t:Permission><text>none</text></t:Permission>", WSSE, env)
            status, headers, reply = direct(wsse, "X-Forwarded-For: 10.1.1.1")
            self.assertEqual(status, "HTTP/1.1 400 Bad Request")
            self.assertFalse([h for h in headers if h.startswith("WWW-Authenticate")])
            self.assertIn("Sender not authorized", reply)

    def test_scheme_and_host_come_from_the_front_server(self):
        where = envelope("<t:Where><text>w</text></t:Where>")
        _, _, reply = self.through_lighttpd(where)
        self.assertIn("<text>http://127.0.0.1:%d</text>" % self.port, reply)
        _, _, reply = direct(where, "X-Host: 10.0.0.7:8443", "X-Forwarded-Proto: https")
        self.assertIn("<text>https://10.0.0.7:8443</text>", reply)
        _, _, reply = direct(where, "x_host: 10.0.0.8:81", "X-Forwarded-Proto: HTTPS")
        self.assertIn("<text>http://10.0.0.8:81</text>", reply)

    def test_one_request_per_connection(self):
        request = envelope("<t:Echo><text>one</text></t:Echo>").encode()
        post = (b"POST /control/Test-1 HTTP/1.1\r\nHost: camera\r\nContent-Type: text/xml\r\n"
                b"Content-Length: %d\r\n\r\n" % len(request)) + request
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(15)
        s.connect(SOCKET)
        s.sendall(post + post.replace(b"one", b"two"))
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        self.assertEqual(data.count(b"HTTP/1.1 "), 1, data)
        self.assertIn(b"<text>one</text>", data)
        self.assertNotIn(b"<text>two</text>", data)

    def stalled_post(self, port):
        """A POST whose Content-Length is complete and whose XML never closes."""
        body = envelope("<t:Echo><text>x</text></t:Echo>")[:-30].encode()
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"POST /control/Test-1 HTTP/1.1\r\nHost: cam\r\nContent-Type: text/xml\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return s

    def test_stalled_requests_do_not_hold_the_service(self):
        stalled = [self.stalled_post(self.port) for _ in range(6)]
        try:
            # Each would have held the service for the whole receive time-out.
            status, _, reply = curl("http://127.0.0.1:%d/control/Test-1" % self.port,
                                    envelope("<t:Echo><text>n</text></t:Echo>"), "--max-time", "5")
            self.assertEqual(status, "HTTP/1.1 200 OK")
            self.assertIn("<text>n</text>", reply)
            for s in stalled:
                self.assertTrue(s.recv(64).startswith(b"HTTP/1.1 "))
        finally:
            for s in stalled:
                s.close()

    def test_trickled_request_meets_one_deadline(self):
        s = socket.socket(socket.AF_UNIX)
        s.connect(SOCKET)
        s.settimeout(0.2)
        request = (b"POST /control/Test-1 HTTP/1.1\r\nHost: camera\r\nContent-Length: 10\r\n"
                   b"X-Padding: " + b"p" * 60)
        reply = b""
        try:
            # A byte every 0.2 s never leaves the connection idle: only a
            # deadline for the whole request ends it.
            for i in range(len(request)):
                try:
                    s.send(request[i:i + 1])
                    reply = s.recv(4096)
                    break
                except socket.timeout:
                    pass
                except OSError:
                    break
        finally:
            s.close()
        self.assertTrue(reply.startswith(b"HTTP/1.1 408 "), reply)

    def test_xml_beyond_the_bounds_is_refused_before_parsing(self):
        attributes = " ".join('a%d="1"' % i for i in range(100000))
        namespaces = " ".join('xmlns:n%d="urn:%d"' % (i, i) for i in range(100000))
        deep = "<t:Echo>" * 20000 + "</t:Echo>" * 20000
        path = os.path.join(self.camera.dir, "large-body.xml")
        for body in ("<t:Echo %s><text>x</text></t:Echo>" % attributes,
                     "<t:Echo %s><text>x</text></t:Echo>" % namespaces, deep):
            with open(path, "w") as f:
                f.write(envelope(body))
            status, _, reply = curl("http://127.0.0.1:%d/control/Test-1" % self.port,
                                    "@" + path, "--max-time", "5", "-H", "Expect:")
            self.assertEqual(status, "HTTP/1.1 400 Bad Request")
            self.assertIn("XML ", reply)
        self.assertEqual(self.through_lighttpd(envelope("<t:Echo><text>y</text></t:Echo>"))[0],
                         "HTTP/1.1 200 OK")

    def reload_twice(self):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.web.reload", "/com/vantrel/web/reload")
        call = proxy.get_dbus_method("ReloadWebServer", "com.vantrel.web.reload")
        return [bool(call()), bool(call())]

    def calls(self):
        try:
            with open(os.path.join(self.camera.dir, "systemctl.calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_reload_requests_share_one_job(self):
        before = len(self.calls())
        self.assertEqual(self.reload_twice(), [True, True])
        self.assertTrue(harness.wait_until(lambda: len(self.calls()) > before))
        time.sleep(1.2)  # two more ticks: nothing further runs
        self.assertEqual(self.calls()[before:], ["reload lighttpd.service"])

        # A failing reload is logged; the service goes on.
        status_file = os.path.join(self.camera.dir, "systemctl.status")
        with open(status_file, "w") as f:
            f.write("1\n")
        try:
            self.reload_twice()
            self.assertTrue(harness.wait_until(lambda: len(self.calls()) > before + 1))
            self.assertTrue(harness.wait_until(
                lambda: "Job reload lighttpd and restart pemberk failed" in self.read_log()))
        finally:
            os.unlink(status_file)
        self.assertEqual(direct(envelope("<t:Echo><text>x</text></t:Echo>"))[0],
                         "HTTP/1.1 200 OK")
        self.assertEqual(self.host.poll(), None)

    def test_main_loop_repeats_the_overlay_text(self):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        control = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        calls = control.get_dbus_method("GetCalls", "com.vantrel.simulation.Control")

        def texts():
            return [(c["member"], c["args"]) for c in json.loads(str(calls()))
                    if c["interface"] == "com.vantrel.video.metaData"]

        status, _, reply = direct(envelope("<t:MetaText><text>on air</text></t:MetaText>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertIn("<text>due</text>", reply)
        # The text at once, then the tick's ping of the text that fell due.
        self.assertTrue(harness.wait_until(lambda: len(texts()) >= 2), texts())
        self.assertEqual(texts()[:2], [("SetText", [5, 6, 0, "on air"])] * 2)
        self.assertNotIn("Main loop step metadata failed", self.read_log())

    def test_main_loop_stops_a_forwarded_move_after_ten_seconds(self):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        control = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        calls = control.get_dbus_method("GetCalls", "com.vantrel.simulation.Control")
        security = bus.get_object("com.vantrel.system.security", "/com/vantrel/system/security")
        allowed = security.get_dbus_method("GetAllowedPermissions", "com.vantrel.system.security")
        if "{d6f86cee-5c0c-41ce-a91f-b8563a2b94d6}" not in [str(p) for p in allowed("")]:
            self.skipTest("unauthenticated access lacks the forwarding permission")

        def pan():
            return [c for c in json.loads(str(calls()))
                    if c["interface"] == "com.vantrel.motion.pan"
                    and c["member"] == "SetRelativeVelocity"]

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(b"<rotation><x>4000</x></rotation>", ("127.0.0.1", 30001))
        self.assertTrue(harness.wait_until(lambda: len(pan()) >= 1), pan())
        self.assertEqual(pan()[0]["args"], [0.5, 300])
        # The main loop's time-out step: refreshes, then the stop.
        self.assertTrue(harness.wait_until(lambda: pan()[-1]["args"][0] == 0.0, 20.0), pan())
        moves = pan()
        self.assertGreaterEqual(len(moves), 3, moves)  # at 3, 6 and 9 s
        waited = moves[-1]["time"] - moves[0]["time"]
        self.assertTrue(10.0 <= waited <= 11.5, waited)

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def test_z_basic_challenge_without_digest(self):
        # Last: ends the authentication service.
        for proc in list(self.camera.services[1:]):
            self.camera.end(proc)
        body = envelope("<t:Permission><text>x</text></t:Permission>")
        for mode in ("refuse", "no-nonce", None):
            stand_in = None
            if mode:
                stand_in = self.camera.start(["/usr/bin/python3", "-c", SECURITY_STAND_IN, mode],
                                             stdout=subprocess.PIPE, text=True)
                self.assertEqual(stand_in.stdout.readline().strip(), "ready")
            try:
                status, headers, _ = direct(body, "X-Forwarded-For: 10.1.1.1")
                self.assertEqual(status, "HTTP/1.1 401 Unauthorized", mode)
                self.assertEqual(headers[0], 'WWW-Authenticate: Basic realm="Frelan"', mode)
                self.assertEqual(headers[1], "Server: gSOAP/2.7")
            finally:
                if stand_in:
                    self.camera.end(stand_in)
                    stand_in.stdout.close()

    def test_zz_stop_job_ends_the_service(self):
        first = self.host
        self.host, self.log = self.start_host("second")
        self.assertEqual(first.wait(timeout=20), 0)  # stopped by the earlier test
        status, _, reply = direct(envelope("<t:Stop><text>s</text></t:Stop>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertIn("<text>stopping</text>", reply)
        # Run returns; no connection is accepted any more.
        self.assertEqual(self.host.wait(timeout=20), 0)
        self.assertIn("A job asked the service to stop", self.read_log())

    def test_zy_sigterm_disposes_registry_first(self):
        self.host.send_signal(signal.SIGTERM)
        self.assertEqual(self.host.wait(timeout=20), 0)
        log = self.read_log()
        disposed = re.findall(r"Disposing of imp (\S+)", log)
        self.assertTrue(disposed, log)
        self.assertIn("VantrelServiceRegistryManager", disposed[0])
        self.assertIn("SoapIO", " ".join(disposed))

    def test_zzz_daemonised_starter_waits_for_release(self):
        d = self.camera.dir
        notify = os.path.join(d, "daemon-notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(notify)
        listener.settimeout(0)
        env = dict(os.environ, NOTIFY_SOCKET=notify)
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)
        try:
            starter = subprocess.run([os.path.join(HOSTS, "vorlan-test-host")], env=env,
                                     timeout=60, stdout=subprocess.DEVNULL)
            self.assertEqual(starter.returncode, 0)
            # The server listened before the starter was let go.
            self.assertTrue(stat.S_ISSOCK(os.stat(SOCKET).st_mode))
            self.assertTrue(harness.wait_until(lambda: self.ready(listener), 10))
            self.assertEqual(direct(envelope("<t:Echo><text>d</text></t:Echo>"))[0],
                             "HTTP/1.1 200 OK")
        finally:
            listener.close()
            for pid in self.daemons():
                os.kill(pid, signal.SIGTERM)
            harness.wait_until(lambda: not self.daemons())

    def test_zzzz_server_that_cannot_be_made_reports_errno(self):
        os.makedirs(SOCKET + "/in-the-way")
        try:
            notify = os.path.join(self.camera.dir, "failing-notify")
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            listener.bind(notify)
            listener.settimeout(120)
            proc = subprocess.run([os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                                  env=dict(os.environ, NOTIFY_SOCKET=notify), timeout=150,
                                  capture_output=True, text=True)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("Can't create gsoap server", proc.stderr)
            self.assertEqual(listener.recv(4096), b"ERRNO=5")
            listener.close()
        finally:
            os.rmdir(SOCKET + "/in-the-way")
            os.rmdir(SOCKET)

    @staticmethod
    def ready(listener):
        try:
            return b"READY=1" in listener.recv(4096)
        except BlockingIOError:
            return False

    @staticmethod
    def daemons():
        """The test hosts of this test's own mount namespace: tests of the host
        in other isolates run the same program beside it."""
        program = os.path.realpath(os.path.join(HOSTS, "vorlan-test-host"))
        own = os.readlink("/proc/self/ns/mnt")
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if (os.readlink("/proc/%s/exe" % entry) == program
                            and os.readlink("/proc/%s/ns/mnt" % entry) == own):
                        found.append(int(entry))
                except OSError:
                    pass
        return found


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
