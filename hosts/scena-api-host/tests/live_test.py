"""Analytics profiles set up over SOAP raise alarms on the simulated camera:
the snapshot device drawing the camera's scene (snapshot-sim), the
microcontroller and the peripheral router (periph-sim, vcp2_daemon), the
settings server with the camera's motion detection off, a private system
bus, the service host with the real session library and the build's plug-ins.
A python3 client sets up a profile with a counting line across the path of
the scene's crossing person and a loitering zone where the other lingers;
their alarms arrive as AnalyticsAlert signals (python3-dbus).

Run inside scripts/isolate:
  live_test.py HOSTS_DIR ANALYTICS_INI SESSIONS_DIR SNAPSHOT_SIM PERIPH_SIM VCP2_DAEMON"""
import os
import signal
import subprocess
import sys
import threading
import time
import types
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, os.path.join(TOP, "analytics", "api", "tools"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import scena_api_host_test as service  # noqa: E402
import videoanalytics_client as va  # noqa: E402

HOSTS = SESSIONS = SNAPSHOT_SIM = PERIPH_SIM = VCP2_DAEMON = None
COUNTING = "urn:vantrel-com:AlgorithmId:ObjectCounting:1"
LOITERING = "urn:vantrel-com:AlgorithmId:LoiteringDetection:1"
# In the documents' units (10000 across the picture): a horizontal line in
# the middle of the right half, where the person of the scene crosses from
# top to bottom, and a zone over the left part of the picture (not the
# crossing person's path), where the other person lingers and the vehicle
# stops.
LINE = [(5500, 5000), (9500, 5000)]
ZONE = [(500, 500), (6000, 500), (6000, 9500), (500, 9500)]
NAMES = {COUNTING: "Doorway line", LOITERING: "Left corner"}
# The scene repeats every minute; the analyzer learns the background first.
ALERT_DEADLINE = 150


def behaviour(client, maker_id, points, **values):
    """The maker default document of the behaviour, active, its one region
    named and placed at `points`, with other values of the region."""
    doc = ET.fromstring(client.get_default_configuration(maker_id))
    doc.set("active", "1")
    roi = doc.find("rois/roi")
    roi.find("name").text = NAMES[maker_id]
    for tag, value in values.items():
        roi.find(tag).text = str(value)
    vertices = roi.find("vertices")
    for vertex in list(vertices):
        vertices.remove(vertex)
    for x, y in points:
        vertex = ET.SubElement(vertices, "vertex")
        ET.SubElement(vertex, "x").text = str(x)
        ET.SubElement(vertex, "y").text = str(y)
    return ET.tostring(doc, encoding="unicode")


def scene(client):
    """The default scene, with a smallest object of 2 % of the picture
    across (the scene's people are some 3 % wide)."""
    doc = ET.fromstring(client.get_default_scene())
    for size in doc.findall("filters/objectsizes/objectsize"):
        if size.findtext("name") == "minObj":
            corners = size.findall("vertices/vertex")
            for vertex, (x, y) in zip(corners, ((4900, 4900), (5100, 5100))):
                vertex.find("x").text, vertex.find("y").text = str(x), str(y)
    return ET.tostring(doc, encoding="unicode")


class Alerts:
    """AnalyticsAlert signals of the system bus, received on a thread of
    their own: (rule name, rule points) in arrival order."""

    def __init__(self):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.lock = threading.Condition()
        self.seen = []
        self.bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.bus.add_signal_receiver(self.received, signal_name="AnalyticsAlert",
                                     dbus_interface="com.vantrel.analytics")
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def received(self, *args):
        # source, class, rule name, description, the count of rule points
        # and their coordinates, then the box points and the rest.
        count = int(args[4])
        coordinates = [float(v) for v in args[5:5 + 2 * count]]
        points = list(zip(coordinates[0::2], coordinates[1::2]))
        with self.lock:
            self.seen.append((str(args[2]), points))
            self.lock.notify_all()

    def wait_for(self, name, after=0, limit=ALERT_DEADLINE):
        """The points of the first alert named `name` from index `after` on;
        None when none comes in time."""
        deadline = time.monotonic() + limit
        with self.lock:
            while True:
                for seen_name, points in self.seen[after:]:
                    if seen_name == name:
                        return points
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)

    def count(self):
        with self.lock:
            return len(self.seen)

    def close(self):
        self.loop.quit()
        self.thread.join(10)
        self.bus.close()


def closed(points):
    """The document's points as the alert carries them: divided by 10000,
    closed with the first."""
    return [(x / 10000.0, y / 10000.0) for x, y in points + points[:1]]


