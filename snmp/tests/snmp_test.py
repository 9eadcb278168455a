"""snmpd from Debian loads the sub-agent module; fake device services on a
private system bus and a settings server play the camera. Run inside
scripts/isolate with the /etc overlay.
usage: snmp_test.py MODULE HOSTS_DIR STUBS_DIR"""
import json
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
<policy context="default"><allow user="*"/><deny own="*"/><deny send_type="method_call"/>
<deny send_type="signal"/><allow send_destination="org.freedesktop.DBus"/></policy>
<policy user="root"><allow own="*"/><allow send_destination="*"/><allow send_type="signal"/>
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
        # The restart script, named by absolute path, also notes which
        # descriptors it was left with. Decoys named restart.sh sit in the
        # agent's working folder (an empty PATH element) and first on PATH:
        # the agent must neither run nor touch them.
        own_bin = os.path.join(self.dir, "bin")
        os.makedirs(own_bin)
        self.restart_script = os.path.join(own_bin, "board-restart")
        with open(self.restart_script, "w") as f:
            f.write('#!/bin/sh\nls -l /proc/$$/fd > "$TAVIK_STUB_DIR/restart.fds"\n'
                    'exec "%s/restart.sh" "$@"\n' % STUBS)
        os.chmod(self.restart_script, 0o755)
        os.environ["TAVIK_RESTART_SCRIPT"] = self.restart_script
        self.decoys = [os.path.join(self.dir, "restart.sh"), os.path.join(own_bin, "restart.sh")]
        for decoy in self.decoys:
            with open(decoy, "w") as f:
                f.write('#!/bin/sh\ntouch "$TAVIK_STUB_DIR/decoy-ran"\n')
            os.chmod(decoy, 0o644)
        os.environ["PATH"] = own_bin + "::" + STUBS + ":" + os.environ["PATH"]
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
                # The module's stored log settings: a file, informational lines.
                self.module_log = os.path.join(self.dir, "module.log")
                f.write("[Applications/VantrelSnmp]\nlog.file = %s\nlog.level = 6\n"
                        % self.module_log)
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
                   stderr=subprocess.STDOUT, cwd=self.dir)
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

    def calls(self, count=None, limit=5.0):
        """The calls the fake services recorded since the last look; waits
        until at least `count` have arrived."""
        got = []
        end = time.monotonic() + limit
        while True:
            self.fake.stdin.write("calls\n")
            self.fake.stdin.flush()
            line = self.fake.stdout.readline().strip()
            assert line.startswith("calls "), line
            got += json.loads(line[len("calls "):])
            assert self.fake.stdout.readline().strip() == "ok"
            if count is None or len(got) >= count or time.monotonic() > end:
                return got
            time.sleep(0.05)

    def hexvalue(self, oid):
        out = self.tool("snmpget", "-Ox", oid).stdout.strip()
        return out.split(" = ", 1)[1]

    def set(self, *args):
        out = self.tool("snmpset", *args, check=False)
        return out.stdout + out.stderr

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

    def test_stored_log_settings_hold_after_every_object_is_built(self):
        # The registrations are logged once all the module's objects exist.
        with open(self.cam.module_log) as f:
            text = f.read()
        self.assertIn("init_vantrelsnmp: Registration for rebootDevice OID OK", text)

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
        self.assertFalse(os.path.exists(calls))  # answered before the restart
        self.assertTrue(wait_until(lambda: os.path.exists(calls), 10))
        self.assertGreater(time.monotonic() - started, 2.5)
        with open(calls) as f:
            self.assertEqual(f.read(), "restart.sh\t-s\t-k\n")
        self.assertFalse(os.path.exists(os.path.join(c.stub_dir, "decoy-ran")))
        for decoy in c.decoys:
            self.assertEqual(os.stat(decoy).st_mode & 0o777, 0o644, decoy)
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


