"""snmpd from Debian loads the sub-agent module; fake device services on a
private system bus and a settings server play the camera. Run inside
scripts/isolate with the /etc overlay.
usage: snmp_test.py MODULE HOSTS_DIR STUBS_DIR"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

MODULE, HOSTS, STUBS = sys.argv[1:4]
del sys.argv[1:4]
E = "32473"
ENT = ".1.3.6.1.4.1.%s.1.1." % E
GMO = ".1.3.6.1.4.1.1206.4.2.6.1."
CCTV = ".1.3.6.1.4.1.1206.4.2.7."
COMMUNITY = "h72test"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
"""


def wait_until(condition, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_ready(path, limit=30.0):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(limit)
    try:
        while True:
            if "READY=1" in sock.recv(4096).decode():
                return True
    except socket.timeout:
        return False
    finally:
        sock.close()
        os.unlink(path)


class Camera:
    def __init__(self, left_out="", power=2, myname=None, device_settings=True):
        self.dir = tempfile.mkdtemp(prefix="snmp-test-")
        self.procs = []
        self.stub_dir = os.path.join(self.dir, "stubs")
        os.makedirs(self.stub_dir)
        for letter, text in (myname or {}).items():
            with open(os.path.join(self.stub_dir, "myname." + letter), "w") as f:
                f.write(text)
        os.environ["TAVIK_STUB_DIR"] = self.stub_dir
        # The restart script also notes which descriptors it was left with.
        own_bin = os.path.join(self.dir, "bin")
        os.makedirs(own_bin)
        with open(os.path.join(own_bin, "restart.sh"), "w") as f:
            f.write('#!/bin/sh\nls -l /proc/$$/fd > "$TAVIK_STUB_DIR/restart.fds"\n'
                    'exec "%s/restart.sh" "$@"\n' % STUBS)
        os.chmod(os.path.join(own_bin, "restart.sh"), 0o644)  # the agent makes it executable
        os.environ["PATH"] = own_bin + ":" + STUBS + ":" + os.environ["PATH"]
        bus_socket = os.path.join(self.dir, "bus")
        with open(os.path.join(self.dir, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG % bus_socket)
        self.start(["dbus-daemon", "--nofork", "--nopidfile",
                    "--config-file=" + os.path.join(self.dir, "bus.conf")])
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + bus_socket
        assert wait_until(lambda: os.path.exists(bus_socket)), "no bus"
        # The read-only device settings.
        defaults = os.path.join(self.dir, "defaults")
        os.makedirs(defaults)
        with open(os.path.join(defaults, "device.ini"), "w") as f:
            if device_settings:
                f.write("[Device/ReadOnly]\nProductFamily = SimCam Family\nManufacturer = Sim Maker\n")
        with open(os.path.join(self.dir, "settings.ini"), "w") as f:
            f.write("[TavikSettingsServer]\nDataDir = %s/data\nStartupScriptsDir = %s/startup\n"
                    "[TavikSettingsServer/BaseDirs]\n0 = %s\n" % (self.dir, self.dir, defaults))
        notify = os.path.join(self.dir, "settings-notify")
        self.start([os.path.join(HOSTS, "tavik-settings-server"), "--foreground",
                    os.path.join(self.dir, "settings.ini")], notify=notify,
                   stdout=subprocess.DEVNULL)
        assert wait_ready(notify), "settings server not ready"
        self.fake = self.start([sys.executable, os.path.join(os.path.dirname(__file__),
                                                             "fake_services.py"), left_out],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.fake.stdout.readline().strip() == "ready"
        self.command("set power %d" % power)
        # The trap sink.
        self.trap_port = free_udp_port()
        self.trap_log = os.path.join(self.dir, "traps")
        with open(os.path.join(self.dir, "snmptrapd.conf"), "w") as f:
            f.write("disableAuthorization yes\n")
        self.start(["snmptrapd", "-f", "-n", "-On", "-C", "-c",
                    os.path.join(self.dir, "snmptrapd.conf"), "-Lf", self.trap_log,
                    "-F", "TRAP %V| %v\n", "udp:127.0.0.1:%d" % self.trap_port])
        # The agent with the module.
        self.port = free_udp_port()
        conf = os.path.join(self.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("rwcommunity %s 127.0.0.1\n" % COMMUNITY)
            f.write("trap2sink 127.0.0.1:%d %s\n" % (self.trap_port, COMMUNITY))
            f.write("dlmod vantrelsnmp %s\n" % MODULE)
        self.agent_log = open(os.path.join(self.dir, "snmpd.log"), "w")
        self.start(["snmpd", "-f", "-C", "-c", conf, "-Lo", "-p", os.path.join(self.dir, "pid"),
                    "udp:127.0.0.1:%d" % self.port], stdout=self.agent_log,
                   stderr=subprocess.STDOUT)
        assert wait_until(lambda: self.get(ENT + "1.0", check=False).returncode == 0), \
            "snmpd does not answer: " + self.log()

    def log(self):
        with open(os.path.join(self.dir, "snmpd.log")) as f:
            return f.read()

    def start(self, argv, notify=None, **kwargs):
        env = dict(os.environ)
        if notify:
            env["NOTIFY_SOCKET"] = notify
        proc = subprocess.Popen(argv, env=env, **kwargs)
        self.procs.append(proc)
        return proc

    def command(self, line):
        self.fake.stdin.write(line + "\n")
        self.fake.stdin.flush()
        assert self.fake.stdout.readline().strip() == "ok"

    def tool(self, name, *args, check=True):
        argv = [name, "-v2c", "-c", COMMUNITY, "-On", "-t", "2", "-r", "1",
                "127.0.0.1:%d" % self.port] + list(args)
        return subprocess.run(argv, capture_output=True, text=True, check=check)

    def get(self, *oids, check=True):
        return self.tool("snmpget", *oids, check=check)

    def value(self, oid):
        out = self.get(oid).stdout.strip()
        return out.split(" = ", 1)[1]

    def traps(self):
        if not os.path.exists(self.trap_log):
            return []
        with open(self.trap_log) as f:
            return [l for l in f.read().splitlines() if l.startswith("TRAP")]

    def stop(self):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.agent_log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class FullCamera(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open("/etc/version", "w") as f:
            f.write("4.12.3-20260412xyz extra words\n")
        cls.cam = Camera(myname={"w": "A7788-03 \t\n"})

    @classmethod
    def tearDownClass(cls):
        cls.cam.stop()

    def test_identity_and_module_table(self):
        c = self.cam
        cases = [
            (ENT + "1.0", 'STRING: "SIM-4100"'),
            (ENT + "2.0", 'STRING: "SimCam Family"'),
            (ENT + "3.0", 'STRING: "SIM00012345"'),
            (ENT + "4.0", 'STRING: "4.12.3-20260412xyz"'),
            (ENT + "5.0", 'STRING: "4.12.3-20260412xyz"'),
            (ENT + "6.0", 'STRING: "A7788-03"'),
            (GMO + "2.0", "INTEGER: 1"),
            (GMO + "3.1.1.1", "INTEGER: 1"),
            (GMO + "3.1.2.1", 'STRING: "1.3.6.1.4.1.1206.4.2.7"'),
            (GMO + "3.1.3.1", 'STRING: "Sim Maker"'),
            (GMO + "3.1.4.1", 'STRING: "SIM-4100"'),
            (GMO + "3.1.5.1", 'STRING: "20260412 - v4.12.3"'),
            (GMO + "3.1.6.1", "INTEGER: 2"),
            (ENT + "100.0", "INTEGER: 0"),
            (ENT + "8.0", "INTEGER: 2"),
            (ENT + "9.0", "INTEGER: 1"),
            (CCTV + "5.2.0", "Hex-STRING: 00"),
        ]
        for oid, expected in cases:
            with self.subTest(oid=oid):
                self.assertEqual(c.value(oid), expected)
        # A walk sees the module's scalars in OID order, GETNEXT served as GET.
        walk = c.tool("snmpwalk", ".1.3.6.1.4.1.%s" % E).stdout
        self.assertIn(ENT + "7.0 = Gauge32: 21", walk)
        self.assertIn(ENT + "100.0 = INTEGER: 0", walk)

    def test_temperature_is_a_gauge_and_failures_are_generr(self):
        c = self.cam
        c.command("set temperature -5")
        self.assertEqual(c.value(ENT + "7.0"), "Gauge32: 4294967291")
        c.command("set temperature 21")
        c.command("set voltage fail")
        out = c.get(ENT + "9.0", check=False)
        self.assertIn("genErr", out.stdout + out.stderr)
        c.command("set voltage 1")

    def test_alarm_status_follows_input_zero(self):
        c = self.cam
        c.command("set alarm 1")
        self.assertEqual(c.value(CCTV + "6.1.0"), "Hex-STRING: 10")
        c.command("set alarm 0")
        self.assertEqual(c.value(CCTV + "6.1.0"), "Hex-STRING: 00")
        c.command("set alarm fail")
        self.assertEqual(c.value(CCTV + "6.1.0"), "Hex-STRING: 00")
        c.command("set alarm 0")

    def test_camera_feature_objects_are_stored(self):
        c = self.cam
        c.tool("snmpset", CCTV + "5.1.0", "x", "1234")
        self.assertEqual(c.value(CCTV + "5.1.0"), "Hex-STRING: 12 34")
        for args, error in (((CCTV + "5.1.0", "i", "5"), "wrongType"),
                            ((CCTV + "5.1.0", "x", "12"), "wrongLength"),
                            ((CCTV + "5.3.0", "s", ""), "wrongLength")):
            with self.subTest(args=args):
                out = c.tool("snmpset", *args, check=False)
                self.assertIn(error, out.stdout + out.stderr)
        self.assertEqual(c.value(CCTV + "5.1.0"), "Hex-STRING: 12 34")
        out = c.tool("snmpset", CCTV + "5.3.0", "x", "01", check=False)
        self.assertIn("genErr", out.stdout + out.stderr)
        self.assertEqual(c.value(CCTV + "5.3.0"), "Hex-STRING: 01")

    def test_traps_for_sensor_changes(self):
        c = self.cam
        before = len(c.traps())
        c.command("signal temperature 1 40")
        c.command("signal temperature 0 -5")
        c.command("signal voltage 3")
        c.command("signal power 4")
        self.assertTrue(wait_until(lambda: len(c.traps()) >= before + 3), c.traps())
        time.sleep(0.5)
        traps = c.traps()[before:]
        self.assertEqual(len(traps), 3, traps)
        expected = [(ENT + "7.0", "4294967291"), (ENT + "9.0", "3"), (ENT + "8.0", "4")]
        for line, (oid, value) in zip(traps, expected):
            binds = line[len("TRAP "):].split("| ")
            self.assertEqual(len(binds), 3, line)
            self.assertTrue(binds[0].startswith(".1.3.6.1.2.1.1.3.0 = "), line)
            self.assertEqual(binds[1], ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + oid, line)
            self.assertEqual(binds[2], "%s = Gauge32: %s" % (oid, value), line)

    def test_z_reboot(self):
        c = self.cam
        out = c.tool("snmpset", ENT + "100.0", "s", "now", check=False)
        self.assertIn("wrongType", out.stdout + out.stderr)
        calls = os.path.join(c.stub_dir, "calls")
        started = time.monotonic()
        c.tool("snmpset", ENT + "100.0", "i", "0")
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertFalse(os.path.exists(calls))
        self.assertTrue(wait_until(lambda: os.path.exists(calls), 10))
        self.assertGreater(time.monotonic() - started, 2.5)
        with open(calls) as f:
            self.assertEqual(f.read(), "restart.sh\t-s\t-k\n")
        with open(os.path.join(c.stub_dir, "restart.fds")) as f:
            fds = [line.split(" -> ")[0].split()[-1:] + line.split(" -> ")[1:]
                   for line in f.read().splitlines() if " -> " in line]
        # Beyond the standard three only the shell's own script may be open:
        # none of the agent's sockets or pipes.
        leaked = [fd for fd in fds if int(fd[0]) > 2 and ("socket:" in fd[1] or "pipe:" in fd[1])]
        self.assertEqual(leaked, [])
        # The agent keeps no zombie child behind.
        snmpd = c.procs[-1].pid
        children = subprocess.run(["ps", "-o", "stat=", "--ppid", str(snmpd)],
                                  capture_output=True, text=True).stdout.split()
        self.assertNotIn("Z", [s[0] for s in children])


class SparseCamera(unittest.TestCase):
    def test_absent_and_failing_sensors_stay_unregistered(self):
        if os.path.exists("/etc/version"):
            os.unlink("/etc/version")
        cam = Camera(left_out="temperature", power=-1, myname={"w": "NODASH"}, device_settings=False)
        try:
            for oid in (ENT + "7.0", ENT + "8.0"):
                self.assertIn("No Such Object", cam.value(oid))
            self.assertEqual(cam.value(ENT + "9.0"), "INTEGER: 1")
            self.assertEqual(cam.value(ENT + "6.0"), 'STRING: "NODASH-NODASH"')
            self.assertEqual(cam.value(ENT + "4.0"), 'STRING: "Error: Firmware Version not defined"')
            self.assertEqual(cam.value(GMO + "3.1.5.1"), 'STRING: " - v"')
            # Without the device settings the fields stay empty.
            self.assertEqual(cam.value(ENT + "2.0"), 'STRING: "Error: Model Name not defined"')
            self.assertEqual(cam.value(GMO + "3.1.3.1"), '""')  # an empty OCTET STRING
        finally:
            cam.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
