"""The access-control system's text CGI under /ostrevin-electric/cgi/v1/ end to
end: the web service's host program behind lighttpd with the login step, the
settings server with the camera's shipped settings (the firmware version
taken out, so that the test sets it), the authentication service, the IPC
broker, the image sensor stand-in, the pipeline host streaming live on
hosts/pemberk-host/camera.ini and the simulated bus providers with the
pan/tilt head. curl asks as the administrator (Digest); the head's recorded
calls, the settings server's store, a python3-dbus listener and ffprobe show
what each request did.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
import vorlan_host_test as base  # noqa: E402
import stream_configuration_test as streams  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

BUILD = None
CGI = "/ostrevin-electric/cgi/v1/"
PAN, TILT = "com.vantrel.motion.pan", "com.vantrel.motion.tilt"
# The head starts half a degree short of a whole turn.
PROVIDERS = {"address": "127.0.0.1", "settings": {"[RTSP]Port": 554},
             "head": {"pan": {"min": 0, "max": 359999, "rate": 400000, "position": 359500},
                      "tilt": {"min": -90000, "max": 90000, "rate": 45000, "position": 0}}}
LINES = ["resolution", "framerate", "bitrate", "encoding", "profile", "gop", "gopstructure"]


def store(group):
    """The settings server's keys of one group."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"get delimited\n%s\n.\nquit\n" % group.encode())
    data = b""
    while not data.endswith(b"\n.\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    keys = {}
    for line in data.decode().splitlines():
        key, sep, value = line.partition("=")
        if sep and not line.startswith("["):
            keys[key.strip()] = value.strip()
    return keys


def merge(text):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"merge\n%s.\nquit\n" % text.encode())
    while s.recv(4096):
        pass
    s.close()


class LenelCgiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The authentication service's shipped settings: anonymous clients
        # are challenged.
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults", "gatrol.ini")) as f:
            cls.camera = harness.Camera(base.HOSTS, defaults=f.read())
        try:
            cls.set_up()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def set_up(cls):
        d = cls.camera.dir
        defaults = os.path.join(d, "defaults")
        os.makedirs(defaults, exist_ok=True)
        for path in glob.glob(os.path.join(TOP, "hosts", "settings-server", "defaults", "*.ini")):
            if os.path.basename(path) not in ("gatrol.ini", "vorlan.ini"):
                shutil.copy(path, defaults)
        with open(os.path.join(defaults, "device.ini")) as f:
            device = [line for line in f if not line.startswith("FirmwareVersion")]
        with open(os.path.join(defaults, "device.ini"), "w") as f:
            f.writelines(device)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(defaults, "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 7\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump(PROVIDERS, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             "--services", providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        cls.control = dbus.Interface(
            cls.bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")

        def program(name, argv, **env):
            log = open(os.path.join(d, name + ".log"), "w")
            prefix = ["env"] + ["%s=%s" % kv for kv in env.items()] if env else []
            return cls.camera.start(prefix + argv, stdout=log, stderr=subprocess.STDOUT)
        program("broker", [os.path.join(base.HOSTS, "vmark-broker")])
        assert harness.wait_until(lambda: os.path.exists("/tmp/sockets/vmark_targ_router.ipc")), \
            "no broker"
        program("sensor", [os.path.join(BUILD, "imagelink", "testing", "image-sensor-sim",
                                        "image-sensor-sim")])
        os.makedirs("/etc/settings", exist_ok=True)
        with open("/etc/settings/pemberk", "w") as f:
            f.write("audio1.mcast.addr = S239.255.10.1\naudio1.mcast.port = I5002\n"
                    "video1.mcast.addr = S239.255.10.1\nvideo1.mcast.port = I5000\n")
        codec = os.path.join(d, "codec")
        os.makedirs(codec)
        modules = os.path.join(BUILD, "pemberk-modules")
        program("pipelines", [os.path.join(base.HOSTS, "pemberk-host"),
                              os.path.join(TOP, "hosts", "pemberk-host", "camera.ini")],
                TAVIK_CODEC_DIR=codec,
                ALSA_CONFIG_PATH=os.path.join(BUILD, "platform", "sound", "asound.conf"),
                LD_LIBRARY_PATH=modules + ":" + os.environ.get("LD_LIBRARY_PATH", ""))
        assert harness.wait_until(lambda: base.listening(554), 60), "no RTSP server"
        assert harness.wait_until(lambda: streams.probe("rtsp://127.0.0.1/stream1") != "", 60), \
            "stream1 does not play"
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        # LENEL_CGI_TEST_LOGS=1 shows the end of the web service's log.
        if os.environ.get("LENEL_CGI_TEST_LOGS"):
            with open(cls.log) as f:
                sys.stderr.write("--- host.log\n%s" % f.read()[-20000:])
        cls.bus.close()
        cls.camera.stop()

    def cgi(self, resource, *args, auth=True):
        """Code, headers (lower-case names) and body of the last answer."""
        credentials = ["--digest", "-u", "admin:" + self.camera.admin_password] if auth else []
        out = subprocess.run(["curl", "-sS", "--max-time", "150", "-D", "-", *credentials, *args,
                              "http://127.0.0.1:%d%s%s" % (self.port, CGI, resource)],
                             capture_output=True, check=True, timeout=180).stdout.decode()
        blocks = out.split("\r\n\r\n")
        heads = [b for b in blocks[:-1] if b.startswith("HTTP/")]
        headers = {}
        for line in heads[-1].split("\r\n")[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return int(heads[-1].split(" ")[1]), headers, blocks[-1]

    def assert_ok(self, answer):
        code, headers, body = answer
        self.assertEqual((code, body), (200, "OK"))
        self.assertEqual(headers["content-type"], "text/plain")

    def assert_refused(self, answer, error, what=None):
        code, headers, body = answer
        self.assertEqual((code, headers.get("x-error")), (405, error), what)
        self.assertIn("<statusCode>4</statusCode><statusString>%s</statusString>" % error, body)

    def video_properties(self):
        code, headers, body = self.cgi("videoproperties")
        self.assertEqual((code, headers["content-type"]), (200, "text/plain"), body)
        lines = body.split("\n")
        self.assertEqual([line.partition("=")[0] for line in lines], LINES, body)
        return dict(line.partition("=")[::2] for line in lines)

    def head_calls(self, member):
        """(axis, args) of the recorded head calls of `member` since the last look."""
        calls = json.loads(str(self.control.TakeCalls()))
        return [("pan" if c["interface"] == PAN else "tilt", c["args"]) for c in calls
                if c["interface"] in (PAN, TILT) and c["member"] == member]

    # --- version ---

    def test_a_version_of_the_firmware(self):
        # Without the key: 500 with an empty plain-text body.
        code, headers, body = self.cgi("version")
        self.assertEqual((code, headers["content-type"], body), (500, "text/plain", ""))
        cases = [
            ("20130507123456A", "2013.05.07"),
            ("20130507123456", "0.0.0"),  # a stamp needs something after it
            ("1.2.3.4567", "1.2.3"),
            ("2.1.45", "2.1.4"),  # backtracking leaves one digit for the tail
            ("4.10.2-fam", "4.10.2"),
            ("1.2.3", "0.0.0"),
            ("V1.2", "0.0.0"),
            ("", "0.0.0"),
        ]
        for firmware, version in cases:
            merge("[Device/ReadOnly]\nFirmwareVersion=%s\n" % firmware)
            code, headers, body = self.cgi("version")
            self.assertEqual((code, headers["content-type"], body),
                             (200, "text/plain", "Version=" + version), firmware)
        self.assert_refused(self.cgi("version", "--data", ""), "Invalid Operation")
        # Anonymous clients get the login challenge.
        code, headers, _ = self.cgi("version", auth=False)
        self.assertEqual(code, 401)
        self.assertIn("www-authenticate", headers)

    # --- image properties ---

    def test_b_brightness_reaches_the_imaging_offsets(self):
        import dbus.mainloop.glib
        from gi.repository import GLib
        self.assertEqual(self.cgi("imageproperties")[2], "brightness=50")
        signals = []
        loop_bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
                                          mainloop=dbus.mainloop.glib.DBusGMainLoop())
        self.addCleanup(loop_bus.close)
        got = threading.Event()

        def changed(*args):
            signals.append(args)
            got.set()
        loop_bus.add_signal_receiver(changed, signal_name="ImagingSettingsChanged",
                                     dbus_interface="com.vantrel.imaging.imagingSettings")
        loop = GLib.MainLoop()
        thread = threading.Thread(target=loop.run, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        self.addCleanup(loop.quit)

        # A form field comes before the query; names in any case.
        self.assert_ok(self.cgi("imageproperties?brightness=20", "--data", "Brightness=75"))
        self.assertTrue(got.wait(20), "no ImagingSettingsChanged")
        self.assertEqual(store("Imaging/General/Auto").get("BrightnessOffset"), "63")
        code, headers, body = self.cgi("imageproperties")
        self.assertEqual((code, headers["content-type"], body), (200, "text/plain",
                                                                 "brightness=75"))
        got.clear()
        self.assert_ok(self.cgi("imageproperties?brightness=50abc", "--data", ""))
        self.assertTrue(got.wait(20), "no ImagingSettingsChanged")
        self.assertEqual(store("Imaging/General/Auto").get("BrightnessOffset"), "0")
        self.assertEqual(self.cgi("imageproperties")[2], "brightness=50")
        self.assertEqual(len(signals), 2)

        refused = [
            ("", "Missing parameter : brightness"),
            ("?contrast=10", "Missing parameter : brightness"),
            ("?brightness=101", "Invalid parameter : brightness"),
            ("?brightness=-1", "Invalid parameter : brightness"),
            ("?brightness=abc", "Invalid parameter : brightness"),
            ("?brightness=", "Invalid parameter : brightness"),
            ("?brightness=4294967346", "Invalid parameter : brightness"),  # 2^32 + 50
        ]
        for query, error in refused:
            self.assert_refused(self.cgi("imageproperties" + query, "--data", ""), error, query)
        self.assertEqual(self.cgi("imageproperties")[2], "brightness=50")
        self.assertEqual(len(signals), 2)
        self.assert_refused(self.cgi("imageproperties", "-X", "PUT"), "Invalid Operation")

    # --- PTZ ---

    def test_c_relative_steps_and_continuous_moves(self):
        self.head_calls("SetPosition")
        # Half a degree past the turn: 36050 hundredths, wrapped to 0.5 degrees.
        self.assert_ok(self.cgi("ptz/relativeposition?pan=1000&tilt=0"))
        self.assertEqual(self.head_calls("SetPosition"), [("pan", [500, 300]), ("tilt", [0, 300])])
        self.assertTrue(harness.wait_until(lambda: int(self.control_position(PAN)) == 500, 10))
        # The text after a number is ignored; thousandths truncate toward zero.
        self.assert_ok(self.cgi("ptz/relativeposition?pan=10x&TILT=-1999"))
        self.assertEqual(self.head_calls("SetPosition"), [("pan", [510, 300]),
                                                          ("tilt", [-1990, 300])])
        # Without parameters both axes stop; an absent one gets 0.
        self.assert_ok(self.cgi("ptz/continuousmove"))
        self.assertEqual(self.head_calls("SetRelativeVelocity"), [("pan", [0.0, 300]),
                                                                  ("tilt", [0.0, 300])])
        self.assert_ok(self.cgi("ptz/continuousmove?tilt=-100000"))
        self.assertEqual(self.head_calls("SetRelativeVelocity"), [("pan", [0.0, 300]),
                                                                  ("tilt", [-1.0, 300])])
        self.assert_ok(self.cgi("ptz/continuousmove"))
        self.head_calls("SetRelativeVelocity")

    def control_position(self, iface):
        axis = dbus.Interface(self.bus.get_object(iface, "/" + iface.replace(".", "/")), iface)
        return axis.GetPosition()

    def test_d_ptz_refusals_move_nothing(self):
        self.head_calls("SetPosition")
        refused = [
            ("ptz/relativeposition?pan=1000", "Missing parameter"),
            ("ptz/relativeposition?tilt=1000", "Missing parameter"),
            ("ptz/relativeposition?pan=x&tilt=0", "Invalid parameter"),
            ("ptz/relativeposition?pan=0&tilt=", "Invalid parameter"),
            ("ptz/relativeposition?pan=2147483648&tilt=0", "Invalid parameter"),
            ("ptz/relativeposition?pan=-99999999999&tilt=0", "Invalid parameter"),
            # In range itself, beyond it once added to the axis's position.
            ("ptz/relativeposition?pan=2147483647&tilt=0", "Invalid parameter"),
            ("ptz/continuousmove?pan=fast", "Invalid parameter"),
            ("ptz/continuousmove?pan=1&tilt=4294967296", "Invalid parameter"),
            ("ptz/absoluteposition?pan=1&tilt=1", "Invalid action"),
            ("ptz/focus", "Invalid action"),
            ("ptz/zoom", "Invalid action"),
            ("ptz/preset", "Invalid action"),
            ("ptz/iris", "Invalid action"),
        ]
        for resource, error in refused:
            self.assert_refused(self.cgi(resource), error, resource)
        self.assert_refused(self.cgi("ptz/iris", "--data", ""), "Invalid action")
        for resource in ("ptz/relativeposition", "ptz/continuousmove", "ptz/zoom"):
            self.assert_refused(self.cgi(resource, "--data", ""), "Invalid Operation", resource)
        # Paths match exactly.
        self.assertEqual(self.cgi("ptz/zoom/in")[0], 404)
        calls = json.loads(str(self.control.TakeCalls()))
        self.assertEqual([c for c in calls if c["interface"] in (PAN, TILT)
                          and c["member"] in ("SetPosition", "SetPositionAtSpeed",
                                              "SetRelativeVelocity")], [])
        with open(self.log) as f:
            self.assertIn("operation not supported", f.read())

    # --- video properties ---

    def test_e_video_property_refusals_change_nothing(self):
        before = self.video_properties()
        stored = store("Video/Streams/Current/Stream#0")
        refused = [
            ("", "Missing parameter : resolution"),
            ("encoding=H264", "Missing parameter : resolution"),
            ("resolution=1280", "Invalid parameter : resolution"),
            ("resolution=0x720", "Invalid parameter : resolution"),
            ("resolution=1280x-720", "Invalid parameter : resolution"),
            ("resolution=4294968576x720", "Invalid parameter : resolution"),
            ("resolution=1280x720&encoding=h264", "Invalid parameter : encoding"),
            ("resolution=1280x720&encoding=NONE", "Invalid parameter : encoding"),
            ("resolution=1280x720&encoding=", "Invalid parameter : encoding"),
            ("resolution=1280x720&profile=baseline", "Invalid parameter : profile"),
            ("resolution=1280x720&framerate=-1", "Invalid parameter : framerate"),
            ("resolution=1280x720&framerate=fast", "Invalid parameter : framerate"),
            ("resolution=1280x720&framerate=0.5", "Invalid configuration : framerate"),
            ("resolution=1280x720&bitrate=0", "Invalid parameter : bitrate"),
            ("resolution=1280x720&bitrate=2147483648", "Invalid parameter : bitrate"),
            ("resolution=1280x720&gop=0", "Invalid parameter : gop"),
            ("resolution=1280x720&gop=100", "Invalid parameter : gop"),
            ("resolution=1280x720&gop=4294967326", "Invalid parameter : gop"),  # 2^32 + 30
            ("resolution=1280x720&gopstructure=IBP", "Invalid parameter : gopstructure"),
            # The checks go in order: encoding before resolution.
            ("encoding=x&resolution=0x0", "Invalid parameter : encoding"),
        ]
        for form, error in refused:
            self.assert_refused(self.cgi("videoproperties", "--data", form), error, form)
        self.assertEqual(self.video_properties(), before)
        self.assertEqual(store("Video/Streams/Current/Stream#0"), stored)
        self.assert_refused(self.cgi("videoproperties", "-X", "DELETE"), "Invalid Operation")

    def test_f_resolution_alone_takes_the_offered_defaults(self):
        self.assert_ok(self.cgi("videoproperties", "--data", "resolution=1200x700"))
        got = self.video_properties()
        self.assertEqual((got["resolution"], got["encoding"], got["profile"],
                          got["gopstructure"]), ("1280x720", "H264", "Baseline", "IP"))
        self.assertEqual((got["framerate"], got["bitrate"], got["gop"]),
                         HIGHEST_RATE_AND_DEFAULTS, got)
        streams.StreamConfigurationTest.wait_for_stream(
            self, "rtsp://127.0.0.1/stream1", 1280, 720, float(got["framerate"]))
        stored = store("Video/Streams/Current")
        self.assertEqual(stored.get("ConfigurationName"), "Lenel", stored)

    def test_g_given_values_are_fitted(self):
        cases = [
            # The next lower offered rate; above the offered bit rate range
            # (H264) the maximum; a gop of 99 whatever the offered range.
            ("resolution=960x540&framerate=11&bitrate=99999999&gop=99",
             {"resolution": "960x540", "framerate": "10", "bitrate": MAX_BITRATE_960,
              "gop": "99", "encoding": "H264"}),
            # The nearest offered size.
            ("resolution=650x350&framerate=7.9",
             {"resolution": "640x360", "encoding": "H264", "framerate": "7.5"}),
            ("resolution=1280x720&framerate=30&profile=Main&gopstructure=IP&gop=15"
             "&bitrate=2000000",
             {"resolution": "1280x720", "framerate": "30", "profile": "Main", "gop": "15",
              "gopstructure": "IP", "encoding": "H264", "bitrate": "2000000"}),
        ]
        for form, expected in cases:
            self.assert_ok(self.cgi("videoproperties", "--data", form))
            got = self.video_properties()
            self.assertEqual({k: got[k] for k in expected}, expected, form)
        streams.StreamConfigurationTest.wait_for_stream(self, "rtsp://127.0.0.1/stream1", 1280,
                                                        720, 30)

    def test_h_quick_view_survives_a_cgi_post(self):
        # The quick view's size follows the primary stream's aspect; its rate
        # and bit rate are its own.
        call = streams.StreamConfigurationTest.call
        quick_view = ("<setting><name>encoding</name><stringValue>JPEG</stringValue></setting>"
                      "<setting><name>resolution</name><resolutionValue><width>640</width>"
                      "<height>352</height></resolutionValue></setting>"
                      "<setting><name>framerate</name><decimalValue>2</decimalValue></setting>"
                      "<setting><name>bitrate</name><intValue>1500000</intValue></setting>")
        _, element = call(self, "SaveSettings",
                          streams.stream(2) + "<settings>" + quick_view + "</settings>")
        self.assertEqual(streams.local(element.tag), "SaveSettingsResponse",
                         streams.ET.tostring(element))

        def quick():
            _, current = call(self, "GetCurrentConfiguration", streams.stream(2))
            got = streams.StreamConfigurationTest.settings(self, current)
            return got.get("resolution"), got.get("framerate"), got.get("bitrate")
        self.assertEqual(quick(), ("640x352", "2", "1500000"))
        self.assert_ok(self.cgi("videoproperties", "--data", "resolution=960x540&framerate=15"))
        got = self.video_properties()
        self.assertEqual((got["resolution"], got["framerate"]), ("960x540", "15"))
        self.assertEqual(quick(), ("640x352", "2", "1500000"))
        streams.StreamConfigurationTest.wait_for_stream(self, "rtsp://127.0.0.1/stream1", 960,
                                                        540, 15)


# What the shipped capabilities offer the primary stream.
HIGHEST_RATE_AND_DEFAULTS = ("30", "3750000", "30")
MAX_BITRATE_960 = "10350000"  # at 10 frames per second

if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