class PtzCamera(unittest.TestCase):
    """Pan, tilt, presets, lens, relay and alarm objects against fake services
    that record every call."""

    @classmethod
    def setUpClass(cls):
        cls.cam = Camera()

    @classmethod
    def tearDownClass(cls):
        cls.cam.stop()

    def setUp(self):
        self.cam.calls()

    def run_cases(self, cases):
        """(oid, value hex, expected error or None, expected calls, read back)."""
        c = self.cam
        for oid, value, error, calls, back in cases:
            with self.subTest(oid=oid, value=value):
                out = c.set(CCTV + oid, "x", value)
                if error:
                    self.assertIn(error, out)
                else:
                    self.assertNotIn("Error", out)
                self.assertEqual(c.calls(len(calls), 2.0 if calls else 0.3), calls)
                if back:
                    self.assertEqual(c.hexvalue(CCTV + oid),
                                     "Hex-STRING: " + " ".join(value[i:i + 2] for i in
                                                               range(0, len(value), 2)).upper())

    def test_pan_and_tilt_commands(self):
        c = self.cam
        self.assertEqual(c.value(CCTV + "4.2.0"), "Hex-STRING: 00 00 00 00")
        c.command("set pan 350000")
        self.run_cases([
            ("4.1.0", "02404650", None, ["pan.SetPositionAtSpeed(180000,0.503937,300)"], True),
            ("4.2.0", "027F4E20", None, ["tilt.SetPositionAtSpeed(-20000,1.000000,300)"], True),
            ("4.2.0", "02105DC0", None, ["tilt.SetPositionAtSpeed(-60000,0.125984,300)"], True),
            ("4.2.0", "02108CA0", "genErr", [], True),
            ("4.1.0", "00050000", "genErr", [], True),
            ("4.1.0", "03800000", None, [], True),
            ("4.1.0", "07000000", "genErr", [], True),
            ("4.1.0", "010A07D0", None, ["pan.SetPositionAtSpeed(10000,0.078740,300)"], False),
            ("4.1.0", "03C10000", None, ["pan.SetRelativeVelocity(-0.496063,300)"], False),
            ("4.2.0", "00000000", None, ["tilt.SetRelativeVelocity(0.000000,300)"], False),
        ])
        # A step below zero wraps around the circle.
        c.command("set pan 1000")
        self.run_cases([
            ("4.1.0", "01F607D0", None, ["pan.SetPositionAtSpeed(341000,-0.078740,300)"], False),
        ])
        c.command("set pan fail")
        self.run_cases([("4.1.0", "010A07D0", None, [], False)])
        c.command("set pan 0")
        for args, error in (((CCTV + "4.1.0", "x", "024046"), "wrongLength"),
                            ((CCTV + "4.1.0", "i", "5"), "wrongType")):
            with self.subTest(args=args):
                self.assertIn(error, c.set(*args))
        self.assertEqual(c.value(CCTV + "4.1.0"), "Hex-STRING: 01 0A 07 D0")
        self.assertEqual(c.calls(), [])

    def test_range_timeout_and_preset_objects(self):
        c = self.cam
        for oid, expected in (("1.1.0", "INTEGER: 0"), ("1.4.0", "INTEGER: 65535"),
                              ("1.11.0", "INTEGER: 65535"), ("1.12.0", "INTEGER: 65535"),
                              ("1.2.0", "INTEGER: 0"), ("1.8.0", "INTEGER: 0"),
                              ("2.1.0", "INTEGER: 0"), ("1.5.0", "INTEGER: 65535")):
            with self.subTest(oid=oid):
                self.assertEqual(c.value(CCTV + oid), expected)
        self.assertIn("wrongValue", c.set(CCTV + "1.5.0", "i", "100"))
        self.assertIn("wrongType", c.set(CCTV + "1.5.0", "s", "0"))
        self.assertNotIn("Error", c.set(CCTV + "1.5.0", "i", "0"))
        self.assertEqual(c.value(CCTV + "1.5.0"), "INTEGER: 0")
        c.set(CCTV + "1.5.0", "i", "65535")
        for oid in ("2.1.0", "2.2.0", "2.3.0"):
            self.assertIn("genErr", c.set(CCTV + oid, "i", "5"))
        self.assertNotIn("Error", c.set(CCTV + "3.1.0", "i", "5"))
        self.assertEqual(c.value(CCTV + "3.1.0"), "INTEGER: 0")

    def test_zoom_focus_and_iris(self):
        c = self.cam
        c.command("set zoom_max 30000")
        c.command("set zoom 30000")
        c.command("set focus 50.0")
        self.run_cases([
            ("4.3.0", "02000000", None, ["zoom.SetMagnificationThousandthsX(1000,300)"], True),
            ("4.3.0", "0200FFFF", None, ["zoom.SetMagnificationThousandthsX(30000,300)"], True),
            ("4.3.0", "01050100", None, ["zoom.SetMagnificationThousandthsX(30000,300)"], False),
            ("4.3.0", "01008000", None, ["zoom.SetMagnificationThousandthsX(15499,300)"], False),
            ("4.3.0", "03000000", None, ["zoom.ZoomRelative(1,300)"], False),
            ("4.3.0", "03FF0000", None, ["zoom.ZoomRelative(-1,300)"], False),
            ("4.3.0", "03800000", "genErr", [], False),
            ("4.3.0", "00010000", "genErr", [], True),
            ("4.3.0", "00000000", None, ["zoom.ZoomRelative(0,300)"], False),
            ("4.4.0", "03010000", None, ["focusV2.SetPosition(0.0000)"], False),
            ("4.4.0", "03FF0000", None, ["focusV2.SetPosition(100.0000)"], False),
            ("4.4.0", "0200FFFF", None, ["focusV2.SetPosition(100.0000)"], False),
            ("4.4.0", "01008000", None, ["focusV2.SetPosition(100.0000)"], False),
            ("4.4.0", "01FF4000", None, ["focusV2.SetPosition(24.9996)"], False),
            ("4.4.0", "00000000", None, ["focusV2.SetPosition(50.0000)"], True),
            ("4.5.0", "01000100", None, [], True),
            ("4.5.0", "02000100", None, [], False),
            ("4.5.0", "03FF0000", None, ["iris.MoveIris(1)"], False),
            ("4.5.0", "03010000", None, ["iris.MoveIris(-1)"], False),
            ("4.5.0", "00000000", None, ["iris.MoveIris(0)"], False),
        ])
        # No zoom range, or no reading: nothing moves.
        c.command("set zoom_max 1000")
        self.run_cases([("4.3.0", "02001000", "genErr", [], False)])
        c.command("set zoom_max 30000")
        c.command("set zoom fail")
        self.run_cases([("4.3.0", "01001000", "genErr", [], False)])
        c.command("set zoom 1000")
        self.assertIn("wrongLength", c.set(CCTV + "4.3.0", "x", "0200"))

    def test_lens_features(self):
        c = self.cam
        # Without the focus mode setting auto focus counts as on.
        self.assertEqual(c.value(CCTV + "5.5.0"), "Hex-STRING: C0")
        self.run_cases([("5.4.0", "4080", None, ["focus.SetAutoFocusEnabled(1)",
                                                 "focusV2.AutoFocus(1)"], True)])
        self.assertTrue(self.focus_mode_stored("Auto"))
        self.run_cases([("5.4.0", "4000", None, ["focus.SetAutoFocusEnabled(0)"], True)])
        self.assertTrue(self.focus_mode_stored("Manual"))
        self.assertEqual(c.value(CCTV + "5.5.0"), "Hex-STRING: 80")
        self.run_cases([("5.4.0", "C000", None, ["focus.SetAutoFocusEnabled(0)",
                                                 "iris.SetAutoIrisEnabled(0)"], True)])
        self.assertIn("wrongLength", c.set(CCTV + "5.4.0", "x", "40"))
        self.assertEqual(c.hexvalue(CCTV + "5.6.0"), "Hex-STRING: 40")
        self.run_cases([("5.6.0", "00", None, [], True), ("5.6.0", "40", None, [], True),
                        ("5.6.0", "80", "genErr", [], False)])
        self.assertEqual(c.hexvalue(CCTV + "5.6.0"), "Hex-STRING: 40")

    def focus_mode_stored(self, mode):
        def stored():
            for root, _, files in os.walk(os.path.join(self.cam.dir, "data")):
                for name in files:
                    with open(os.path.join(root, name), errors="replace") as f:
                        text = f.read()
                    if "Imaging/Focus" in text and "Mode = " + mode in text:
                        return True
            return False
        return wait_until(stored, 5)

    def test_relay_and_alarm_tables(self):
        c = self.cam
        relay = ".1.3.6.1.4.1.%s.1.3.2.1." % E
        alarm = ".1.3.6.1.4.1.%s.1.3.1.1." % E
        c.command("relay EXT 1 1")
        walk = c.tool("snmpwalk", ".1.3.6.1.4.1.%s.1.3.2" % E).stdout.splitlines()
        self.maxDiff = None
        self.assertEqual(walk, [
            relay + '1.1 = STRING: "VCP2"', relay + '1.2 = STRING: "VCP2"',
            relay + '1.3 = STRING: "EXT"', relay + '1.4 = STRING: "EXT"',
            relay + "2.1 = INTEGER: 0", relay + "2.2 = INTEGER: 1",
            relay + "2.3 = INTEGER: 0", relay + "2.4 = INTEGER: 1",
            relay + "3.1 = INTEGER: 0", relay + "3.2 = INTEGER: 0",
            relay + "3.3 = INTEGER: 0", relay + "3.4 = INTEGER: 1"])
        c.command("relay EXT 1 0")
        for value, call in (("1", "relay.TriggerRelay(VCP2,0,1)"),
                            ("0", "relay.SetRelayState(VCP2,0,0)"),
                            ("2", "relay.SetRelayState(VCP2,0,0)")):
            with self.subTest(value=value):
                self.assertNotIn("Error", c.set(relay + "3.1", "i", value))
                self.assertEqual(c.calls(1), [call])
        self.assertIn("wrongType", c.set(relay + "3.1", "s", "1"))
        # Two rows in one SET: each relay with its own value.
        self.assertNotIn("Error", c.set(relay + "3.3", "i", "1", relay + "3.2", "i", "0"))
        self.assertEqual(sorted(c.calls(2)), ["relay.SetRelayState(VCP2,1,0)",
                                              "relay.TriggerRelay(EXT,0,1)"])
        self.assertEqual(c.value(relay + "3.3"), "INTEGER: 1")
        # outputControl switches relay 0 of "VCP2"; outputStatus reads it.
        self.run_cases([("8.2.0", "0180", None, ["relay.TriggerRelay(VCP2,0,1)"], True)])
        self.assertEqual(c.value(CCTV + "8.1.0"), "Hex-STRING: 01")
        self.run_cases([("8.2.0", "0100", None, ["relay.SetRelayState(VCP2,0,0)"], True),
                        ("8.2.0", "0080", None, [], True)])
        self.assertEqual(c.value(CCTV + "8.1.0"), "Hex-STRING: 00")
        self.assertIn("wrongLength", c.set(CCTV + "8.2.0", "x", "01"))
        # A relay count changed on the service rebuilds the rows.
        c.command("relays EXT 3")
        c.command("relay EXT 2 1")
        rows = c.tool("snmpwalk", relay + "1").stdout.splitlines()
        self.assertEqual(len(rows), 5, rows)
        self.assertEqual(c.value(relay + "3.5"), "INTEGER: 1")
        c.command("relays EXT 2")
        # Inputs.
        c.command("set alarm 1")
        self.assertEqual(c.value(CCTV + "7.1.0"), "Hex-STRING: 01")
        walk = c.tool("snmpwalk", ".1.3.6.1.4.1.%s.1.3.1" % E).stdout.splitlines()
        self.assertEqual(walk, [
            alarm + '1.1 = STRING: "VCP2"', alarm + '1.2 = STRING: "VCP2"',
            alarm + "2.1 = INTEGER: 0", alarm + "2.2 = INTEGER: 1",
            alarm + "3.1 = INTEGER: 1", alarm + "3.2 = INTEGER: 0"])
        c.command("set alarm 0")
        self.assertEqual(c.value(CCTV + "7.1.0"), "Hex-STRING: 00")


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
