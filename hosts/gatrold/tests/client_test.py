"""The flat gatrol_* functions of libgatrol, loaded with ctypes, as an outside
program uses them: against the real service (gatrold with the settings
server on a private bus), against a fake security service that counts calls,
with no service at all, with curl as an HTTP Digest client and with
python3-zeep's WS-Security UsernameToken. Run inside scripts/isolate:
    client_test.py LIBGATROL HOSTS_DIR
"""
import base64
import ctypes
import hashlib
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LIB_PATH = sys.argv.pop(1) if len(sys.argv) > 2 else "build/gatrol/libgatrol.so"
HOSTS = sys.argv.pop(1) if len(sys.argv) > 1 else "build/hosts"
ADMIN_PASSWORD = "Client-Admin-Pw1"
NAME = "com.vantrel.system.security"
PATH = "/com/vantrel/system/security"

lib = ctypes.CDLL(LIB_PATH)
P, S, U, I, B = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_char_p
lib.gatrol_open.restype = P
lib.gatrol_close.argtypes = [P]
lib.gatrol_authenticate.argtypes = [P, S, U, S, U, S, B]
lib.gatrol_authenticate_http.argtypes = [P, S, S, S, I, S, S, S, S, S, B]
lib.gatrol_authenticate_wsse.argtypes = [P, S, S, S, S, S, B]
lib.gatrol_is_authenticated.argtypes = [P, S]
lib.gatrol_is_protected.argtypes = [P, S]
lib.gatrol_authorize.argtypes = [P, S, S]
lib.gatrol_allow_http_digest.argtypes = [P]
lib.gatrol_get_nonce.argtypes = [P, B]
lib.gatrol_xml_create.restype = P
lib.gatrol_xml_parse.argtypes = [P, S, U]
lib.gatrol_xml_result.argtypes = [P]
for getter in ("username", "password", "type", "nonce", "created"):
    getattr(lib, "gatrol_xml_" + getter).argtypes = [P]
    getattr(lib, "gatrol_xml_" + getter).restype = S
lib.gatrol_xml_destroy.argtypes = [P]

RULES = "[Applications/gatrol/Rules]\n/admin/a.cgi = @admins\n"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def buffer(size, fill=b"untouched"):
    buf = ctypes.create_string_buffer(size)
    buf.value = fill[:size - 1]
    return buf


def login(handle, user, password, mode=b"", token=None):
    return lib.gatrol_authenticate(handle, user, len(user), password, len(password), mode, token)


# One bus for the whole process: libdbus reads the system bus address once.
CAMERA = None


def setUpModule():
    global CAMERA
    CAMERA = harness.Camera(HOSTS, ADMIN_PASSWORD, RULES)


def tearDownModule():
    CAMERA.stop()


class RealServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.addClassCleanup(CAMERA.stop_services)
        CAMERA.start_services()
        cls.handle = lib.gatrol_open()
        assert cls.handle
        cls.addClassCleanup(lib.gatrol_close, cls.handle)

    def test_logins_and_buffers(self):
        pw = ADMIN_PASSWORD.encode()
        token = buffer(9)
        self.assertEqual(login(self.handle, b"admin", pw, b"", token), 1)
        self.assertRegex(token.value.decode(), r"^[0-9A-F]{8}$")
        good = token.value
        wrong = buffer(9)
        self.assertEqual(login(self.handle, b"admin", b"wrong", b"", wrong), 0)
        self.assertEqual(wrong.value, b"NO_TOKEN")
        self.assertEqual(login(self.handle, b"nosuch", b"x", b"cache", None), 0)
        self.assertEqual(login(self.handle, b"admin", pw, b"cache", None), 1)
        # Missing arguments leave the buffer alone.
        for args in ((None, b"admin", 5, pw, len(pw), b""), (self.handle, b"admin", 0, pw, len(pw), b""),
                     (self.handle, b"admin", 5, pw, 0, b""), (self.handle, None, 5, pw, len(pw), b""),
                     (self.handle, b"admin", 5, None, len(pw), b""),
                     (self.handle, b"admin", 5, pw, len(pw), None)):
            untouched = buffer(9)
            self.assertEqual(lib.gatrol_authenticate(*args, untouched), 0)
            self.assertEqual(untouched.value, b"untouche")
        self.assertEqual(lib.gatrol_is_authenticated(self.handle, good), 1)
        self.assertEqual(lib.gatrol_is_authenticated(self.handle, b"NO_TOKEN"), 0)
        self.assertEqual(lib.gatrol_is_authenticated(None, good), 0)
        self.assertEqual(lib.gatrol_is_protected(self.handle, b"/admin/a.cgi"), 1)
        self.assertEqual(lib.gatrol_is_protected(self.handle, b"/open.html"), 0)
        self.assertEqual(lib.gatrol_is_protected(self.handle, None), 0)
        self.assertEqual(lib.gatrol_authorize(self.handle, good, b"/admin/a.cgi"), 1)
        self.assertEqual(lib.gatrol_authorize(self.handle, b"NO_TOKEN", b"/admin/a.cgi"), 0)
        self.assertEqual(lib.gatrol_authorize(self.handle, good, None), 0)
        self.assertEqual(lib.gatrol_allow_http_digest(self.handle), 1)
        self.assertEqual(lib.gatrol_allow_http_digest(None), 0)
        nonce = buffer(33)
        self.assertEqual(lib.gatrol_get_nonce(self.handle, nonce), 1)
        self.assertRegex(nonce.value.decode(), r"^[0-9a-f]{32}$")
        self.assertEqual(lib.gatrol_get_nonce(self.handle, None), 0)
        self.assertEqual(lib.gatrol_get_nonce(None, nonce), 0)
        lib.gatrol_close(None)

    def test_a_session_logged_out_elsewhere_is_refused_within_the_lifetime(self):
        # Another process ends the session while this one keeps checking the
        # token well within the cache lifetime: the cached answer must still
        # run out 1.5 s after the service gave it.
        pw = ADMIN_PASSWORD.encode()
        token = buffer(9)
        self.assertEqual(login(self.handle, b"admin", pw, b"", token), 1)
        self.assertEqual(lib.gatrol_is_authenticated(self.handle, token.value), 1)
        logout = ("import dbus, sys\n"
                  "bus = dbus.SystemBus()\n"
                  "proxy = dbus.Interface(bus.get_object(%r, %r), %r)\n"
                  "sys.exit(0 if proxy.Logout(sys.argv[1]) else 1)\n" % (NAME, PATH, NAME))
        subprocess.run([sys.executable, "-c", logout, token.value.decode()], check=True)
        give_up = time.monotonic() + 10
        refused = False
        while not refused and time.monotonic() < give_up:
            refused = lib.gatrol_is_authenticated(self.handle, token.value) == 0
            if not refused:
                time.sleep(0.5)
        self.assertTrue(refused)

    def test_digest_without_qop_sends_empty_strings(self):
        nonce = buffer(33)
        lib.gatrol_get_nonce(self.handle, nonce)
        ha1 = md5("admin:Frelan:" + ADMIN_PASSWORD)
        ha2 = md5("GET:/x")
        response = md5("%s:%s:%s" % (ha1, nonce.value.decode(), ha2)).encode()
        token = buffer(9)
        self.assertEqual(lib.gatrol_authenticate_http(self.handle, b"admin", nonce.value, ha2.encode(), 0,
                                                      None, None, None, response, b"", token), 1)
        self.assertRegex(token.value.decode(), r"^[0-9A-F]{8}$")
        self.assertEqual(lib.gatrol_authenticate_http(self.handle, b"admin", nonce.value, ha2.encode(), 0,
                                                      None, None, None, b"0" * 32, b"", token), 0)
        self.assertEqual(token.value, b"NO_TOKEN")
        self.assertEqual(lib.gatrol_authenticate_http(self.handle, b"admin", None, ha2.encode(), 0,
                                                      None, None, None, response, b"", token), 0)

    def test_curl_digest_end_to_end(self):
        handle = lib.gatrol_open()
        seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                auth = self.headers.get("Authorization", "")
                if auth.startswith("Digest "):
                    f = {m.group(1): m.group(3) if m.group(3) is not None else m.group(4)
                         for m in re.finditer(r'(\w+)=("([^"]*)"|([^,\s]*))', auth[7:])}
                    ha2 = md5("%s:%s" % (self.command, f["uri"]))
                    token = buffer(9)
                    ok = lib.gatrol_authenticate_http(
                        handle, f["username"].encode(), f["nonce"].encode(), ha2.encode(),
                        1 if f.get("algorithm", "").upper() == "MD5-SESS" else 0,
                        f.get("qop", "").encode() or None, f.get("cnonce", "").encode() or None,
                        f.get("nc", "").encode() or None, f["response"].encode(), b"", token)
                    seen.append((auth, ok))
                    if ok:
                        self.send_response(200)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                nonce = buffer(33)
                lib.gatrol_get_nonce(handle, nonce)
                self.send_response(401)
                self.send_header("WWW-Authenticate",
                                 'Digest realm="Frelan", nonce="%s", qop="auth", algorithm=MD5'
                                 % nonce.value.decode())
                self.send_header("Content-Length", "0")
                self.end_headers()

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        url = "http://127.0.0.1:%d/dir/index.html" % server.server_address[1]

        def curl(*args):
            out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"] + list(args) + [url],
                                 capture_output=True, text=True, timeout=30)
            return out.stdout

        try:
            self.assertEqual(curl("--digest", "-u", "admin:" + ADMIN_PASSWORD), "200")
            accepted = [auth for auth, ok in seen if ok]
            self.assertEqual(len(accepted), 1)
            self.assertIn('qop=auth', accepted[0])
            self.assertEqual(curl("--digest", "-u", "admin:wrong-password"), "401")
            # The same answer again: its nonce count was used.
            self.assertEqual(curl("-H", "Authorization: " + accepted[0]), "401")
        finally:
            server.shutdown()
            lib.gatrol_close(handle)

    def test_zeep_username_token_end_to_end(self):
        from lxml import etree
        from zeep.wsse.username import UsernameToken
        envelope = etree.fromstring(
            b'<soap-env:Envelope xmlns:soap-env="http://www.w3.org/2003/05/soap-envelope">'
            b'<soap-env:Header/><soap-env:Body><GetUsers/></soap-env:Body></soap-env:Envelope>')
        envelope, _ = UsernameToken("admin", ADMIN_PASSWORD, use_digest=True).apply(envelope, {})
        body = b'<?xml version="1.0" encoding="utf-8"?>\n' + etree.tostring(envelope)
        values = None
        for piece in (len(body), 1):
            reader = lib.gatrol_xml_create()
            status = -1
            for at in range(0, len(body), piece):
                status = lib.gatrol_xml_parse(reader, body[at:at + piece], len(body[at:at + piece]))
                if status == 0:
                    break
            self.assertEqual(status, 0)
            self.assertEqual(lib.gatrol_xml_result(reader), 0)
            got = tuple(getattr(lib, "gatrol_xml_" + g)(reader)
                        for g in ("username", "password", "type", "nonce", "created"))
            lib.gatrol_xml_destroy(reader)
            self.assertTrue(all(got), got)
            if values is not None:
                self.assertEqual(got, values)
            values = got
        user, digest, kind, nonce, created = values
        self.assertEqual(user, b"admin")
        self.assertTrue(kind.endswith(b"#PasswordDigest"))
        token = buffer(9)
        self.assertEqual(lib.gatrol_authenticate_wsse(self.handle, user, digest, nonce, created, b"", token), 1)
        self.assertRegex(token.value.decode(), r"^[0-9A-F]{8}$")
        # A replay is refused.
        self.assertEqual(lib.gatrol_authenticate_wsse(self.handle, user, digest, nonce, created, b"", token), 0)
        self.assertEqual(token.value, b"NO_TOKEN")
        self.assertEqual(lib.gatrol_authenticate_wsse(self.handle, user, None, nonce, created, b"", token), 0)