class LiveAnalyticsTest(unittest.TestCase):
    def setUp(self):
        self.camera = harness.Camera(HOSTS)
        self.addCleanup(self.camera.stop)
        self.camera.start_services()
        d = self.camera.dir
        root = os.path.join(d, "root")
        os.makedirs(root)
        self.env = dict(os.environ, TAVIK_PLATFORM_ROOT=root)
        ini = os.path.join(d, "snapshot-sim.ini")
        with open(os.path.join(TOP, "analytics", "testing", "snapshot-sim", "snapshot-sim.ini")) \
                as f, open(ini, "w") as out:
            out.write(f.read().replace(
                "\nscene =\n", "\nscene = %s\n" % os.path.join(
                    TOP, "platform", "base", "sensor", "camera-sensor.ini")))
        self.daemon("snapshot-sim", [SNAPSHOT_SIM, ini])
        os.makedirs("/etc/settings", exist_ok=True)
        with open(os.path.join(TOP, "vcp2", "daemons", "vcp2_daemon", "CONFIG_vcp2_daemon")) as f, \
                open("/etc/settings/CONFIG_vcp2_daemon", "w") as out:
            out.write(f.read())
        self.daemon("periph-sim", [PERIPH_SIM, "--root", root, "--gpio", "23",
                                   "--spi-addresses", "256,257", "--mq-addresses", "1024",
                                   "--control",
                                   os.path.join(d, "periph-sim.sock")])
        os.makedirs("/tmp/sockets", exist_ok=True)
        self.daemon("router", [VCP2_DAEMON, "-a", "127.0.0.1"])
        # The camera's motion detection is off, as the web service keeps it.
        service.Service.motion_detection(None, False)
        self.settings = service.Service.settings(types.SimpleNamespace(dir=d))
        self.alerts = Alerts()
        self.addCleanup(self.alerts.close)
        self.host = self.start_host()

    def daemon(self, name, argv, env=None):
        notify = os.path.join(self.camera.dir, name + "-notify")
        log = open(os.path.join(self.camera.dir, name + ".log"), "a")
        self.addCleanup(log.close)
        proc = subprocess.Popen(argv, env=dict(env or self.env, NOTIFY_SOCKET=notify),
                                stdout=log, stderr=subprocess.STDOUT)
        self.camera.procs.append(proc)
        self.assertTrue(harness.wait_ready(notify, 60), name + " not ready: " + self.log(name))
        return proc

    def log(self, name):
        try:
            with open(os.path.join(self.camera.dir, name + ".log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def start_host(self):
        return self.daemon("host", [os.path.join(HOSTS, "scena-api-host")],
                           dict(self.env, ANALYTICS_INI=self.settings, LD_LIBRARY_PATH=SESSIONS))

    def expect_alert(self, name, points, after=0):
        got = self.alerts.wait_for(name, after)
        self.assertIsNotNone(got, "no alert %r; seen %r\n%s" % (name, self.alerts.seen,
                                                                self.log("host")))
        self.assertEqual(len(got), len(points) + 1, got)
        for (x, y), (wx, wy) in zip(got, closed(points)):
            self.assertAlmostEqual(x, wx, places=6, msg=got)
            self.assertAlmostEqual(y, wy, places=6, msg=got)

    def listed(self, client, profile):
        return next(p for p in client.get_profile_list() if p["id"] == profile)

    def test_profile_set_up_over_soap_raises_alarms(self):
        client = va.Client()
        profile = client.create_profile("Entrance")
        client.set_profile_scene(profile, scene(client))
        client.set_profile_behavior(profile, COUNTING, behaviour(client, COUNTING, LINE,
                                                                 direction=0))
        client.set_profile_behavior(profile, LOITERING, behaviour(client, LOITERING, ZONE,
                                                                  alarmDelay=5, dwellTime=5))
        self.assertFalse(self.listed(client, profile)["active"])
        client.execute_profile(profile)
        self.assertTrue(self.listed(client, profile)["active"])
        lists = client.get_behavior_availability(profile)
        availability = {b["type"]: b["availability"] for b in lists["behavior"]}
        self.assertEqual((availability[COUNTING], availability[LOITERING]), (2, 2), lists)

        self.expect_alert(NAMES[COUNTING], LINE)
        self.expect_alert(NAMES[LOITERING], ZONE)

        client.stop_profile(profile)
        self.assertFalse(self.listed(client, profile)["active"])
        # The stopped session raises nothing more while the person crosses
        # again (the scene repeats every minute).
        stopped_at = self.alerts.count()
        self.assertIsNone(self.alerts.wait_for(NAMES[COUNTING], stopped_at, limit=65),
                          self.alerts.seen[stopped_at:])

        # Run again, then restart the host: the index brings the run back.
        client.execute_profile(profile)
        self.host.send_signal(signal.SIGTERM)
        self.assertEqual(self.host.wait(30), 0, self.log("host"))
        self.camera.procs.remove(self.host)
        self.host = self.start_host()
        self.assertTrue(self.listed(client, profile)["active"])
        self.expect_alert(NAMES[COUNTING], LINE, self.alerts.count())


if __name__ == "__main__":
    if os.environ.get("TAVIK_ISOLATED") != "1":
        sys.exit("run inside scripts/isolate")
    (HOSTS, service.ANALYTICS_INI, SESSIONS, SNAPSHOT_SIM, PERIPH_SIM,
     VCP2_DAEMON) = sys.argv[1:7]
    service.HOSTS = HOSTS
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[7:])
