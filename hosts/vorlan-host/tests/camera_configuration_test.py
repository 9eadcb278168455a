"""The VMS's CameraConfiguration service end to end, on the set-up of the
StreamConfiguration test (the web service's host program behind lighttpd with
the login step, the settings server with the camera's shipped settings, the
IPC broker, the image sensor stand-in, the pipeline host streaming live on
hosts/pemberk-host/camera.ini and the simulated bus providers) with a python3
analytics server on "sorvik-server". curl posts exact envelopes as the
administrator (Digest); ffprobe watches the streams, the IPC API through
lua5.1 reads the video RTP targets back, python3-dbus counts the picture
adjustment signals.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import os
import re
import socket
import subprocess
import sys
import threading
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stream_configuration_test as sc  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
NS = "urn:schemas-vantrel-com:service:CameraConfiguration:1"
VO = "urn:schemas-vantrel-com:service:VideoOutput:1"
MD = "urn:vantrel-com:AlgorithmId:MotionDetection:1"
PEER_DIR = "/tmp/camera-configuration-analytics"

# The target's multicast TTL and packet size, through the IPC API.
TARGET_CONFIG = """
require("vmark_core")
local m = require("vmark_api_rtp_stream_config")
local status, initiator = m.vmark_api_rtp_stream_config_initiator_init(nil, false, nil)
local s, address, port, ttl, source, dscp, mtu = m.vmark_api_rtp_stream_config_get_config_send(
    initiator, arg[1])
print(s .. " " .. tostring(ttl) .. " " .. tostring(mtu))
m.vmark_api_rtp_stream_config_initiator_deinit(initiator)
"""


def local(tag):
    return tag.split("}")[-1]


def http_reply(body):
    return ("HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %d"
            "\r\n\r\n%s" % (len(body), body))


def analytics_envelope(inner):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV='
            '"http://schemas.xmlsoap.org/soap/envelope/" xmlns:va="urn:schemas-vantrel-com:'
            'service:VideoAnalytics:2"><SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % inner)


def analytics(availability):
    """The analytics server answers `availability` for motion detection."""
    with open(os.path.join(PEER_DIR, "reply1"), "w") as f:
        f.write(http_reply(analytics_envelope(
            "<va:GetActiveProfileResponse><profileId>7</profileId></va:GetActiveProfileResponse>")))
    behavior = ("<hiddenBehavior><type>%s</type><userName>md</userName><availability>%s"
                "</availability><supportAdvanceMode>0</supportAdvanceMode><fixedPosition>0"
                "</fixedPosition></hiddenBehavior>" % (MD, availability))
    with open(os.path.join(PEER_DIR, "reply2"), "w") as f:
        f.write(http_reply(analytics_envelope(
            "<va:GetBehaviorAvailabilityResponse><behaviors>%s</behaviors>"
            "</va:GetBehaviorAvailabilityResponse>" % behavior)))


def settings_group(group):
    """key -> value of one group, as the settings server answers it."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(20)
        s.connect("/tmp/sockets/tavik-settings-server")
        f = s.makefile("rw", newline="\n")
        f.write("get delimited\n%s\n.\n" % group)
        f.flush()
        values = {}
        for line in f:
            line = line.rstrip("\n")
            if line == ".":
                break
            key, sep, value = line.partition("=")
            if sep and not key.startswith("["):
                values[key.strip()] = value.strip()
        return values


def channel(fps, bps, fmt, size, tv, gop, prune=None):
    return ("<framerate>%s</framerate><bitrate>%d</bitrate>%s<videosize>%d</videosize>"
            "<tvformat>%d</tvformat>%s<gop>%s</gop>"
            % (fps, bps, "<format>%s</format>" % fmt if fmt else "", size, tv,
               "<pruneStoredVideo>%d</pruneStoredVideo>" % prune if prune is not None else "",
               gop))


class CameraConfigurationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(PEER_DIR, exist_ok=True)
        sc.StreamConfigurationTest.setUpClass.__func__(cls)
        analytics("2")
        cls.peer = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "vorlan", "control", "tests",
                                              "analytics_peer.py"), PEER_DIR],
            stdout=subprocess.PIPE, text=True)
        assert cls.peer.stdout.readline().strip() == "ready", "no analytics server"
        cls.lua_path = os.path.join(sc.BUILD, "lua", "?.so")

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, path, ns, operation, body=""):
        """The reply's body element, parsed."""
        envelope = ('<s:Envelope xmlns:s="%s" xmlns:c="%s"><s:Body><c:%s>%s</c:%s></s:Body>'
                    "</s:Envelope>" % (base.ENV11, ns, operation, body, operation))
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "120", "--digest", "-u",
                              "admin:" + self.camera.admin_password,
                              "http://127.0.0.1:%d%s" % (self.port, path),
                              "-H", "Content-Type: text/xml", "--data-binary", envelope],
                             capture_output=True, check=True, timeout=150).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        _, _, xml = last.partition("\r\n\r\n")
        root = ET.fromstring(xml)
        return [e for e in root if local(e.tag) == "Body"][0][0]

    def call(self, operation, body=""):
        return self.post("/control/CameraConfiguration-1", NS, operation, body)

    def set(self, config):
        element = self.call("SetConfiguration", "<cameraConfig>%s</cameraConfig>" % config)
        return element

    def ok(self, element, name):
        self.assertEqual(local(element.tag), name, ET.tostring(element))

    def fault(self, element):
        self.assertEqual(local(element.tag), "Fault", ET.tostring(element))
        return [c.text for c in element if local(c.tag) == "faultstring"][0]

    def config(self):
        """The camera configuration as a dict of paths ("videopair/primary/
        framerate") to texts."""
        element = self.call("GetConfiguration")
        self.ok(element, "GetConfigurationResponse")
        found = {}

        def walk(e, path):
            for c in e:
                p = path + "/" + local(c.tag) if path else local(c.tag)
                if len(c):
                    walk(c, p)
                else:
                    found[p] = c.text
                for k, v in c.attrib.items():
                    found[p + "@" + k] = v
        walk(element[0], "")
        return found

    def target(self, id):
        """"status ttl mtu" of the RTP target."""
        out = subprocess.run(["lua5.1", "-", id], input=TARGET_CONFIG, capture_output=True,
                             text=True, env=dict(os.environ, LUA_CPATH=self.lua_path),
                             timeout=30)
        return out.stdout.strip()

    def test_a_get_reads_the_current_pair(self):
        # The first request makes the stream configuration object, which
        # puts the stored configuration on the streams: the live stream
        # follows what the answer reports.
        c = self.config()
        fps = float(c["videopair/primary/framerate"])
        sc.StreamConfigurationTest.wait_for_stream(self, "rtsp://127.0.0.1/stream1", 1280, 720,
                                                   fps)
        # 1280 x 720 is not in the table: the guess is the last row, 720 x 576.
        self.assertEqual((c["videopair/primary/tvformat"], c["videopair/primary/videosize"]),
                         ("1", "4"))
        self.assertEqual(self.config(), c)
        self.assertEqual(c["videopair/primary/format"], "H.264")
        self.assertEqual(c["videoQuality"], c["videopair/name"])
        self.assertEqual(c["videoQuality@local"], "1")
        self.assertEqual(c["localQuality"], "1")
        self.assertNotIn("videopair/primary/pruneStoredVideo", c)
        status, ttl, mtu = self.target("record_video").split()
        self.assertEqual((c["ttl"], c["packetsize"]), (ttl, mtu))
        self.assertEqual(c["termination"], "-1")

    def test_b_only_ttl_changes_both_targets_and_switches_motion_and_line_in_off(self):
        analytics("2")
        self.ok(self.set("<motionDetectionEnable>1</motionDetectionEnable>"
                         "<audioEnable>1</audioEnable>"), "SetConfigurationResponse")
        c = self.config()
        self.assertEqual((c["motionDetectionEnable"], c["audioEnable"]), ("1", "1"))
        before = {t: self.target(t).split() for t in ("record_video", "view_video")}
        self.ok(self.set("<ttl>5</ttl>"), "SetConfigurationResponse")
        for t in ("record_video", "view_video"):
            self.assertEqual(self.target(t).split(), [before[t][0], "5", before[t][2]], t)
        c = self.config()
        self.assertEqual((c["ttl"], c["motionDetectionEnable"], c["audioEnable"]),
                         ("5", "0", "0"))
        with open(self.log) as f:
            self.assertIn("supplied videopair was null", f.read())

    def test_c_motion_without_resources_is_refused(self):
        analytics("0")
        self.addCleanup(analytics, "2")
        self.assertEqual(self.fault(self.set("<motionDetectionEnable>1</motionDetectionEnable>"
                                             "<audioEnable>-1</audioEnable>")),
                         "Not enough resources available for MotionDetection")
        self.assertEqual(self.config()["motionDetectionEnable"], "0")

    def test_d_brightness_reaches_the_imaging_offsets_with_one_signal(self):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.addCleanup(bus.close)
        signals = []
        got = threading.Event()

        def seen(*args):
            signals.append(args)
            got.set()
        bus.add_signal_receiver(seen, signal_name="ImagingSettingsChanged",
                                dbus_interface="com.vantrel.imaging.imagingSettings")
        # A marker signal through the same bus shows later that no second one
        # was queued. Every receiver is added before the loop runs: the bus
        # binding is not safe while its loop runs in another thread.
        marker = threading.Event()
        bus.add_signal_receiver(lambda *a: marker.set(), signal_name="Marker",
                                dbus_interface="com.example.CameraConfigurationTest")
        loop = GLib.MainLoop()
        thread = threading.Thread(target=loop.run, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        self.addCleanup(loop.quit)
        self.ok(self.set("<videoproperties><brightness><mode>0</mode><value>75</value>"
                         "</brightness><filterLevel>0</filterLevel></videoproperties>"
                         "<motionDetectionEnable>-1</motionDetectionEnable>"
                         "<audioEnable>-1</audioEnable>"), "SetConfigurationResponse")
        self.assertTrue(got.wait(20), "no ImagingSettingsChanged")
        offset = int(settings_group("Imaging/General/Auto").get("BrightnessOffset", "0"))
        self.assertGreater(offset, 0)
        c = self.config()
        self.assertEqual(c["videoproperties/brightness/value"], "75")
        subprocess.run(["dbus-send", "--bus=" + os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
                        "--type=signal", "/", "com.example.CameraConfigurationTest.Marker"],
                       check=True, timeout=20)
        self.assertTrue(marker.wait(20), "no marker")
        self.assertEqual(len(signals), 1)

    def test_e_current_pair_with_prune_flags_stores_them_without_reconfiguring(self):
        c = self.config()
        primary = channel(c["videopair/primary/framerate"], int(c["videopair/primary/bitrate"]),
                          c["videopair/primary/format"], int(c["videopair/primary/videosize"]),
                          int(c["videopair/primary/tvformat"]), c["videopair/primary/gop"],
                          prune=1)
        secondary = ""
        if "videopair/secondary/framerate" in c:
            secondary = "<secondary>%s</secondary>" % channel(
                c["videopair/secondary/framerate"], int(c["videopair/secondary/bitrate"]),
                c["videopair/secondary/format"], int(c["videopair/secondary/videosize"]),
                int(c["videopair/secondary/tvformat"]), c["videopair/secondary/gop"], prune=0)
        session = self.connect()
        self.ok(self.set("<videopair><name>%s</name><primary>%s</primary>%s</videopair>"
                         "<motionDetectionEnable>-1</motionDetectionEnable>"
                         "<audioEnable>-1</audioEnable>"
                         % (c["videopair/name"], primary, secondary)),
                "SetConfigurationResponse")
        c = self.config()
        self.assertEqual(c["videopair/primary/pruneStoredVideo"], "1")
        if secondary:
            self.assertEqual(c["videopair/secondary/pruneStoredVideo"], "0")
        self.assertEqual(settings_group("Castrel/Compatibility/CameraConfiguration/Stream#0"),
                         {"PruneStoredVideo": "true"})
        self.assertTrue(self.session_alive(session), "the session was dropped")
        # Nor was the stream configuration changed: its subscribers would have
        # ended the session too.

    def test_f_new_pair_drops_the_sessions_and_changes_the_stream(self):
        session = self.connect()
        self.ok(self.set("<videopair><name>Small</name><primary>%s</primary></videopair>"
                         "<motionDetectionEnable>-1</motionDetectionEnable>"
                         "<audioEnable>-1</audioEnable>"
                         % channel("10", 1000000, "H.264", 3, 1, "10", prune=0)),
                "SetConfigurationResponse")
        # 4CIF is 704 x 576: the nearest size of the camera's options.
        c = self.config()
        self.assertEqual(c["videopair/name"], "Small")
        self.assertAlmostEqual(float(c["videopair/primary/framerate"]), 10, delta=0.01)
        width, height = self.probe_until_changed()
        self.assertNotEqual((width, height), (1280, 720))
        self.assertEqual(c["videopair/primary/pruneStoredVideo"], "0")
        self.assertFalse(self.session_alive(session), "the session was kept")

    def test_g_reset_restores_preset_ttl_and_mtu(self):
        self.ok(self.set("<packetsize>1300</packetsize><motionDetectionEnable>-1"
                         "</motionDetectionEnable><audioEnable>-1</audioEnable>"),
                "SetConfigurationResponse")
        self.assertEqual(self.target("view_video").split()[2], "1300")
        self.ok(self.call("ResetConfiguration"), "ResetConfigurationResponse")
        for t in ("record_video", "view_video"):
            self.assertEqual(self.target(t).split()[1:], ["10", "1450"], t)
        sc.StreamConfigurationTest.wait_for_stream(self, "rtsp://127.0.0.1/stream1", 1280, 720, 15)
        c = self.config()
        self.assertEqual((c["ttl"], c["packetsize"], c["audioEnable"]), ("10", "1450", "0"))
        # The prune flags stay.
        self.assertIn("videopair/primary/pruneStoredVideo", c)

    def test_h_refusals(self):
        self.assertEqual(self.fault(self.call("SetConfiguration")), "Missing: cameraConfig")
        self.assertEqual(self.fault(self.set("<ttl>0</ttl>")), "bad request")
        self.assertEqual(self.fault(self.set(
            "<videopair><name>x</name><primary>%s</primary></videopair><audioEnable>-1"
            "</audioEnable>" % channel("10", 1000000, "VP8", 1, 0, "10"))),
            "Invalid encoding type: VP8")

    def probe_until_changed(self):
        seen = []

        def changed():
            seen.append(sc.probe("rtsp://127.0.0.1/stream1"))
            m = re.match(r"(\d+),(\d+),", seen[-1])
            return m and (int(m.group(1)), int(m.group(2))) != (1280, 720)
        self.assertTrue(harness.wait_until(changed, 90), "stream1 shows %r" % seen[-1:])
        m = re.match(r"(\d+),(\d+),", seen[-1])
        return int(m.group(1)), int(m.group(2))

    def connect(self):
        """A multicast VideoOutput session: its id."""
        element = self.post("/control/VideoOutput-1", VO, "Connect",
                            "<streamParameters><displayName/><eventType/>"
                            "<preAlarmDurationInManualRecord>0</preAlarmDurationInManualRecord>"
                            "</streamParameters>")
        self.assertEqual(local(element.tag), "ConnectResponse", ET.tostring(element))
        ids = [e.text for e in element.iter() if local(e.tag) == "sessionId"]
        self.assertEqual(len(ids), 1, ET.tostring(element))
        return ids[0]

    def session_alive(self, session):
        element = self.post("/control/VideoOutput-1", VO, "GetActiveSessionIds")
        return session in [e.text for e in element.iter()]

if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    sc.BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
