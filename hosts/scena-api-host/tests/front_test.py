"""The VideoAnalytics service behind the front web server, as the camera's
own clients reach it: lighttpd on port 80 with the camera's configuration,
the real service host (the tests' fake session library), the web service's
test host beside it, the settings server, a private bus and the
authentication service, and castrel-front relaying to lighttpd.

Run inside scripts/isolate:
  front_test.py HOSTS_DIR ANALYTICS_INI SESSIONS_DIR IS_ASSOCIATED MD_SWITCH"""
import os
import subprocess
import sys
import types
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
sys.path.insert(0, os.path.join(TOP, "analytics", "api", "tools"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import scena_api_host_test as service  # noqa: E402
import videoanalytics_client as va  # noqa: E402
import vorlan_host_test as front  # noqa: E402
from scena_api_host_test import BEHAVIOURS, changed  # noqa: E402

HOSTS = SESSIONS = IS_ASSOCIATED = MD_SWITCH = None
ADMIN_PASSWORD = "Harness-Admin-Pw1"
# The address run-camera would give the camera, and another host's.
CAMERA_ADDRESS = "192.0.2.7"
OTHER_ADDRESS = "192.0.2.9"
URL = "http://127.0.0.1/control/VideoAnalytics-2"
LIST = service.envelope("<v:GetProfileList/>")


def curl(url, body, *args):
    """(status code, headers (lower-case names), body) of one POST."""
    out = subprocess.run(["curl", "-sS", "--max-time", "30", "-D", "-", *args, "-H",
                          "Content-Type: text/xml", "--data-binary", body, url],
                         capture_output=True, check=True, timeout=60).stdout.decode()
    blocks = out.split("\r\n\r\n")
    heads = [b for b in blocks[:-1] if b.startswith("HTTP/")]
    headers = {}
    for line in heads[-1].split("\r\n")[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(heads[-1].split(" ")[1]), headers, blocks[-1]


class FrontTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(HOSTS, admin_password=ADMIN_PASSWORD)
        try:
            cls.set_up()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def set_up(cls):
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n" % d)
        cls.camera.start_services()
        for address in (CAMERA_ADDRESS, OTHER_ADDRESS):
            subprocess.run(["ip", "address", "add", address + "/32", "dev", "lo"], check=True)
        # The web service's test host on /tmp/sockets/vorlan-server.
        notify = os.path.join(d, "vorlan-notify")
        cls.vorlan_log = open(os.path.join(d, "vorlan.log"), "w")
        cls.camera.start([os.path.join(HOSTS, "vorlan-test-host"), "--foreground"], notify,
                         stdout=cls.vorlan_log, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        # The analytics service on /tmp/sockets/sorvik-server.
        settings = service.Service.settings(types.SimpleNamespace(dir=d))
        control = os.path.join(d, "session-control")
        open(control, "w").close()
        notify = os.path.join(d, "analytics-notify")
        cls.analytics_log = open(os.path.join(d, "analytics.log"), "w")
        cls.camera.start(["env", "ANALYTICS_INI=" + settings, "LD_LIBRARY_PATH=" + SESSIONS,
                          "SCENA_FAKE_SESSION_CONTROL=" + control,
                          os.path.join(HOSTS, "scena-api-host")], notify,
                         stdout=cls.analytics_log, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify, 60), "scena-api-host not ready"
        front.start_lighttpd(cls.camera, 80, CAMERA_ADDRESS)
        cls.events = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "castrel-events", "front", "castrel-front.py"),
             "--port", "0", "--description", os.path.join(d, "none.xml"), "--upstream",
             "127.0.0.1:80", "--address", "127.0.0.1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.events_port = int(cls.events.stdout.readline().split()[1])

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()
        for address in (CAMERA_ADDRESS, OTHER_ADDRESS):
            subprocess.run(["ip", "address", "del", address + "/32", "dev", "lo"])

    def test_a_event_library_finds_the_profile_of_a_preset(self):
        client = va.Client(URL)
        profile = client.create_profile("Preset three")
        scene = ET.fromstring(client.get_default_scene())
        preset = scene.find("cameraPreset")
        if preset is None:
            preset = ET.SubElement(scene, "cameraPreset")
        preset.text = "3"
        client.set_profile_scene(profile, ET.tostring(scene, encoding="unicode"))
        listed = {p["id"]: p for p in client.get_profile_list()}
        self.assertEqual(listed[profile]["preset"], "3")
        for asked, answer in (("3", "true"), ("4", "false"), ("", "false")):
            done = subprocess.run([IS_ASSOCIATED, asked], capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual((done.returncode, done.stdout), (0, answer + "\n"),
                             (asked, done.stderr))

    def test_b_only_the_cameras_own_addresses_reach_the_service(self):
        # The analytics service answers, no login asked.
        for args in ([], ["--interface", CAMERA_ADDRESS]):
            code, headers, body = curl(URL, LIST, *args)
            self.assertEqual(code, 200, (args, body))
            self.assertIn("GetProfileListResponse", body)
            self.assertNotIn("www-authenticate", headers)
        # Another host is refused, with or without credentials.
        for args in ([], ["--digest", "-u", "admin:" + ADMIN_PASSWORD]):
            code, headers, body = curl(URL, LIST, "--interface", OTHER_ADDRESS, *args)
            self.assertEqual(code, 403, (args, body))
            self.assertNotIn("www-authenticate", headers)
        # castrel-front relays from loopback: it refuses the path itself.
        events = "http://127.0.0.1:%d" % self.events_port
        for path in ("/control/VideoAnalytics-2", "//control/VideoAnalytics-2",
                     "/control/%56ideoAnalytics-2", "/x/../control/VideoAnalytics-2?a=1"):
            code, _, body = curl(events + path, LIST, "--path-as-is")
            self.assertEqual(code, 403, (path, body))

    def test_c_other_control_paths_reach_the_web_service(self):
        body = front.envelope("<t:Echo><text>through</text></t:Echo>")
        code, _, reply = curl("http://127.0.0.1/control/Test-1", body, "--digest", "-u",
                              "admin:" + ADMIN_PASSWORD)
        self.assertEqual(code, 200, reply)
        self.assertIn("<Test:EchoResponse><text>through</text></Test:EchoResponse>", reply)
        # The same request through castrel-front.
        code, _, reply = curl("http://127.0.0.1:%d/control/Test-1" % self.events_port, body,
                              "--digest", "-u", "admin:" + ADMIN_PASSWORD)
        self.assertEqual(code, 200, reply)

    def test_d_motion_detection_switches_on_only_while_it_has_room(self):
        def switch():
            done = subprocess.run([MD_SWITCH], capture_output=True, text=True, timeout=60)
            return done.returncode, done.stdout
        client = va.Client(URL)
        self.assertEqual(client.get_active_profile(), -1)
        self.assertEqual(switch(), (0, "enabled\n"))
        # A running profile with two active behaviours fills the shipped limit.
        profile = client.create_profile("Two behaviours")
        try:
            for urn, _, _, _ in BEHAVIOURS[1:3]:
                document, _ = changed(client.get_default_configuration(urn))
                client.set_profile_behavior(profile, urn, document)
            client.execute_profile(profile)
            self.assertEqual(client.get_active_profile(), profile)
            self.assertEqual(
                switch(), (1, "fault: Not enough resources available for MotionDetection\n"))
            client.stop_profile(profile)
            self.assertEqual(switch(), (0, "enabled\n"))
        finally:
            client.stop_profile(profile)
            client.delete_profile(profile)
        # Without the service the manager answers its own fault.
        os.rename(service.SOCKET, service.SOCKET + ".away")
        try:
            self.assertEqual(
                switch(), (1, "fault: Internal error calculating resources for MotionDetection\n"))
        finally:
            os.rename(service.SOCKET + ".away", service.SOCKET)


if __name__ == "__main__":
    if os.environ.get("TAVIK_ISOLATED") != "1":
        sys.exit("run inside scripts/isolate")
    HOSTS, service.ANALYTICS_INI, SESSIONS, IS_ASSOCIATED, MD_SWITCH = sys.argv[1:6]
    front.HOSTS = service.HOSTS = HOSTS
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])