class ServiceAbsentTest(unittest.TestCase):
    def test_answers_without_a_service(self):
        handle = lib.gatrol_open()
        try:
            self.assertTrue(handle)
            token = buffer(9)
            self.assertEqual(login(handle, b"admin", b"pw", b"", token), 0)
            self.assertEqual(token.value, b"")
            self.assertEqual(lib.gatrol_is_authenticated(handle, b"12345678"), 0)
            self.assertEqual(lib.gatrol_authorize(handle, b"12345678", b"/x"), 0)
            self.assertEqual(lib.gatrol_is_protected(handle, b"/x"), 1)
            self.assertEqual(lib.gatrol_allow_http_digest(handle), 0)
            nonce = buffer(33)
            self.assertEqual(lib.gatrol_get_nonce(handle, nonce), 1)
            self.assertEqual(nonce.value, b"")
            token = buffer(9)
            self.assertEqual(lib.gatrol_authenticate_wsse(handle, b"a", b"d", b"n", b"c", b"", token), 0)
            self.assertEqual(token.value, b"")
        finally:
            lib.gatrol_close(handle)


FAKE_SERVICE = r'''
import base64, json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
NAME = "com.vantrel.system.security"

class Fake(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/com/vantrel/system/security")
        self.counts = {}
    def count(self, member):
        self.counts[member] = self.counts.get(member, 0) + 1
    @dbus.service.method(NAME, in_signature="bss", out_signature="s")
    def Authenticate(self, reuse, user, password):
        self.count("Authenticate")
        if base64.b64decode(password) == b"long":
            return "LONGER-THAN-A-TOKEN"
        return "ABCDEF12" if base64.b64decode(password) == b"good" else "NO_TOKEN"
    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def GetNonce(self):
        return "0123456789abcdef0123456789abcdef0"
    @dbus.service.method(NAME, in_signature="ss", out_signature="b")
    def Authorize(self, token, path):
        self.count("Authorize")
        return path.startswith("/ok")
    @dbus.service.method(NAME, in_signature="s", out_signature="b")
    def IsAuthenticated(self, token):
        self.count("IsAuthenticated")
        return token == "ABCDEF12"
    @dbus.service.method(NAME, in_signature="s", out_signature="b")
    def IsProtected(self, path):
        self.count("IsProtected")
        return path.startswith("/p")
    @dbus.service.signal(NAME, signature="b")
    def UsersChanged(self, changed):
        pass
    @dbus.service.method("test.Control", in_signature="", out_signature="s")
    def Counts(self):
        return json.dumps(self.counts)
    @dbus.service.method("test.Control", in_signature="b", out_signature="")
    def Emit(self, value):
        self.UsersChanged(value)

bus = dbus.SystemBus()
name = dbus.service.BusName(NAME, bus)
fake = Fake(bus)
print("ready", flush=True)
GLib.MainLoop().run()
'''


class CacheTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = CAMERA.start(["/usr/bin/python3", "-c", FAKE_SERVICE], stdout=subprocess.PIPE,
                                text=True)
        cls.addClassCleanup(CAMERA.end, cls.fake)
        assert cls.fake.stdout.readline().strip() == "ready"
        cls.bus = dbus.SystemBus(private=True)
        cls.addClassCleanup(cls.bus.close)
        cls.control = dbus.Interface(cls.bus.get_object(NAME, PATH), "test.Control")

    def setUp(self):
        self.handle = lib.gatrol_open()
        self.assertTrue(self.handle)

    def tearDown(self):
        lib.gatrol_close(self.handle)

    def counts(self):
        return json.loads(str(self.control.Counts()))

    def delta(self, action):
        before = self.counts()
        action()
        after = self.counts()
        return {k: after.get(k, 0) - before.get(k, 0) for k in after if after.get(k, 0) != before.get(k, 0)}

    def test_repeated_checks_within_the_lifetime_make_one_call(self):
        h = self.handle

        def checks():
            for _ in range(3):
                self.assertEqual(lib.gatrol_is_protected(h, b"/p1"), 1)
                self.assertEqual(lib.gatrol_is_protected(h, b"/open1"), 0)
                self.assertEqual(login(h, b"u1", b"good", b""), 1)
                self.assertEqual(login(h, b"u1", b"bad", b"cache"), 0)
                self.assertEqual(lib.gatrol_is_authenticated(h, b"ABCDEF12"), 1)
                self.assertEqual(lib.gatrol_authorize(h, b"ABCDEF12", b"/ok/a"), 1)

        self.assertEqual(self.delta(checks), {"IsProtected": 2, "Authenticate": 2, "IsAuthenticated": 1,
                                              "Authorize": 1})
        # Only true answers of these two are kept; "NO_TOKEN" never reaches the bus.
        self.assertEqual(self.delta(lambda: [lib.gatrol_authorize(h, b"ABCDEF12", b"/no") for _ in range(2)]
                                    + [lib.gatrol_is_authenticated(h, b"BADBAD00") for _ in range(2)]
                                    + [lib.gatrol_is_authenticated(h, b"NO_TOKEN")]),
                         {"Authorize": 2, "IsAuthenticated": 2})
        self.assertEqual(self.delta(lambda: lib.gatrol_authorize(h, b"ABCDEF12", b"/ok/b")), {"Authorize": 1})

    def test_answers_longer_than_their_buffers_count_as_none(self):
        token = buffer(9)
        self.assertEqual(login(self.handle, b"u4", b"long", b"", token), 0)
        self.assertEqual(token.value, b"")
        nonce = buffer(33)
        self.assertEqual(lib.gatrol_get_nonce(self.handle, nonce), 1)
        self.assertEqual(nonce.value, b"")

    def test_hits_do_not_extend_an_answer(self):
        h = self.handle

        def checked_past_the_lifetime():
            lib.gatrol_is_protected(h, b"/p2")
            start = time.monotonic()
            while time.monotonic() - start < 1.6:
                time.sleep(0.4)
                lib.gatrol_is_protected(h, b"/p2")

        # Frequent hits would keep a renewed answer alive forever; this one is
        # asked again once 1.5 s have passed since the service gave it.
        self.assertGreaterEqual(self.delta(checked_past_the_lifetime).get("IsProtected", 0), 2)

    def test_users_changed_empties_every_cache(self):
        h = self.handle

        def fill():
            lib.gatrol_is_protected(h, b"/p3")
            login(h, b"u3", b"good", b"")
            lib.gatrol_is_authenticated(h, b"ABCDEF12")
            lib.gatrol_authorize(h, b"ABCDEF12", b"/ok/c")

        fill()
        self.assertEqual(self.delta(fill), {})
        self.control.Emit(False)
        time.sleep(0.3)
        self.assertEqual(self.delta(fill), {"IsProtected": 1, "Authenticate": 1, "IsAuthenticated": 1,
                                            "Authorize": 1})


if __name__ == "__main__":
    unittest.main()
