"""The web service's REST server behind lighttpd: the PSIA streaming channels
against the pipeline host's RTP stream targets, the bus bridge against a bus
service of this test, the login step's rules with an administrator and a
viewer, and the event front that relays to lighttpd.

Run inside scripts/isolate: argv[1] is the folder of the host programs, the
build tree is its parent.
"""
import json
import os
import re
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "vorlan-host", "tests"))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
import harness  # noqa: E402
import vorlan_host_test as front  # noqa: E402

HOSTS = None
SOCKET = "/tmp/sockets/rest-server"
ADMIN, ADMIN_PASSWORD = "admin", "Harness-Admin-Pw1"
VIEWER, VIEWER_PASSWORD = "watcher", "Watcher-Pw-42"
SECURITY = "com.vantrel.system.security"
BRIDGE = "com.vantrel.test.bridge"
OTHER_ADDRESS = "192.0.2.9"
DIGEST_CHALLENGE = (r'^Digest realm="Frelan", nonce="[0-9a-f]{32}", qop="auth,auth-int"$')

CLIP_VIDEO = """[{name}]
t.pipeline.head = {name}Clip
[{name}Clip]
t.plugin.module = pemberk-clipsource
t.plugin.type = ClipSource
clip.file = {dir}/clip.h264
clip.format = H264
width = 160
height = 120
frame.rate = 25
t.pipeline.next = {name}Sink
[{name}Sink]
t.plugin.module = pemberk-rtsp
t.plugin.type = VideoRtspSink
configapi.name = {id}
transport.group = {group}
stream0.unicast.presentation.name = {presentation}
stream0.unicast.track.name = video
"""
SINK_ONLY = """[{name}]
t.pipeline.head = {name}Sink
[{name}Sink]
t.plugin.module = pemberk-rtsp
t.plugin.type = {type}
configapi.name = {id}
transport.group = {group}
stream0.unicast.presentation.name = {presentation}
stream0.unicast.track.name = {track}
"""

# The target's address and port, through the IPC API.
TARGET_CONFIG = """
require("vmark_core")
local m = require("vmark_api_rtp_stream_config")
local status, initiator = m.vmark_api_rtp_stream_config_initiator_init(nil, false, nil)
local s, address, port = m.vmark_api_rtp_stream_config_get_config_send(initiator, arg[1])
print(s .. " " .. tostring(address) .. " " .. tostring(port))
m.vmark_api_rtp_stream_config_initiator_deinit(initiator)
"""

# Stands in for the REST server: answers 200 with the request's header block.
RECORDER = r'''
import os, socket, sys
path = sys.argv[1]
if os.path.exists(path):
    os.unlink(path)
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(5)
print("ready", flush=True)
while True:
    c, _ = s.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = c.recv(4096)
        if not chunk:
            break
        data += chunk
    head = data.split(b"\r\n\r\n")[0]
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
              % len(head) + head)
    c.close()
'''


def channel(multicast, transport=True):
    inner = "<Transport><maxPacketSize>900</maxPacketSize>%s</Transport>" % multicast \
        if transport else multicast
    return ('<StreamingChannel version="1.0" xmlns="urn:psialliance-org"><id>1</id>'
            "<channelName>x</channelName>%s</StreamingChannel>" % inner)


def multicast(address=None, port=None):
    parts = ["<enabled>true</enabled>"]
    if address is not None:
        parts.append("<destIPAddress>%s</destIPAddress>" % address)
    if port is not None:
        parts.append("<videoDestPortNo>%s</videoDestPortNo>" % port)
    return "<Multicast>%s</Multicast>" % "".join(parts)


def document(id, address, port, mtu):
    return ('<StreamingChannel version="1.0" xmlns="urn:psialliance-org"><id>%d</id>'
            "<channelName></channelName><enabled>true</enabled><Transport>"
            "<maxPacketSize>%d</maxPacketSize><ControlProtocolList/><Unicast>"
            "<enabled>true</enabled></Unicast><Multicast><enabled>true</enabled>"
            "<destIPAddress>%s</destIPAddress><videoDestPortNo>%d</videoDestPortNo>"
            "</Multicast></Transport></StreamingChannel>" % (id, mtu, address, port))


def status(url, code, text):
    return ('<ResponseStatus version="1.0" xmlns="urn:psialliance-org"><requestURL>%s'
            "</requestURL><statusCode>%d</statusCode><statusString>%s</statusString>"
            "</ResponseStatus>" % (url, code, text))


