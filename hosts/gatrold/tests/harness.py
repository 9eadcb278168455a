"""Test support: a private system bus, the settings server and gatrold with a
provisioning folder, all in a temporary folder. Meant for scripts/isolate."""
import os
import socket
import subprocess
import tempfile
import time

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


# Long enough for the web service's start where no IPC broker answers: each
# object it makes at start that asks an IPC target waits out its time-out.
def wait_ready(path, limit=120.0):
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


class Camera:
    """The bus, and on demand the settings server and gatrold."""

    def __init__(self, hosts, admin_password="Harness-Admin-Pw1", defaults=""):
        self.hosts = hosts
        self.admin_password = admin_password
        self.dir = tempfile.mkdtemp(prefix="gatrol-harness-")
        self.procs = []
        bus_socket = os.path.join(self.dir, "bus")
        with open(os.path.join(self.dir, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG % bus_socket)
        self.start(["dbus-daemon", "--nofork", "--nopidfile",
                    "--config-file=" + os.path.join(self.dir, "bus.conf")])
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + bus_socket
        assert wait_until(lambda: os.path.exists(bus_socket)), "no bus"
        self.defaults = defaults

    def start(self, argv, notify=None, **kwargs):
        env = dict(os.environ)
        if notify:
            env["NOTIFY_SOCKET"] = notify
        proc = subprocess.Popen(argv, env=env, **kwargs)
        self.procs.append(proc)
        return proc

    def start_services(self):
        """The settings server and gatrold; stop_services ends both."""
        first = len(self.procs)
        defaults = os.path.join(self.dir, "defaults")
        os.makedirs(defaults, exist_ok=True)
        with open(os.path.join(defaults, "gatrol.ini"), "w") as f:
            f.write(self.defaults)
        with open(os.path.join(self.dir, "settings.ini"), "w") as f:
            f.write("[TavikSettingsServer]\nDataDir = %s/data\nStartupScriptsDir = %s/startup\n"
                    "[TavikSettingsServer/BaseDirs]\n0 = %s\n" % (self.dir, self.dir, defaults))
        notify = os.path.join(self.dir, "settings-notify")
        self.start([os.path.join(self.hosts, "tavik-settings-server"), "--foreground",
                    os.path.join(self.dir, "settings.ini")], notify, stdout=subprocess.DEVNULL)
        assert wait_ready(notify), "settings server not ready"
        self.services = self.procs[first:]
        provisioning = os.path.join(self.dir, "provisioning")
        os.makedirs(provisioning, mode=0o700, exist_ok=True)
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                        "-out", os.path.join(provisioning, "password-key.pem")],
                       check=True, stderr=subprocess.DEVNULL)
        with open(os.path.join(provisioning, "admin-password"), "w") as f:
            f.write(self.admin_password + "\n")
        notify = os.path.join(self.dir, "gatrold-notify")
        self.log = open(os.path.join(self.dir, "gatrold.log"), "w")
        self.start([os.path.join(self.hosts, "gatrold"), "--foreground", "--provisioning", provisioning],
                   notify, stdout=self.log, stderr=subprocess.STDOUT)
        self.services = self.procs[first:]
        assert wait_ready(notify), "gatrold not ready"

    def stop_services(self):
        for proc in reversed(getattr(self, "services", [])):
            self.end(proc)
        self.services = []

    def end(self, proc):
        if proc in self.procs:
            self.procs.remove(proc)
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def stop(self):
        for proc in reversed(list(self.procs)):
            self.end(proc)
