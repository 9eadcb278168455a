"""The JSON device API behind lighttpd on HTTP and HTTPS: logins against the
security service (an administrator, a viewer, a disabled and an expired
account), the device, user and system resources and the multi-edit, with the
friendly name read back from the settings server.

Run inside scripts/isolate: argv[1] is the folder of the host programs.
"""
import base64
import configparser
import hashlib
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
import harness  # noqa: E402
import vorlan_host_test as front  # noqa: E402

HOSTS = None
SOCKET = "/tmp/sockets/rest-server"
SECURITY = "com.vantrel.system.security"
ADMIN, ADMIN_PASSWORD = "admin", "Harness-Admin-Pw1"
VIEWER, VIEWER_PASSWORD = "watcher", "Watcher-Pw-4242"
LOCKED, STALE, OLD_PASSWORD = "locked", "stale", "Old-Password-123"
P = "/ostrevin-electric/veradin/"
UUID = "1b4e28ba-2fa1-11d2-883f-0016d3cca427"
ERROR_TYPE = "application/vnd.vantrel.error+json"
DEVICE_TYPE = "application/vnd.vantrel.device+json"
SYSTEM_TYPE = "application/vnd.vantrel.system+json"
MULTI_TYPE = "application/vnd.vantrel.multiedit+json"
COOKIE = r"^auth_token=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"

# Strict rules: a disabled account stays disabled, a password kept in the
# old digest form has expired.
SECURITY_DEFAULTS = """
[Security/PasswordRules]
Mode = Strict
[Security/User#%s]
Password = %s
Groups = 1
DisabledTimeEpoch = 1000
[Security/User#%s]
Password = %s
Groups = 1
""" % (LOCKED, hashlib.md5(OLD_PASSWORD.encode()).hexdigest(),
       STALE, hashlib.md5(OLD_PASSWORD.encode()).hexdigest())

DEVICE_DEFAULTS = """[Device/ReadOnly]
FirmwareVersion = 2.1.0-fam
HardwareFamily = fam
ModelName = TK-9
SerialNumber = SN0042
[Device/ReadOnly/Udn]
Basic = uuid:%s
[Device]
FriendlyName = Lobby
""" % UUID

HTTPS = """
server.modules += ("mod_openssl")
$SERVER["socket"] == "127.0.0.1:%d" {
  ssl.engine = "enable"
  ssl.pemfile = "%s"
}
"""


def b64(text):
    return base64.b64encode(text.encode()).decode()


def curl(url, *args):
    """Status, headers (lower-case names, Set-Cookie lines as a list) and body."""
    out = subprocess.run(["curl", "-sS", "-k", "--max-time", "30", "-D", "-", *args, url],
                         capture_output=True, check=True, timeout=60).stdout.decode()
    head, _, body = out.partition("\r\n\r\n")
    headers = {"set-cookie": []}
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "set-cookie":
            headers["set-cookie"].append(value.strip())
        else:
            headers[name.strip().lower()] = value.strip()
    return int(head.split(" ")[1]), headers, body


def login(user, password):
    return ["-H", "X-Veradin-User: " + user, "-H", "X-Veradin-Password: " + password]


def device(version, name="Lobby"):
    base = P + version + "/"
    return {"base_version": "2.1.0", "id": UUID, "links": [
        {"href": base + "devices/0", "method": "GET", "rel": "self", "type": DEVICE_TYPE},
        {"href": base + "devices/0/edit", "method": "PATCH", "rel": "edit",
         "type": DEVICE_TYPE}], "model": "TK-9", "name": name, "serial": "SN0042",
        "state": "online", "type": "camera", "version": "2.1.0-fam"}


def compact(document):
    return json.dumps(document, separators=(",", ":"))


class VeradinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            cls.set_up()
        except BaseException:
            cls.tear_down()
            raise

    @classmethod
    def set_up(cls):
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults", "gatrol.ini")) as f:
            cls.camera = harness.Camera(HOSTS, defaults=f.read() + SECURITY_DEFAULTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        with open(os.path.join(d, "defaults", "device.ini"), "w") as f:
            f.write(DEVICE_DEFAULTS)
        cls.camera.start_services()
        cls.add_viewer()
        notify = os.path.join(d, "host-notify")
        with open(os.path.join(d, "host.log"), "w") as out:
            cls.host = cls.camera.start([os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                                        notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        assert harness.wait_until(lambda: os.path.exists(SOCKET)), "no REST server"
        cls.start_front()

    @classmethod
    def add_viewer(cls):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = dbus.Interface(bus.get_object(SECURITY, "/" + SECURITY.replace(".", "/")),
                               SECURITY)
        answer = proxy.AddUsers(json.dumps({"Users": [
            {"Name": VIEWER, "Password": VIEWER_PASSWORD, "Group": 4}]}))
        bus.close()
        assert int(answer) == 0, answer

    @classmethod
    def start_front(cls):
        """lighttpd of the camera on HTTP, with an HTTPS socket beside it."""
        d = cls.camera.dir
        pem = os.path.join(d, "front.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-keyout", pem, "-out", pem + ".crt"],
                       check=True, capture_output=True)
        with open(pem, "a") as out, open(pem + ".crt") as crt:
            out.write(crt.read())
        cls.port = front.free_port()
        cls.https_port = cls.port
        while cls.https_port == cls.port:
            cls.https_port = front.free_port()
        cls.lighttpd = front.start_lighttpd(cls.camera, cls.port)
        # The same configuration with the HTTPS socket, restarted.
        cls.camera.end(cls.lighttpd)
        conf = os.path.join(d, "lighttpd.conf")
        with open(conf, "a") as f:
            f.write(HTTPS % (cls.https_port, pem))
        modules = os.path.realpath(os.path.join(HOSTS, "..", "gatrol", "webauth"))
        cls.lighttpd = cls.camera.start(["env", "LUA_CPATH_5_4=" + modules + "/?.so;;",
                                         "lighttpd", "-D", "-f", conf])
        assert harness.wait_until(lambda: front.listening(cls.https_port)
                                  and front.listening(cls.port)), "lighttpd not listening"

    @classmethod
    def tearDownClass(cls):
        cls.tear_down()

    @classmethod
    def tear_down(cls):
        try:
            path = os.path.join(cls.camera.dir, "host.log")
            if os.environ.get("VERADIN_TEST_LOGS") and os.path.exists(path):
                with open(path) as f:
                    sys.stderr.write(f.read()[-6000:])
        finally:
            cls.camera.stop()

    def https(self, path, *args):
        return curl("https://127.0.0.1:%d%s" % (self.https_port, path), *args)

    def http(self, path, *args):
        return curl("http://127.0.0.1:%d%s" % (self.port, path), *args)

    def local(self, path, *args):
        return curl("http://camera" + path, "--unix-socket", SOCKET, *args)

    def admin(self, path, *args):
        """Version 1.0 clients send the credentials plain, the others encoded."""
        if path.startswith(P + "1.0/") or any("version=1.0" in arg for arg in args):
            return self.https(path, *login(ADMIN, ADMIN_PASSWORD), *args)
        return self.https(path, *login(b64(ADMIN), b64(ADMIN_PASSWORD)), *args)

    def friendly_name(self):
        """[Device]FriendlyName as the settings server keeps it in its store."""
        data = os.path.join(self.camera.dir, "data")
        ini = configparser.RawConfigParser(strict=False, interpolation=None)
        ini.optionxform = str
        for name in sorted(os.listdir(data)):
            with open(os.path.join(data, name)) as f:
                ini.read_string(f.read())
        return ini.get("Device", "FriendlyName", fallback=None)

    def set_name(self, name):
        code, _, _ = self.local(P + "1.1/devices/0/edit", "-X", "PATCH", "-H",
                                "Content-Type: " + DEVICE_TYPE, "--data-binary",
                                json.dumps({"name": name}))
        self.assertEqual(code, 204)

    # --- logins ---

    def test_a_logins(self):
        admin64 = login(b64(ADMIN), b64(ADMIN_PASSWORD))
        cases = [
            # path, headers, status, error code, cookie set
            (P + "1.1/devices/0", admin64, 200, None, True),
            (P + "1.0/devices/0", login(ADMIN, ADMIN_PASSWORD), 200, None, True),
            # Version 1.1 passes the headers as sent: plain text fails.
            (P + "1.1/devices/0", login(ADMIN, ADMIN_PASSWORD), 403, "Unauthenticated", False),
            (P + "1.0/devices/0", admin64, 403, "Unauthenticated", False),
            (P + "1.1/devices/0", login(b64(ADMIN), b64("wrong")), 403, "Unauthenticated",
             False),
            # Without a version, plain text is tried again encoded.
            ("/system", login(ADMIN, ADMIN_PASSWORD), 406, None, True),
            ("/system", admin64, 406, None, True),
            (P + "1.1/devices/0", login(b64(VIEWER), b64(VIEWER_PASSWORD)), 403, "Unauthorized",
             False),
            (P + "1.0/devices/0", login(LOCKED, OLD_PASSWORD), 403, "Unauthenticated", False),
            (P + "1.0/devices/0", login(STALE, OLD_PASSWORD), 403, "AuthExpired", False),
            (P + "1.1/devices/0", [], 403, "Unauthenticated", False),
            (P + "1.1/nothing/here", [], 403, "Unauthenticated", False),
            (P + "1.1/devices/0", ["-H", "X-Veradin-User: " + b64(ADMIN)], 403,
             "Unauthenticated", False),
            (P + "1.1/devices/0", ["-H", "X-Veradin-Password: " + b64(ADMIN_PASSWORD)], 403,
             "Unauthenticated", False),
            (P + "1.1/devices/0", ["-b", "auth_token=0000000a-1111-4111-8111-111111111111"], 403,
             "AuthExpired", False),
            (P + "1.1/devices/0", ["-b", "auth_token=abc"], 403, "AuthExpired", False),
            (P + "1.1/devices/0", ["-b", "other=1"], 403, "Unauthenticated", False),
        ]
        for path, args, status, error, cookie in cases:
            with self.subTest(path=path, args=args):
                code, headers, body = self.https(path, *args)
                self.assertEqual(code, status)
                if error:
                    self.assertEqual(headers["content-type"], ERROR_TYPE)
                    self.assertEqual(body, compact({"code": error}))
                self.assertEqual(len(headers["set-cookie"]), 1 if cookie else 0)
                if cookie:
                    self.assertRegex(headers["set-cookie"][0], COOKIE)

    def test_b_cookies(self):
        code, headers, _ = self.admin(P + "1.1/devices/0")
        self.assertEqual(code, 200)
        cookie = headers["set-cookie"][0]
        value = cookie.split("=", 1)[1]
        for sent in (value, value.upper(), value[:8], value[:8] + "-anything-else"):
            with self.subTest(cookie=sent):
                code, headers, body = self.https(P + "1.1/devices/0", "-b", "auth_token=" + sent)
                self.assertEqual(code, 200)
                self.assertEqual(headers["set-cookie"], [])
                self.assertEqual(json.loads(body), device("1.1"))
        # User headers are judged before the cookie, alone as well.
        code, _, body = self.https(P + "1.1/devices/0", "-b", "auth_token=" + value, "-H",
                                   "X-Veradin-User: " + b64(ADMIN))
        self.assertEqual((code, body), (403, compact({"code": "Unauthenticated"})))
        # A viewer's session is not an administrator's.
        code, headers, _ = self.https("/system", *login(VIEWER, VIEWER_PASSWORD))
        self.assertEqual(code, 403)

    def test_c_http_logins_are_refused(self):
        for path, args in ((P + "1.0/devices/0", login(ADMIN, ADMIN_PASSWORD)),
                           ("/system", login(ADMIN, ADMIN_PASSWORD)),
                           (P + "1.1/nothing", login(b64(ADMIN), b64(ADMIN_PASSWORD)))):
            with self.subTest(path=path):
                code, headers, body = self.http(path, *args)
                self.assertEqual((code, body), (404, "Not Found"))
                self.assertEqual(headers["set-cookie"], [])
                self.assertEqual(headers["content-type"], "text/html; charset=UTF-8")
        # Refused logins are refused over http as well.
        code, _, body = self.http(P + "1.1/devices/0")
        self.assertEqual((code, body), (403, compact({"code": "Unauthenticated"})))

    def test_d_validation(self):
        edit = P + "1.1/devices/0/edit"
        name = ["--data-binary", '{"name":"Lobby"}']
        cases = [
            # path, extra curl arguments, status, Allow
            (P + "1.1/nothing", [], 404, None),
            (P + "1.1/devices/", [], 404, None),
            (P + "2.0/devices", [], 404, None),
            (edit, ["-X", "PUT", "-H", "Content-Type: " + DEVICE_TYPE] + name, 405, "PATCH"),
            (edit, [], 405, "PATCH"),
            (P + "1.0/devices/0", ["-X", "DELETE"], 405, "GET"),
            (P + "1.0/multiedit", ["-X", "POST", "-H", "Content-Type: " + MULTI_TYPE] + name,
             404, None),
            (edit, ["-X", "PATCH"] + name, 415, None),
            (edit, ["-X", "PATCH", "-H", "Content-Type: text/plain"] + name, 415, None),
            (edit, ["-X", "PATCH", "-H", "Content-Type: " + DEVICE_TYPE + " ; charset=utf-8"]
             + name, 415, None),
            (edit, ["-X", "PATCH", "-H", "Content-Type: " + DEVICE_TYPE + ";charset=utf-8"]
             + name, 204, None),
            (edit, ["-X", "PATCH", "-H", "Content-Type: " + DEVICE_TYPE, "-H",
                    "Content-Length: 0"], 400, None),
            (P + "1.0/devices?start=-1", [], 400, None),
            (P + "1.0/devices?start=1.5", [], 400, None),
            (P + "1.0/devices?count=many", [], 400, None),
            (P + "1.0/devices?start=%207%20", [], 200, None),
            (P + "1.0/devices", ["-H", "Accept: */*"], 200, None),
            (P + "1.0/devices", ["-H", "Accept: application/*"], 200, None),
            (P + "1.0/devices", ["-H", "Accept: application/vnd.vantrel.devices+json"], 200,
             None),
            (P + "1.0/devices", ["-H", "Accept: text/*"], 406, None),
            (P + "1.0/devices", ["-H", "Accept: application/vnd.vantrel.devices+json, */*"], 406,
             None),
        ]
        for path, args, status, allow in cases:
            with self.subTest(path=path, args=args):
                code, headers, body = self.admin(path, *args)
                self.assertEqual(code, status)
                self.assertEqual(headers.get("allow"), allow)
                if status == 204:
                    self.assertEqual(body, "")
                    self.assertNotIn("content-type", headers)
                elif status != 200:
                    self.assertEqual(headers["content-type"], "text/html; charset=UTF-8")
        # The camera's own processes are not asked to log in.
        for path, args, status in ((P + "1.1/nothing", [], 404),
                                   (P + "1.1/devices/0", ["-X", "DELETE"], 405),
                                   (P + "1.1/devices/0", [], 200),
                                   ("/system", ["-H", "Accept: */*; version=1.1"], 200)):
            with self.subTest(local=path):
                code, headers, _ = self.local(path, *args)
                self.assertEqual(code, status)
                self.assertEqual(headers["set-cookie"], [])

    # --- device and user ---

    def test_e_device_and_collection(self):
        self.assertEqual(json.loads(self.admin(P + "1.0/devices/0")[2]), device("1.0"))
        code, headers, body = self.admin(P + "1.1/devices/0?model=other")
        self.assertEqual((code, headers["content-type"]), (200, DEVICE_TYPE))
        self.assertEqual(body, compact(device("1.1")))
        cases = [
            # query, listed, collection header
            ("", True, {"total_items": 1}),
            ("?model=other", False, {"total_items": 0}),
            ("?model=TK-9&name=Lobby", True, {"total_items": 1}),
            ("?count=0", False, {"total_items": 1}),
            ("?start=1", False, {"start_index": 1, "total_items": 1}),
            ("?start=0", True, {"total_items": 1}),
            ("?id=" + UUID, True, {"total_items": 1}),
            ("?id=uuid:" + UUID, False, {"total_items": 0}),
            ("?state=offline", False, {"total_items": 0}),
            ("?type=camera&state=online", True, {"total_items": 1}),
            ("?type=encoder", False, {"total_items": 0}),
        ]
        for query, listed, header in cases:
            with self.subTest(query=query):
                code, headers, body = self.admin(P + "1.0/devices" + query)
                self.assertEqual(code, 200)
                self.assertEqual(headers["content-type"], "application/vnd.vantrel.devices+json")
                self.assertEqual(body, compact({"devices": [device("1.0")] if listed else [],
                                                "collection_header": header}))

    def test_f_user(self):
        for version in ("1.0", "1.1"):
            code, headers, body = self.admin(P + version + "/user")
            self.assertEqual((code, headers["content-type"]),
                             (200, "application/vnd.vantrel.user+json"))
            document = json.loads(body)
            self.assertEqual(document["links"], [{
                "href": P + version + "/user", "method": "GET", "rel": "self",
                "type": "application/vnd.vantrel.user+json"}])
            self.assertEqual(list(document), ["links", "password_expiration"])

    def test_g_edits(self):
        edit = P + "1.1/devices/0/edit"
        cases = [
            # body, status, error body, stored name
            ('{"name":"Hall"}', 204, "", "Hall"),
            ('{"name":7}', 400, "Bad Request", "Hall"),
            ('{"name":"A","name":"B"}', 400, "Bad Request", "Hall"),
            ('["name"]', 400, "Bad Request", "Hall"),
            ('not json', 400, "Bad Request", "Hall"),
            ('{"model":"x"}', 403, compact({"code": "ReadOnlyField", "field": "model"}), "Hall"),
            ('{"name":"Gate","id":"x"}', 403, compact({"code": "ReadOnlyField", "field": "id"}),
             "Hall"),
            ('{"colour":"red"}', 204, "", "Hall"),
            ('{}', 204, "", "Hall"),
            ('{"name":"Say \\"hi\\"\\\\"}', 204, "", 'Say "hi"\\'),
        ]
        for body_in, status, body_out, stored in cases:
            with self.subTest(body=body_in):
                code, _, body = self.admin(edit, "-X", "PATCH", "-H",
                                           "Content-Type: " + DEVICE_TYPE, "--data-binary",
                                           body_in)
                self.assertEqual((code, body), (status, body_out))
                self.assertEqual(self.friendly_name(), stored)
        code, _, body = self.admin(P + "1.0/devices/0")
        self.assertIn('"name":"Say \\"hi\\"\\\\"', body)
        self.assertEqual(json.loads(body)["name"], 'Say "hi"\\')
        self.set_name("Lobby")

    # --- the system resource ---

    def test_h_system(self):
        versions = compact({"supported_versions": ["1.0", "1.1"], "current_version": "1.1"})

        def links(version):
            base = P + version
            rows = [("/system", "GET", "self", SYSTEM_TYPE),
                    (base + "/devices", "GET", "/vantrel/rel/devices",
                     "application/vnd.vantrel.devices+json"),
                    (base + "/user", "GET", "/vantrel/rel/user",
                     "application/vnd.vantrel.user+json")]
            if version == "1.1":
                rows.append((base + "/multiedit", "POST", "/vantrel/rel/multiedit", MULTI_TYPE))
            return compact({"links": [dict(zip(("href", "method", "rel", "type"), row))
                                      for row in rows]})

        cases = [
            # Accept, status, content type, body
            (SYSTEM_TYPE + "; version=1.1", 200, SYSTEM_TYPE + "; version=1.1", links("1.1")),
            (SYSTEM_TYPE + ";version=1.0", 200, SYSTEM_TYPE + "; version=1.0", links("1.0")),
            (SYSTEM_TYPE + "; version=01.1", 200, SYSTEM_TYPE + "; version=1.1", links("1.1")),
            ("*/*; version=1.1", 200, SYSTEM_TYPE + "; version=1.1", links("1.1")),
            (None, 406, "application/vnd.vantrel.versions+json", versions),
            (SYSTEM_TYPE, 406, "application/vnd.vantrel.versions+json", versions),
            (SYSTEM_TYPE + "; charset=utf-8; version=1.1", 406,
             "application/vnd.vantrel.versions+json", versions),
            ("text/plain; version=1.1", 406, "application/vnd.vantrel.versions+json", versions),
            (SYSTEM_TYPE + "; version=2.0", 501, "text/html; charset=UTF-8", "Not Implemented"),
            (SYSTEM_TYPE + "; version=one", 501, "text/html; charset=UTF-8", "Not Implemented"),
        ]
        for accept, status, content_type, body_out in cases:
            with self.subTest(accept=accept):
                args = ["-H", "Accept: " + accept] if accept else []
                code, headers, body = self.admin("/system", *args)
                self.assertEqual((code, headers["content-type"], body),
                                 (status, content_type, body_out))
        for method in ("PUT", "POST", "DELETE"):
            with self.subTest(method=method):
                code, headers, _ = self.admin("/system", "-X", method, "-H",
                                              "Accept: */*; version=1.1", "-H",
                                              "Content-Type: text/plain", "--data", "x")
                self.assertEqual((code, headers.get("allow")), (405, "GET"))

    # --- multi-edit ---

    def multiedit(self, document, *args):
        body = document if isinstance(document, str) else json.dumps(document)
        return self.admin(P + "1.1/multiedit", "-X", "POST", "-H", "Content-Type: " + MULTI_TYPE,
                          "--data-binary", body, *args)

    def test_i_multiedit(self):
        def edit(name, href=P + "1.1/devices/0/edit", type=DEVICE_TYPE, **extra):
            item = {"href": href, "type": type, "resource": {"name": name}}
            item.update(extra)
            return item

        cases = [
            # edits, status, results (href, status), stored name
            ([], 200, [], "Lobby"),
            ([edit("One"), edit("Two")], 200, [(P + "1.1/devices/0/edit", 204)] * 2, "Two"),
            ([edit("Three", href=P + "1.0/devices/0/edit")], 200,
             [(P + "1.0/devices/0/edit", 204)], "Three"),
            ([{"href": P + "1.1/devices/0/edit", "type": DEVICE_TYPE,
               "resource": {"model": "x"}}, edit("Four")], 200,
             [(P + "1.1/devices/0/edit", 403), (P + "1.1/devices/0/edit", 204)], "Four"),
            ([{"href": P + "1.1/devices/0/edit", "type": DEVICE_TYPE, "resource": "Five"},
              edit("Six")], 200,
             [(P + "1.1/devices/0/edit", 400), (P + "1.1/devices/0/edit", 204)], "Six"),
            ([edit("x", href="/devices/0/edit"), edit("x", href=P + "1.1/devices/0"),
              edit("x", type="text/plain")], 200,
             [("/devices/0/edit", 404), (P + "1.1/devices/0", 405),
              (P + "1.1/devices/0/edit", 415)], "Six"),
            ([edit("x", href='/a"b')], 200, [('/a"b', 404)], "Six"),
            ([edit("Seven"), {"href": P + "1.1/devices/0/edit", "resource": {"name": "y"}}], 400,
             None, "Seven"),
            ([edit("Eight")] * 32, 200, [(P + "1.1/devices/0/edit", 204)] * 32, "Eight"),
            ([edit("Nine")] * 33, 400, None, "Eight"),
            ([edit("x"), "not an edit"], 400, None, "x"),
            ([{"href": 7, "type": DEVICE_TYPE, "resource": {}}], 400, None, "x"),
        ]
        for edits, status, results, stored in cases:
            with self.subTest(edits=json.dumps(edits)[:120]):
                code, headers, body = self.multiedit({"edits": edits, "other": 1})
                self.assertEqual(code, status)
                if results is None:
                    self.assertEqual(body, "Bad Request")
                else:
                    self.assertEqual(headers["content-type"],
                                     "application/vnd.vantrel.multieditresult+json")
                    self.assertEqual(body, compact({"results": [
                        {"href": h, "status": s} for h, s in results]}))
                self.assertEqual(self.friendly_name(), stored)
        for document in ('{"edits":{}}', '{"other":[]}', "[]", '{"edits":[{"href":"a",'
                         '"href":"b","type":"t","resource":1}]}'):
            with self.subTest(document=document):
                self.assertEqual(self.multiedit(document)[:3:2], (400, "Bad Request"))
        code, _, _ = self.admin(P + "1.1/multiedit", "-X", "POST", "-H",
                                "Content-Type: " + DEVICE_TYPE, "--data-binary", '{"edits":[]}')
        self.assertEqual(code, 415)
        self.set_name("Lobby")

    # --- without the security service, then without the settings server ---

    def test_y_security_service_gone(self):
        # Near the end: the security service stops for good.
        self.camera.end(self.camera.services[1])
        code, _, body = self.local(P + "1.1/user")
        self.assertEqual(code, 200)
        self.assertEqual(json.loads(body), {"links": [{
            "href": P + "1.1/user", "method": "GET", "rel": "self",
            "type": "application/vnd.vantrel.user+json"}]})
        with open(os.path.join(self.camera.dir, "host.log")) as f:
            self.assertIn("Can't connect to com.vantrel.system.security", f.read())
        for args in (login(b64(ADMIN), b64(ADMIN_PASSWORD)), ["-b", "auth_token=ABCDEF01"]):
            with self.subTest(args=args):
                code, headers, body = self.https(P + "1.1/devices/0", *args)
                self.assertEqual((code, body), (500, "Internal Server Error"))
                self.assertEqual(headers["set-cookie"], [])

    def test_z_settings_server_gone(self):
        # Last: the settings server stops for good.
        self.camera.end(self.camera.services[0])
        for path, args in ((P + "1.1/devices", []),
                           (P + "1.1/devices/0/edit", ["-X", "PATCH", "-H",
                                                       "Content-Type: " + DEVICE_TYPE,
                                                       "--data-binary", '{"name":"Gone"}'])):
            with self.subTest(path=path):
                code, _, body = self.local(path, *args)
                self.assertEqual(code, 500)
                self.assertNotIn("Gone", body)


if __name__ == "__main__":
    HOSTS = front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