def curl(url, *args):
    """Every status line, the last answer's headers (lower-case names) and body."""
    out = subprocess.run(["curl", "-sS", "--max-time", "30", "-D", "-", *args, url],
                         capture_output=True, check=True, timeout=60).stdout.decode()
    blocks = out.split("\r\n\r\n")
    heads = [b for b in blocks[:-1] if b.startswith("HTTP/")]
    headers = {}
    for line in heads[-1].split("\r\n")[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return [int(h.split(" ")[1]) for h in heads], headers, blocks[-1]


def direct(path, *args):
    codes, headers, body = curl("http://camera" + path, "--unix-socket", SOCKET, *args)
    return codes[-1], headers, body


class RestFrontTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            cls.set_up()
        except BaseException:
            cls.tear_down()
            raise

    @classmethod
    def set_up(cls):
        with open(os.path.join(TOP, "hosts", "settings-server", "defaults", "gatrol.ini")) as f:
            cls.camera = harness.Camera(HOSTS, defaults=f.read())
        d = cls.camera.dir
        build = os.path.dirname(os.path.realpath(HOSTS))
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        cls.add_viewer()
        bus = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
        cls.networking = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "vorlan", "streams", "tests",
                                              "networking_standin.py"),
             bus, "10.1.2.3", "02:11:22:ff:fe:33:44:55"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.networking.stdout.readline().strip() == "ready"
        cls.bridge = cls.camera.start(["/usr/bin/python3", os.path.join(HERE, "bridge_peer.py"),
                                       "system", BRIDGE], stdout=subprocess.PIPE, text=True)
        assert cls.bridge.stdout.readline().strip() == "ready"
        notify = os.path.join(d, "broker-notify")
        cls.camera.start([os.path.join(HOSTS, "vmark-broker")], notify)
        assert harness.wait_ready(notify), "broker not ready"
        cls.start_pipelines(build)
        cls.start_host()
        cls.lua_path = os.path.join(build, "lua", "?.so")
        cls.port = front.free_port()
        cls.lighttpd = front.start_lighttpd(cls.camera, cls.port)
        cls.events = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "castrel-events", "front", "castrel-front.py"),
             "--port", "0", "--description", os.path.join(d, "none.xml"),
             "--upstream", "127.0.0.1:%d" % cls.port, "--address", "127.0.0.1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.events_port = int(cls.events.stdout.readline().split()[1])

    @classmethod
    def add_viewer(cls):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = dbus.Interface(bus.get_object(SECURITY, "/" + SECURITY.replace(".", "/")),
                               SECURITY)
        answer = proxy.AddUsers(json.dumps({"Users": [
            {"Name": VIEWER, "Password": VIEWER_PASSWORD, "Group": 4}]}))
        bus.close()
        assert int(answer) == 0, answer

    @classmethod
    def start_pipelines(cls, build):
        """The pipeline host with the camera's five RTP stream targets."""
        d = cls.camera.dir
        subprocess.run(["ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=25", "-frames:v", "25", "-c:v", "libx264",
                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x264-params",
                        "aud=1:keyint=10", "-bsf:v", "filter_units=remove_types=6", "-f", "h264",
                        os.path.join(d, "clip.h264")], check=True)
        ini = "[pemberk]\nt.pipelines = Rec,View,Aud,Cas,Meta\n"
        ini += CLIP_VIDEO.format(name="Rec", dir=d, id="record_video", group="video1",
                                 presentation="stream1")
        ini += CLIP_VIDEO.format(name="View", dir=d, id="view_video", group="video2",
                                 presentation="stream2")
        for name, kind, id, group, presentation, track in (
                ("Aud", "AudioRtspSink", "audio", "audio1", "stream1", "audio"),
                ("Cas", "AudioRtspSink", "castrel_audio", "audio3", "stream3", "audio"),
                ("Meta", "MetadataRtspSink", "metadata", "meta1", "stream1", "metadata")):
            ini += SINK_ONLY.format(name=name, type=kind, id=id, group=group,
                                    presentation=presentation, track=track)
        with open(os.path.join(d, "camera.ini"), "w") as f:
            f.write(ini)
        with open(os.path.join(d, "pemberk.ini"), "w") as f:
            f.write("[Applications/pemberk]\nlog.level = 4\n")
        notify = os.path.join(d, "pipelines-notify")
        cls.pipelines_log = open(os.path.join(d, "pipelines.log"), "w")
        cls.camera.start(["env", "TAVIK_SETTINGS_LOCALFILE=" + os.path.join(d, "pemberk.ini"),
                          "LD_LIBRARY_PATH=" + os.path.join(build, "pemberk-modules"),
                          os.path.join(HOSTS, "pemberk-host"), os.path.join(d, "camera.ini")],
                         notify, stdout=cls.pipelines_log, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify, 60), "pipeline host not ready"

    @classmethod
    def start_host(cls):
        d = cls.camera.dir
        notify = os.path.join(d, "host-notify")
        cls.log = os.path.join(d, "host.log")
        with open(cls.log, "w") as out:
            cls.host = cls.camera.start([os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                                        notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        # The REST server opened at start-up.
        assert harness.wait_until(lambda: os.path.exists(SOCKET)), "no REST server"

    @classmethod
    def tearDownClass(cls):
        cls.tear_down()

    @classmethod
    def tear_down(cls):
        try:
            if getattr(cls, "networking", None):
                cls.networking.stdin.close()
            # REST_FRONT_TEST_LOGS=1 shows the ends of the daemons' logs.
            for name in ("host.log", "pipelines.log", "lighttpd-error.log"):
                path = os.path.join(cls.camera.dir, name)
                if os.environ.get("REST_FRONT_TEST_LOGS") and os.path.exists(path):
                    with open(path) as f:
                        sys.stderr.write("--- %s\n%s" % (name, f.read()[-6000:]))
        finally:
            cls.camera.stop()

    def through_lighttpd(self, path, *args):
        return curl("http://127.0.0.1:%d%s" % (self.port, path), *args)

    def target(self, id):
        out = subprocess.run(["lua5.1", "-", id], input=TARGET_CONFIG, capture_output=True,
                             text=True, env=dict(os.environ, LUA_CPATH=self.lua_path),
                             timeout=30)
        return out.stdout.strip()

    def stored(self, group):
        """The settings group as the settings server keeps it in its store."""
        out = subprocess.run(["cat"] + [os.path.join(self.camera.dir, "data", f)
                                        for f in sorted(os.listdir(
                                            os.path.join(self.camera.dir, "data")))],
                             capture_output=True, text=True)
        text = out.stdout
        start = text.find("[%s]" % group)
        if start < 0:
            return {}
        values = {}
        for line in text[start:].splitlines()[1:]:
            if line.startswith("["):
                break
            key, sep, value = line.partition("=")
            if sep:
                values[key.strip()] = value.strip()
        return values

    def put(self, id, body, *args):
        return direct("/Streaming/channels/%d" % id, "-X", "PUT", "-H",
                      "Content-Type: application/xml", "--data-binary", body, *args)

    # --- the streaming channels ---

    def test_a_channels_describe_the_video_targets(self):
        cases = [
            (0, "239.0.0.0", 6780, 1450),  # the camera's own group in the Castrel form
            (1, "239.0.0.0", 6820, 1450),
            (2, "", 0, 0),  # no third stream
        ]
        for id, address, port, mtu in cases:
            code, headers, body = direct("/Streaming/channels/%d" % id)
            self.assertEqual(code, 200, id)
            self.assertEqual(headers["content-type"], "application/xml")
            self.assertEqual(body, document(id, address, port, mtu))
        for path in ("/Streaming/channels/3", "/Streaming/channels/zero",
                     "/Streaming/channels/1/deeper"):
            code, headers, body = direct(path)
            self.assertEqual(code, 405, path)
            self.assertEqual(headers["x-error"], "Invalid channel id")
            self.assertEqual(body, status(path, 4, "Invalid channel id"))

    def test_b_puts_set_the_target_and_the_settings(self):
        self.assertEqual(self.target("view_video"), "0 239.1.2.3 6820")
        code, _, body = self.put(1, channel(multicast("239.5.6.7", 7000)))
        self.assertEqual((code, body), (200, status("/Streaming/channels/1", 1, "OK")))
        self.assertEqual(self.target("view_video"), "0 239.5.6.7 7000")
        self.assertEqual(direct("/Streaming/channels/1")[2], document(1, "239.5.6.7", 7000, 1450))
        self.assertEqual(self.stored("Video/Transport/Stream#1").get("MulticastAddress"),
                         "239.5.6.7")
        # The Castrel form is the camera's own group, kept in the wildcard form;
        # a port alone (hexadecimal, PATCH as PUT) keeps the address.
        code, _, _ = self.put(1, channel(multicast("239.0.0.0", 7002)))
        self.assertEqual(code, 200)
        self.assertEqual(self.target("view_video"), "0 239.1.2.3 7002")
        stored = self.stored("Video/Transport/Stream#1")
        self.assertEqual((stored.get("MulticastAddress"), stored.get("MulticastPort")),
                         ("239.x.x.x", "7002"))
        code, _, _ = direct("/Streaming/channels/1", "-X", "PATCH", "--data-binary",
                            channel(multicast(port="0x1B5C")))
        self.assertEqual(code, 200)
        self.assertEqual(self.target("view_video"), "0 239.1.2.3 7004")
        self.assertEqual(self.target("record_video"), "0 239.1.2.3 6780")

    def test_c_refused_and_broken_puts_change_nothing(self):
        before = self.target("record_video")
        stored = self.stored("Video/Transport/Stream#0")
        refused = [
            (multicast("10.0.0.1", 7100), "destIPAddress not a multicast address"),
            (multicast("239.1.x.1", 7100), "destIPAddress not a multicast address"),
            (multicast("ff15::1", 7100), "destIPAddress not a multicast address"),
            (multicast(port="70a"), "videoDestPortNo is not a valid integer"),
            (multicast(port="-2"), "videoDestPortNo is not a valid integer"),
            (multicast("239.9.9.9", 7101), "videoDestPortNo is not valid"),
            (multicast("239.9.9.9", 70000), "videoDestPortNo is not valid"),
            # The address's own test fails first; the port is never stored.
            (multicast("10.0.0.1", 7100).replace("<destIP", "<videoDestPortNo>7100"
                                                 "</videoDestPortNo><destIP"),
             "destIPAddress not a multicast address"),
        ]
        for part, error in refused:
            code, headers, body = self.put(0, channel(part))
            self.assertEqual((code, headers.get("x-error")), (405, error), part)
            self.assertEqual(body, status("/Streaming/channels/0", 4, error))
        unchanged = [
            (channel("<Multicast/>"), 200, "OK"),
            (channel("<Multicast></Multicast>"), 200, "OK"),
            (channel(multicast("239.9.9.9", 7100), transport=False), 200, "OK"),
        ]
        for body_in, code_out, text in unchanged:
            code, _, body = self.put(0, body_in)
            self.assertEqual((code, body), (code_out, status("/Streaming/channels/0", 1, text)),
                             body_in)
        # Broken off inside Multicast (past the reader's first chunk), or no
        # XML at all.
        padding = "<channelName>%s</channelName>" % ("p" * 70000)
        path = os.path.join(self.camera.dir, "truncated.xml")
        with open(path, "w") as f:
            f.write(channel(padding + multicast("239.9.9.9", 7100))[:-40])
        for body_in in ("@" + path, "no document"):
            code, headers, body = self.put(0, body_in, "-H", "Expect:")
            self.assertEqual(code, 400)
            self.assertNotIn("x-error", headers)
            self.assertIn("<statusCode>5</statusCode>", body)
        self.assertEqual(self.target("record_video"), before)
        self.assertEqual(self.stored("Video/Transport/Stream#0"), stored)
        # POST and DELETE keep the framework's refusal.
        for method in ("POST", "DELETE"):
            code, headers, _ = direct("/Streaming/channels/0", "-X", method)
            self.assertEqual((code, headers.get("x-error")), (405, "Invalid Operation"))

    def test_d_channels_through_the_front_need_an_administrator(self):
        path = "/Streaming/channels/0"
        codes, headers, body = self.through_lighttpd(path)
        self.assertEqual(codes, [401])
        self.assertRegex(headers["www-authenticate"], DIGEST_CHALLENGE)
        self.assertNotIn("StreamingChannel", body)
        codes, headers, body = self.through_lighttpd(path, "--digest", "-u",
                                                     ADMIN + ":" + ADMIN_PASSWORD)
        self.assertEqual(codes, [401, 200])
        self.assertEqual(body, direct(path)[2])
        codes, _, body = self.through_lighttpd(path, "--basic", "-u", ADMIN + ":" + ADMIN_PASSWORD,
                                               "-X", "PUT", "--data-binary",
                                               channel("<Multicast/>"))
        self.assertEqual((codes, body), ([200], status(path, 1, "OK")))
        for args in (["--digest", "-u", VIEWER + ":" + VIEWER_PASSWORD],
                     ["--basic", "-u", VIEWER + ":" + VIEWER_PASSWORD]):
            codes, headers, body = self.through_lighttpd(path, *args)
            self.assertEqual(codes[-1], 403, args)
            self.assertNotIn("www-authenticate", headers)
            self.assertNotIn("StreamingChannel", body)
        # The access-control CGI falls under the same rule.
        self.assertEqual(self.through_lighttpd("/ostrevin-electric/cgi/v1/version")[0], [401])

    # --- the bus bridge ---

    def bridge_url(self, member, payload):
        return ("/internal/msgbus/%s/%s?payload=%s"
                % (BRIDGE, member, subprocess.run(
                    ["/usr/bin/python3", "-c", "import sys, urllib.parse; "
                     "print(urllib.parse.quote(sys.argv[1]))", payload],
                    capture_output=True, text=True).stdout.strip()))

    def test_e_bridge_answers_administrators_on_loopback_only(self):
        url = self.bridge_url("Echo", '[{"type": "int32", "value": 7}, "x"]')
        codes, headers, body = self.through_lighttpd(url, "--digest", "-u",
                                                     ADMIN + ":" + ADMIN_PASSWORD)
        self.assertEqual(codes, [401, 200])
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(body, '[ 7, "x" ]')
        seen = json.loads(self.bridge.stdout.readline())
        self.assertEqual((seen["signature"], seen["values"]), ("is", [7, "x"]))

        codes, headers, _ = self.through_lighttpd(url)
        self.assertEqual(codes, [401])
        self.assertIn("www-authenticate", headers)
        codes, _, _ = self.through_lighttpd(url, "--basic", "-u", VIEWER + ":" + VIEWER_PASSWORD)
        self.assertEqual(codes, [403])

        # A client on another address is refused before any login.
        subprocess.run(["ip", "address", "add", OTHER_ADDRESS + "/32", "dev", "lo"], check=True)
        try:
            for args in ([], ["--basic", "-u", ADMIN + ":" + ADMIN_PASSWORD]):
                codes, headers, _ = self.through_lighttpd(url, "--interface", OTHER_ADDRESS,
                                                          *args)
                self.assertEqual(codes, [403], args)
                self.assertNotIn("www-authenticate", headers)
            # The streaming channels answer it as any client.
            codes, _, _ = self.through_lighttpd("/Streaming/channels/0", "--interface",
                                                OTHER_ADDRESS, "--basic", "-u",
                                                ADMIN + ":" + ADMIN_PASSWORD)
            self.assertEqual(codes, [200])
        finally:
            subprocess.run(["ip", "address", "del", OTHER_ADDRESS + "/32", "dev", "lo"],
                           check=True)

        # The event front relays from loopback: it refuses the bridge itself.
        events = "http://127.0.0.1:%d" % self.events_port
        for path in (url, url.replace("/internal/", "/%69nternal/"),
                     url.replace("/internal/", "//internal/"), "/x/../internal/msgbus/a/b"):
            codes, _, _ = curl(events + path, "--path-as-is", "--basic", "-u",
                               ADMIN + ":" + ADMIN_PASSWORD)
            self.assertEqual(codes, [403], path)
        codes, _, _ = curl(events + "/Streaming/channels/0", "--basic", "-u",
                           ADMIN + ":" + ADMIN_PASSWORD)
        self.assertEqual(codes, [200])
        # Nothing of it reached the bus service.
        self.assertEqual(self.through_lighttpd(self.bridge_url("Nothing", "[]"), "--basic", "-u",
                                               ADMIN + ":" + ADMIN_PASSWORD)[2], "[]")
        self.assertEqual(json.loads(self.bridge.stdout.readline())["member"], "Nothing")

    # --- what the front passes on ---

    def test_z_front_sets_forwarding_headers_itself(self):
        # Last: the REST server's socket is taken over by a recorder.
        self.camera.end(self.host)
        recorder = self.camera.start(["/usr/bin/python3", "-c", RECORDER, SOCKET],
                                     stdout=subprocess.PIPE, text=True)
        self.assertEqual(recorder.stdout.readline().strip(), "ready")
        for path in ("/system", "/ostrevin-electric/veradin/1.0/device"):
            codes, _, head = self.through_lighttpd(path, "-H", "X-Forwarded-Proto: https",
                                                   "-H", "GATROL_TOKEN: forged")
            self.assertEqual(codes, [200], path)  # no login on the way
            self.assertIn("\r\nX-Forwarded-Proto: http\r\n", head)
            self.assertNotIn("https", head)
            self.assertNotIn("forged", head)
        recorder.stdout.close()


if __name__ == "__main__":
    HOSTS = front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
