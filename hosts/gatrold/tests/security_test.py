"""The security interface of gatrold, end to end over a private bus.

gatrold runs with the settings server, a private dbus-daemon and a test
provisioning folder; python3-dbus is the client and computes its answers
with hashlib and base64. Run inside scripts/isolate:
    security_test.py HOSTS_DIR
"""
import base64
import glob
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

HOSTS = sys.argv.pop(1) if len(sys.argv) > 1 else "build/hosts"
NAME = "com.vantrel.system.security"
PATH = "/com/vantrel/system/security"
ADMIN_PASSWORD = "Provisioned-Admin-Pw1"
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <deny send_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <policy user="root">
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""
DEFAULTS = """[Applications/gatrol]
log.level = 7
log.stdout = true

[Applications/gatrol/Rules]
/admin/a.cgi = @admins
/ops/o.cgi = @operators
"""


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def b64(text):
    return base64.b64encode(text.encode() if isinstance(text, str) else text).decode()


# Accounts present in the settings data before the service first starts.
USER_DATA = """[Security/User#legacy]
LegacyPassword = %s
Groups = 8

[Security/User#olddigest]
Password = %s
Groups = 4
""" % (b64("legacy-pw"), md5("digest-pw"))


def wait_until(condition, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def wait_ready(path, limit=30.0):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(limit)
    try:
        while True:
            data = sock.recv(4096).decode()
            if "READY=1" in data:
                return True
            if "ERRNO=" in data:
                return False
    except socket.timeout:
        return False
    finally:
        sock.close()
        os.unlink(path)


class SecurityInterfaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gatrol-security-")
        bus_socket = os.path.join(cls.dir, "bus")
        with open(os.path.join(cls.dir, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG % bus_socket)
        cls.bus_daemon = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + os.path.join(cls.dir, "bus.conf")])
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + bus_socket
        assert wait_until(lambda: os.path.exists(bus_socket))
        defaults = os.path.join(cls.dir, "defaults")
        os.makedirs(defaults)
        with open(os.path.join(defaults, "gatrol.ini"), "w") as f:
            f.write(DEFAULTS)
        cls.data = os.path.join(cls.dir, "data")
        os.makedirs(cls.data)
        with open(os.path.join(cls.data, "settings.ini"), "w") as f:
            f.write(USER_DATA)
        with open(os.path.join(cls.dir, "settings.ini"), "w") as f:
            f.write("[TavikSettingsServer]\nDataDir = %s\nStartupScriptsDir = %s/startup\n"
                    "[TavikSettingsServer/BaseDirs]\n0 = %s\n" % (cls.data, cls.dir, defaults))
        notify = os.path.join(cls.dir, "settings-notify")
        cls.settings = subprocess.Popen(
            [os.path.join(HOSTS, "tavik-settings-server"), "--foreground",
             os.path.join(cls.dir, "settings.ini")],
            env=dict(os.environ, NOTIFY_SOCKET=notify), stdout=subprocess.DEVNULL)
        assert wait_ready(notify), "settings server not ready"

        cls.provisioning = os.path.join(cls.dir, "provisioning")
        os.makedirs(cls.provisioning, mode=0o700)
        cls.key = os.path.join(cls.provisioning, "password-key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                        "-out", cls.key], check=True, stderr=subprocess.DEVNULL)
        with open(os.path.join(cls.provisioning, "admin-password"), "w") as f:
            f.write(ADMIN_PASSWORD + "\n")
        for name in os.listdir(cls.provisioning):
            os.chmod(os.path.join(cls.provisioning, name), 0o600)

        cls.log = open(os.path.join(cls.dir, "gatrold.log"), "w+")
        notify = os.path.join(cls.dir, "gatrold-notify")
        cls.gatrold = subprocess.Popen(
            [os.path.join(HOSTS, "gatrold"), "--foreground", "--provisioning", cls.provisioning],
            env=dict(os.environ, NOTIFY_SOCKET=notify), stdout=cls.log, stderr=subprocess.STDOUT)
        assert wait_ready(notify), "gatrold not ready"

        cls.bus = dbus.SystemBus(mainloop=dbus.mainloop.glib.DBusGMainLoop())
        cls.proxy = dbus.Interface(cls.bus.get_object(NAME, PATH), NAME)
        cls.signals = []
        cls.bus.add_signal_receiver(lambda changed: cls.signals.append(bool(changed)),
                                    signal_name="UsersChanged", dbus_interface=NAME)

    @classmethod
    def tearDownClass(cls):
        cls.gatrold.terminate()
        cls.gatrold.wait()
        cls.log.close()
        cls.bus.close()
        cls.settings.terminate()
        cls.settings.wait()
        cls.bus_daemon.terminate()
        cls.bus_daemon.wait()

    # ---- helpers ----

    def login(self, user, password, reuse=False):
        return str(self.proxy.Authenticate(reuse, b64(user), b64(password)))

    def digest_login(self, user, password, nonce, nc="00000001", qop="auth", cnonce="0a4f113b",
                     md5sess=False, ha2=None, response=None, reuse=False):
        ha1 = md5("%s:Frelan:%s" % (user, password))
        if ha2 is None:
            ha2 = md5("GET:/dir/index.html") if qop != "auth-int" else \
                md5("POST:/dir/index.html:" + md5("body"))
        key = md5("%s:%s:%s" % (ha1, nonce, cnonce)) if md5sess else ha1
        middle = "%s:%s:%s:%s" % (nonce, nc, cnonce, qop) if qop in ("auth", "auth-int") else nonce
        if response is None:
            response = md5("%s:%s:%s" % (key, middle, ha2))
        return str(self.proxy.AuthenticateHttp(reuse, user, nonce, ha2, md5sess, qop, cnonce, nc,
                                               response))

    def wsse_login(self, user, password, created, nonce_bytes=None, reuse=False):
        nonce_bytes = nonce_bytes or os.urandom(16)
        digest = base64.b64encode(
            hashlib.sha1(nonce_bytes + created.encode() + password.encode()).digest()).decode()
        return str(self.proxy.AuthenticateWsse(reuse, user, digest,
                                               base64.b64encode(nonce_bytes).decode(), created))

    def pump(self, limit=0.3):
        end = time.monotonic() + limit
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.01)

    def stored(self, name, key):
        """The value as the settings server wrote it into its data file."""
        for path in glob.glob(os.path.join(self.data, "*.ini")):
            section = None
            with open(path) as f:
                for line in f:
                    line = line.rstrip("\n")
                    if line.startswith("["):
                        section = line[1:line.index("]")]
                    elif section == "Security/User#" + name and "=" in line:
                        k, v = line.split("=", 1)
                        if k.strip() == key:
                            return v.strip()
        return None

    def decrypt(self, stored):
        out = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", self.key, "-pkeyopt",
                              "rsa_padding_mode:pkcs1"], input=base64.b64decode(stored),
                             capture_output=True, check=True)
        return out.stdout.decode()

    def is_token(self, text):
        return re.fullmatch(r"[0-9A-F]{8}", text) is not None

    # ---- logins ----

    def test_basic_logins(self):
        token = self.login("admin", ADMIN_PASSWORD)
        self.assertTrue(self.is_token(token), token)
        self.assertNotEqual(token, self.login("admin", ADMIN_PASSWORD))
        reused = self.login("admin", ADMIN_PASSWORD, reuse=True)
        self.assertEqual(reused, self.login("admin", ADMIN_PASSWORD, reuse=True))
        self.assertNotEqual(reused, token)
        for user, password in (("nobody", ""), ("nobody", "x"), ("admin", "wrong"), ("nosuch", "x")):
            self.assertEqual(self.login(user, password), "NO_TOKEN", user)
        self.assertEqual(self.proxy.GetCredentials(token), "admin")
        self.assertTrue(self.proxy.IsAuthenticated(token))
        self.assertTrue(self.proxy.IsAuthenticated("NO_TOKEN"))
        self.assertEqual(self.proxy.GetCredentials("NO_TOKEN"), "")
        self.assertTrue(self.proxy.Logout(token))
        self.assertFalse(self.proxy.IsAuthenticated(token))
        self.assertTrue(self.proxy.Logout(token))
        days, date = self.proxy.GetExpiration("admin")
        self.assertEqual((int(days), str(date)), (2147483647, ""))
        self.assertTrue(self.proxy.AllowHttpDigest())

    def test_http_digest(self):
        nonce = str(self.proxy.GetNonce())
        self.assertRegex(nonce, r"^[0-9a-f]{32}$")
        self.assertNotEqual(nonce, self.proxy.GetNonce())
        # qop "auth": counts must grow.
        self.assertTrue(self.is_token(self.digest_login("admin", ADMIN_PASSWORD, nonce, nc="00000001")))
        self.assertEqual(self.digest_login("admin", ADMIN_PASSWORD, nonce, nc="00000001"), "_EXPIRED")
        self.assertTrue(self.is_token(self.digest_login("admin", ADMIN_PASSWORD, nonce, nc="00000002")))
        # "auth-int" and MD5-sess on fresh nonces.
        self.assertTrue(self.is_token(
            self.digest_login("admin", ADMIN_PASSWORD, self.proxy.GetNonce(), qop="auth-int")))
        self.assertTrue(self.is_token(
            self.digest_login("admin", ADMIN_PASSWORD, self.proxy.GetNonce(), md5sess=True)))
        # Without qop the same nonce is accepted again and again.
        plain = str(self.proxy.GetNonce())
        for _ in range(2):
            self.assertTrue(self.is_token(
                self.digest_login("admin", ADMIN_PASSWORD, plain, qop="", nc="", cnonce="")))
        # Refusals.
        self.assertEqual(self.digest_login("admin", ADMIN_PASSWORD, "f" * 32), "_EXPIRED")
        self.assertEqual(self.digest_login("admin", "wrong", self.proxy.GetNonce()), "NO_TOKEN")
        good = self.proxy.GetNonce()
        upper = self.digest_login("admin", ADMIN_PASSWORD, good, response=md5("x").upper())
        self.assertEqual(upper, "NO_TOKEN")
        self.assertEqual(self.digest_login("nobody", "", self.proxy.GetNonce()), "NO_TOKEN")
        self.assertEqual(self.digest_login("nosuch", "x", self.proxy.GetNonce()), "NO_TOKEN")
        # A refused answer does not spend the count.
        self.assertTrue(self.is_token(self.digest_login("admin", ADMIN_PASSWORD, good)))

    def test_wsse_digest(self):
        def created(offset):
            # Keep the whole-second skew exact: start early in a second.
            if time.time() % 1 > 0.5:
                time.sleep(1.05 - time.time() % 1)
            return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(time.time()) + offset))

        nonce = os.urandom(16)
        now = created(0)
        self.assertTrue(self.is_token(self.wsse_login("admin", ADMIN_PASSWORD, now, nonce)))
        self.assertEqual(self.wsse_login("admin", ADMIN_PASSWORD, now, nonce), "NO_TOKEN")
        self.assertTrue(self.is_token(self.wsse_login("admin", ADMIN_PASSWORD, created(-300))))
        self.assertEqual(self.wsse_login("admin", ADMIN_PASSWORD, created(-301)), "NO_TOKEN")
        self.assertEqual(self.wsse_login("admin", ADMIN_PASSWORD, "not a date"), "NO_TOKEN")
        self.assertEqual(self.wsse_login("admin", "wrong", created(0)), "NO_TOKEN")
        reused = self.wsse_login("admin", ADMIN_PASSWORD, created(0), reuse=True)
        self.assertEqual(self.wsse_login("admin", ADMIN_PASSWORD, created(0), reuse=True), reused)

    def test_paths_and_permissions(self):
        admin = self.login("admin", ADMIN_PASSWORD)
        self.assertTrue(self.proxy.IsProtected("/admin/a.cgi"))
        self.assertTrue(self.proxy.IsProtected("/ops/o.cgi"))
        self.assertFalse(self.proxy.IsProtected("/open.html"))
        self.assertTrue(self.proxy.Authorize(admin, "/admin/a.cgi"))
        self.assertTrue(self.proxy.Authorize(admin, "/ops/o.cgi"))
        for token in ("NO_TOKEN", "DEADBEEF"):
            self.assertFalse(self.proxy.Authorize(token, "/admin/a.cgi"))
            self.assertFalse(self.proxy.Authorize(token, "/ops/o.cgi"))
            self.assertTrue(self.proxy.Authorize(token, "/open.html"))
        paths = [str(p) for p in self.proxy.GetAllowedPaths(admin)]
        for path in ("/admin", "/admin/a.cgi", "/ops", "/ops/o.cgi"):
            self.assertIn(path, paths)
        self.assertNotIn("/admin/a.cgi", [str(p) for p in self.proxy.GetAllowedPaths("NO_TOKEN")])
        admin_permissions = [str(p) for p in self.proxy.GetAllowedPermissions(admin)]
        anonymous = [str(p) for p in self.proxy.GetAllowedPermissions("NO_TOKEN")]
        self.assertTrue(admin_permissions)
        for p in admin_permissions:
            self.assertRegex(p, r"^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$")
        self.assertEqual(admin_permissions, sorted(admin_permissions))
        self.assertTrue(set(anonymous) < set(admin_permissions))
        self.assertEqual([str(p) for p in self.proxy.GetAllowedPermissions("DEADBEEF")], anonymous)

    # ---- stored passwords ----

    def test_stored_passwords_decrypt_with_the_provisioned_key(self):
        stored = self.stored("admin", "Password")
        self.assertEqual(len(stored), 172)
        self.assertEqual(self.decrypt(stored), ADMIN_PASSWORD)
        # The older plain form was converted at the start and removed.
        self.assertEqual(self.decrypt(self.stored("legacy", "Password")), "legacy-pw")
        self.assertIsNone(self.stored("legacy", "LegacyPassword"))
        self.assertTrue(self.is_token(self.login("legacy", "legacy-pw")))
        # A digest stays until its owner logs in with the password.
        self.assertEqual(self.stored("olddigest", "Password"), md5("digest-pw"))
        self.assertEqual(self.digest_login("olddigest", "digest-pw", self.proxy.GetNonce()), "NO_TOKEN")
        created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        self.assertEqual(self.wsse_login("olddigest", "digest-pw", created), "NODIGEST")
        self.assertTrue(self.is_token(self.login("olddigest", "digest-pw")))
        self.assertTrue(wait_until(lambda: len(self.stored("olddigest", "Password") or "") == 172))
        self.assertEqual(self.decrypt(self.stored("olddigest", "Password")), "digest-pw")
        self.assertTrue(self.is_token(
            self.digest_login("olddigest", "digest-pw", self.proxy.GetNonce())))

    def test_no_password_or_request_text_reaches_the_log(self):
        self.proxy.AddUsers('{ "Users" : [ { "Name" : "leak", "Password" : "Secret-In-Request", '
                            '"Group" : "4" } ] }')
        self.proxy.AddUsers('{ "Users" : [ { "Name" : "leak", "Password" : "Secret-In-Text" ')
        self.login("admin", "Secret-Wrong-Pw")
        self.log.flush()
        self.log.seek(0)
        text = self.log.read()
        for secret in ("Secret-In-Request", "Secret-In-Text", "Secret-Wrong-Pw", ADMIN_PASSWORD):
            self.assertNotIn(secret, text)

    def test_user_names_cannot_forge_log_lines(self):
        self.assertEqual(self.login("ghost\nForged: admin logged on", "x"), "NO_TOKEN")
        self.assertTrue(wait_until(lambda: "ghost" in self.log_text()))
        text = self.log_text()
        self.assertIn("ghost\\nForged: admin logged on", text)
        self.assertFalse([line for line in text.splitlines() if line.startswith("Forged")])

    def log_text(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    # ---- user administration ----

    def test_user_administration(self):
        def users(*entries):
            return json.dumps({"Users": list(entries)})

        def user(name, group, password=None):
            entry = {"Name": name, "Group": group}
            if password is not None:
                entry["Password"] = password
            return entry

        cases = [
            ("add", users(user("frank", 4, "frank-pw")), 0, True),
            ("add", users(user("f", 4, "frank-pw")), 1, False),
            ("add", users(user("x" * 33, 4, "frank-pw")), 2, False),
            ("add", users(user("a b", 4, "frank-pw")), 3, False),
            ("add", users(user("a*", 4, "frank-pw")), 3, False),
            ("add", users(user("Admin", 8, "upper-pw")), 0, True),
            ("add", users(user("gina", 4, "gina-pw"), user("gina", 4, "gina-pw")), 4, False),
            ("add", users(user("admin", 1, "admin-pw")), 4, False),
            ("add", users(user("frank", 4, "frank-pw")), 4, False),
            ("add", users(user("hank", 4)), 12, False),
            ("add", users(user("hank", 4, "abc")), 5, False),
            ("add", users(user("hank", 4, "a" * 65)), 6, False),
            ("add", users(user("hank", 0, "hank-pw")), 8, False),
            ("add", users(user("hank", 3, "hank-pw")), 7, False),
            ("add", "{ not json", 12, False),
            ('add', '{ "Users" : { "Name" : "hank" } }', 12, False),
            ("add", users(user("hank", "4", "hank-pw")), 12, False),
            ("add", users(), 12, False),
            ("add", '[ 1, 2 ]', 12, False),
            ("modify", users(user("admin", 2)), 7, False),
            ("modify", users(user("nobody", 1)), 7, False),
            ("modify", users(user("nobody", 4, "ignored")), 0, True),
            ("modify", users(user("nobody", 8)), 0, True),
            ("modify", users(user("frank", 0)), 8, False),
            ("modify", users(user("frank", 16)), 7, False),
            ("modify", users(user("frank", 4)), 0, False),
            ("modify", users(user("frank", 1.4)), 0, True),
            ("modify", users(user("frank", 8), user("nosuch", 8)), 10, False),
            ("modify", users(user("frank", 4, "frank-new-pw")), 0, True),
            ("delete", ["admin"], 11, False),
            ("delete", ["nobody"], 11, False),
            ("delete", ["nosuch"], 10, False),
            ("delete", ["Admin", "nosuch"], 10, False),
            ("delete", [], 0, True),
            ("delete", ["Admin"], 0, True),
        ]
        self.pump()
        del self.signals[:]
        for operation, request, code, signalled in cases:
            with self.subTest(operation=operation, request=request):
                if operation == "add":
                    answer = self.proxy.AddUsers(request)
                elif operation == "modify":
                    answer = self.proxy.ModifyUsers(request)
                else:
                    answer = self.proxy.DeleteUsers(dbus.Array(request, signature="s"))
                self.assertEqual(int(answer), code)
                self.pump(0.3 if signalled else 0.1)
                self.assertEqual(self.signals, [True] if signalled else [])
                del self.signals[:]
        # frank kept group 1 (from 1.4) through the refused request and took the new password.
        self.assertEqual(self.login("frank", "frank-pw"), "NO_TOKEN")
        self.assertTrue(self.is_token(self.login("frank", "frank-new-pw")))
        self.assertEqual(
            self.proxy.GetUsers(),
            '{ "Users" : [ { "Name" : "admin" , "Group" : 1 }, { "Name" : "frank" , "Group" : 4 }, '
            '{ "Name" : "legacy" , "Group" : 8 }, { "Name" : "nobody" , "Group" : 8 }, '
            '{ "Name" : "olddigest" , "Group" : 4 } ] }')
        self.assertEqual(int(self.proxy.ValidatePassword("nobody", "", "whatever")), 8)
        self.assertEqual(int(self.proxy.ValidatePassword("frank", "wrong", "whatever")), 18)
        self.assertEqual(int(self.proxy.ValidatePassword("frank", "frank-new-pw", "ok-pw")), 0)
        self.assertTrue(self.proxy.DeleteUsers(["frank"]) == 0)
        self.pump()


if __name__ == "__main__":
    unittest.main()
