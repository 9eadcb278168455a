"""gatrold against the settings server and a private bus daemon.

Run inside scripts/isolate (private /tmp, so /tmp/sockets is this test's):
    gatrold_test.py HOSTS_DIR
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import dbus

HOSTS = sys.argv.pop(1) if len(sys.argv) > 1 else "build/hosts"
NAME = "com.vantrel.system.security"
PATH = "/com/vantrel/system/security"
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


def wait_until(condition, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


class Notify:
    """A datagram socket standing in for the service manager."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)

    def wait(self, word, limit=30.0):
        self.sock.settimeout(limit)
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                data = self.sock.recv(4096).decode()
            except socket.timeout:
                break
            for line in data.split("\n"):
                if line.startswith(word):
                    return line
        return None

    def close(self):
        self.sock.close()
        os.unlink(self.path)


class GatroldTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gatrold-test-")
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
            f.write("[Applications/gatrol]\nlog.level = 6\nlog.stdout = true\n")
        with open(os.path.join(cls.dir, "settings.ini"), "w") as f:
            f.write("[TavikSettingsServer]\nDataDir = %s/data\nStartupScriptsDir = %s/startup\n"
                    "[TavikSettingsServer/BaseDirs]\n0 = %s\n" % (cls.dir, cls.dir, defaults))
        notify = Notify(os.path.join(cls.dir, "settings-notify"))
        env = dict(os.environ, NOTIFY_SOCKET=notify.path)
        cls.settings = subprocess.Popen(
            [os.path.join(HOSTS, "tavik-settings-server"), "--foreground",
             os.path.join(cls.dir, "settings.ini")], env=env, stdout=subprocess.DEVNULL)
        assert notify.wait("READY=1"), "settings server not ready"
        notify.close()
        cls.provisioning = os.path.join(cls.dir, "provisioning")
        os.makedirs(cls.provisioning, mode=0o700)
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                        "-out", os.path.join(cls.provisioning, "password-key.pem")],
                       check=True, stderr=subprocess.DEVNULL)
        with open(os.path.join(cls.provisioning, "admin-password"), "w") as f:
            f.write("Host-Test-Pw1\n")
        cls.bus = dbus.SystemBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.settings.terminate()
        cls.settings.wait()
        cls.bus_daemon.terminate()
        cls.bus_daemon.wait()

    def owned(self):
        return bool(self.bus.name_has_owner(NAME))

    def start(self, *args):
        notify = Notify(os.path.join(self.dir, "gatrold-notify"))
        env = dict(os.environ, NOTIFY_SOCKET=notify.path)
        proc = subprocess.Popen([os.path.join(HOSTS, "gatrold"), "--provisioning", self.provisioning]
                                + list(args), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return proc, notify

    def test_serves_until_sigterm_then_releases_the_name(self):
        proc, notify = self.start("--foreground")
        try:
            self.assertIsNotNone(notify.wait("READY=1"))
            # READY=1 goes out only once the name is held.
            self.assertTrue(self.owned())
            proxy = self.bus.get_object(NAME, PATH)
            with self.assertRaises(dbus.DBusException) as caught:
                proxy.IsDiacapEnabled(dbus_interface=NAME)
            self.assertIn("unimplemented", str(caught.exception))
            proc.send_signal(signal.SIGTERM)
            out, _ = proc.communicate(timeout=30)
        finally:
            notify.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("Releasing daemon parent", out)
        self.assertLess(out.index("Main loop exiting normally"), out.index("Server Stopped"))
        self.assertTrue(wait_until(lambda: not self.owned()))

    def test_daemon_starter_returns_once_the_name_is_held(self):
        proc, notify = self.start()
        try:
            proc.wait(timeout=30)
            self.assertEqual(proc.returncode, 0)
            self.assertTrue(self.owned())
            self.assertIsNotNone(notify.wait("READY=1"))
            pid = int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                             "s", [NAME]))
            self.assertNotEqual(pid, proc.pid)
            os.kill(pid, signal.SIGTERM)
            self.assertTrue(wait_until(lambda: not self.owned()))
        finally:
            notify.close()

    def test_missing_password_key_stops_the_start(self):
        notify = Notify(os.path.join(self.dir, "gatrold-notify"))
        env = dict(os.environ, NOTIFY_SOCKET=notify.path)
        empty = tempfile.mkdtemp(dir=self.dir)
        proc = subprocess.Popen([os.path.join(HOSTS, "gatrold"), "--foreground", "--provisioning", empty],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            out, _ = proc.communicate(timeout=30)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIsNotNone(notify.wait("ERRNO=", limit=5))
            self.assertIn("password-key.pem", out)
            self.assertFalse(self.owned())
        finally:
            notify.close()

    def test_failed_start_sends_errno_and_exits_non_zero(self):
        # Another connection holds the name: claiming it fails.
        holder = dbus.SystemBus(private=True)
        holder.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        proc, notify = self.start("--foreground")
        try:
            out, _ = proc.communicate(timeout=30)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIsNotNone(notify.wait("ERRNO=", limit=5))
            self.assertIn("gatrold:", out)
        finally:
            notify.close()
            holder.close()


if __name__ == "__main__":
    unittest.main()
