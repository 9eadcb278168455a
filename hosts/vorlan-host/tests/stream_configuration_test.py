"""The VMS's StreamConfiguration service end to end: the web service's host
program behind lighttpd with the login step, the settings server with the
camera's shipped settings, the authentication service, the IPC broker, the
image sensor stand-in, the pipeline host streaming live on
hosts/pemberk-host/camera.ini and the simulated networking provider. curl
posts exact envelopes as the administrator (Digest); ffprobe and an RTSP
GET_PARAMETER watch the streams.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import media_operations_test as media  # noqa: E402
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
BUILD = None
NS = "urn:schemas-vantrel-com:service:StreamConfiguration:1"


def envelope(operation, body=""):
    return ('<s:Envelope xmlns:s="%s" xmlns:sc="%s"><s:Body><sc:%s>%s</sc:%s></s:Body>'
            "</s:Envelope>" % (base.ENV11, NS, operation, body, operation))


def stream(n):
    return "<stream><type>video</type><id>%d</id></stream>" % n


def h264(width, height, fps, bps=1500000):
    return ("<setting><name>encoding</name><stringValue>H264</stringValue></setting>"
            "<setting><name>resolution</name><resolutionValue><width>%d</width>"
            "<height>%d</height></resolutionValue></setting>"
            "<setting><name>framerate</name><decimalValue>%s</decimalValue></setting>"
            "<setting><name>bitrate</name><intValue>%d</intValue></setting>"
            "<setting><name>gop</name><intValue>30</intValue></setting>"
            % (width, height, fps, bps))


def entry(n, settings):
    return "<streamIDSettings>%s<settings>%s</settings></streamIDSettings>" % (stream(n), settings)


def local(tag):
    return tag.split("}")[-1]


def probe(url):
    """"width,height,rate" of the URL's video as ffprobe reports it."""
    out = subprocess.run(["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport",
                          "tcp", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,r_frame_rate", "-of", "csv=p=0", url],
                         capture_output=True, text=True, timeout=60).stdout
    return out.strip()


def shows(seen, width, height, fps):
    m = re.match(r"(\d+),(\d+),(\d+)/(\d+)", seen)
    if not m or int(m.group(4)) == 0:
        return False
    rate = int(m.group(3)) / int(m.group(4))
    return (int(m.group(1)), int(m.group(2))) == (width, height) and 0.8 * fps < rate < 1.2 * fps


def rtsp_exchange(request):
    """Sends one RTSP request to the camera's server; the reply's head and body."""
    with socket.create_connection(("127.0.0.1", 554), timeout=10) as s:
        s.sendall(request.encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        m = re.search(rb"Content-Length:\s*(\d+)", head, re.I)
        length = int(m.group(1)) if m else 0
        while len(rest) < length:
            chunk = s.recv(4096)
            if not chunk:
                break
            rest += chunk
    return head, rest


def get_parameter(path, name):
    """The value of one parameter of the RTSP presentation, or None."""
    body = name + "\r\n"
    head, rest = rtsp_exchange(
        "GET_PARAMETER rtsp://127.0.0.1/%s RTSP/1.0\r\nCSeq: 1\r\n"
        "Content-Type: text/parameters\r\nContent-Length: %d\r\n\r\n%s"
        % (path, len(body), body))
    if not head.startswith(b"RTSP/1.0 200"):
        return None
    m = re.search(name.encode() + rb":\s*(\S+)", rest)
    return m.group(1).decode() if m else None


class StreamConfigurationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        defaults = os.path.join(d, "defaults")
        os.makedirs(defaults, exist_ok=True)
        for path in glob.glob(os.path.join(TOP, "hosts", "settings-server", "defaults", "*.ini")):
            if os.path.basename(path) not in ("gatrol.ini", "vorlan.ini"):
                shutil.copy(path, defaults)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(defaults, "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            f.write('{"address": "127.0.0.1", "settings": {"[RTSP]Port": 554}}')
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             "--services", providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"

        cls.logs = {}
        def program(name, argv, **env):
            log = open(os.path.join(d, name + ".log"), "w")
            cls.logs[name] = log.name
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
        assert harness.wait_until(lambda: probe("rtsp://127.0.0.1/stream1") != "", 60), \
            "stream1 does not play"
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def call(self, operation, body=""):
        """The reply's body element, parsed; the HTTP status line."""
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "120", "--digest", "-u",
                              "admin:" + self.camera.admin_password,
                              "http://127.0.0.1:%d/control/StreamConfiguration-1" % self.port,
                              "-H", "Content-Type: text/xml", "--data-binary",
                              envelope(operation, body)],
                             capture_output=True, check=True, timeout=150).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        status, _, xml = last.partition("\r\n\r\n")
        root = ET.fromstring(xml)
        body_element = [e for e in root if local(e.tag) == "Body"][0]
        return status.split("\r\n")[0], body_element[0]

    def fault(self, element):
        self.assertEqual(local(element.tag), "Fault")
        return [c.text for c in element if local(c.tag) == "faultstring"][0]

    def settings(self, element):
        """name -> value of the settings under element."""
        found = {}
        for s in element.iter():
            if local(s.tag) != "setting":
                continue
            name, value = None, None
            for c in s:
                if local(c.tag) == "name":
                    name = c.text
                elif local(c.tag) == "resolutionValue":
                    value = "x".join(v.text for v in c)
                else:
                    value = c.text
            found[name] = value
        return found

    def wait_for_stream(self, url, width, height, fps):
        seen = []
        def good():
            seen.append(probe(url))
            return shows(seen[-1], width, height, fps)
        self.assertTrue(harness.wait_until(good, 90), "%s shows %r" % (url, seen[-1:]))

    def test_a_count(self):
        status, element = self.call("GetStreamCount")
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual([(local(c.tag), c.text) for c in element], [("streamCount", "3")])

    def test_b_saved_primary_stream_plays_and_reads_back(self):
        status, element = self.call("SaveSettings", stream(0) + "<settings>" +
                                    h264(960, 540, "10") + "</settings>")
        self.assertEqual(local(element.tag), "SaveSettingsResponse", ET.tostring(element))
        self.wait_for_stream("rtsp://127.0.0.1/stream1", 960, 540, 10)
        _, current = self.call("GetCurrentConfiguration", stream(0))
        got = self.settings(current)
        self.assertEqual((got.get("encoding"), got.get("resolution"), got.get("framerate"),
                          got.get("bitrate")), ("H264", "960x540", "10", "1500000"))

    def test_c_save_all_adjusts_bitrates_that_do_not_fit(self):
        _, element = self.call("SaveAllSettings", "<streamSettingsList>" +
                               entry(0, h264(1280, 720, "15")) +
                               entry(1, h264(960, 540, "15", 40000000)) + "</streamSettingsList>")
        self.assertEqual(local(element.tag), "SaveAllSettingsResponse", ET.tostring(element))
        with open(self.log) as f:
            log = f.read()
        self.assertIn("trying to adjust bitrates", log)
        self.wait_for_stream("rtsp://127.0.0.1/stream1", 1280, 720, 15)
        _, info = self.call("GetAllCurrentConfiguration")
        streams = {}
        for e in info.iter():
            if local(e.tag) == "streamInfo":
                sid = [c for c in e if local(c.tag) == "stream"][0]
                streams[[c.text for c in sid if local(c.tag) == "id"][0]] = self.settings(e)
        self.assertEqual(streams["1"]["resolution"], "960x540")
        self.assertLess(int(streams["1"]["bitrate"]), 40000000)

    def test_d_dynamic_bitrate_reaches_the_running_stream(self):
        _, element = self.call(
            "ApplyDynamicSettings", "<streamSettingsList><streamIDSettings>" + stream(0) +
            "<settings><setting><name>bitrate</name><intValue>700000</intValue></setting>"
            "</settings></streamIDSettings></streamSettingsList>")
        self.assertEqual(local(element.tag), "ApplyDynamicSettingsResponse", ET.tostring(element))
        self.assertEqual(get_parameter("stream1", "bits.per.second"), "700000")
        _, element = self.call(
            "ApplyDynamicSettings", "<streamSettingsList><streamIDSettings>" + stream(0) +
            "<settings><setting><name>brightness</name><intValue>7</intValue></setting>"
            "</settings></streamIDSettings></streamSettingsList>")
        self.assertEqual(self.fault(element), "Unsupported setting: brightness")
        _, element = self.call("ApplyDynamicSettings")
        self.assertEqual(self.fault(element), "Missing: streamSettingsList")

    def test_e_an_onvif_video_encoder_change_reaches_the_running_stream(self):
        def ok(method, *args):
            outcome = onvif_client.call(method, *args, port=self.port, username="admin",
                                        password=self.camera.admin_password, timeout=120)
            self.assertTrue(outcome["ok"], outcome)
            return outcome["result"]
        current = ok("getVideoEncoderConfiguration", "0")
        options = ok("getVideoEncoderConfigurationOptions", {"configurationToken": "0"})
        changed = media.offered_change(self, current, options)
        rate = changed["rateControl"]
        fps = rate["frameRateLimit"] / rate["encodingInterval"]
        # The client reads the configuration back after the change.
        read = ok("setVideoEncoderConfiguration", changed)
        self.assertEqual((read["resolution"], read["rateControl"]["bitrateLimit"]),
                         (changed["resolution"], rate["bitrateLimit"]))
        self.assertEqual(read["rateControl"]["frameRateLimit"] / read["rateControl"]
                         ["encodingInterval"], fps)
        width, height = changed["resolution"]["width"], changed["resolution"]["height"]
        self.wait_for_stream("rtsp://127.0.0.1/stream1", width, height, fps)
        _, element = self.call("GetCurrentConfiguration", stream(0))
        got = self.settings(element)
        self.assertEqual((got.get("resolution"), got.get("bitrate")),
                         ("%dx%d" % (width, height), str(rate["bitrateLimit"] * 1000)))


if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
