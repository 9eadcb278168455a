"""The VMS's live video sessions and stream discovery end to end: the web
service's host program behind lighttpd with the login step, over the pipeline
host streaming live on hosts/pemberk-host/camera.ini (the same camera as the
StreamConfiguration test). curl posts exact envelopes to the VideoOutput,
StreamControl and StreamDiscovery services as the administrator (Digest); the
RTP a session sends is counted on a UDP port of the test and played by ffprobe
from an SDP made from the reply.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import os
import re
import socket
import struct
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stream_configuration_test as camera_setup  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

NS = {
    "VideoOutput": "urn:schemas-vantrel-com:service:VideoOutput:1",
    "AudioOutput": "urn:schemas-vantrel-com:service:AudioOutput:1",
    "StreamControl": "urn:schemas-vantrel-com:service:StreamControl:1",
    "StreamDiscovery": "urn:schemas-vantrel-com:service:StreamDiscovery:1",
}
UUID = re.compile(r"uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


def local(tag):
    return tag.split("}")[-1]


def child(element, *path):
    """The first descendant along the path of local names, or None."""
    for name in path:
        found = [c for c in element if local(c.tag) == name] if element is not None else []
        element = found[0] if found else None
    return element


def text(element, *path):
    e = child(element, *path)
    return e.text if e is not None else None


class RtpCounter:
    """A UDP socket on a port of the loopback (or a multicast group) that
    counts what arrives within a time."""

    def __init__(self, port, group=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if group:
            self.sock.bind((group, port))
            self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                 struct.pack("4s4s", socket.inet_aton(group),
                                             socket.inet_aton("127.0.0.1")))
        else:
            self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.2)

    def count(self, seconds):
        n = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                self.sock.recv(65536)
                n += 1
            except socket.timeout:
                pass
        return n

    def close(self):
        self.sock.close()


def sdp_for(sdp, port):
    """The presentation's first video media, addressed to 127.0.0.1:port."""
    out, seen_media = [], False
    for line in sdp.splitlines():
        if line.startswith("m="):
            if seen_media:
                break
            if not line.startswith("m=video "):
                continue
            seen_media = True
            parts = line.split(" ")
            parts[1] = str(port)
            line = " ".join(parts)
        if line.startswith("c="):
            line = "c=IN IP4 127.0.0.1"
        out.append(line)
    return "\n".join(out) + "\n"


def describe(url):
    _, body = camera_setup.rtsp_exchange(
        "DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n" % url)
    return body.decode()


def probe_sdp(path):
    """"width,height" of the RTP that an SDP file describes, as ffprobe sees it."""
    out = subprocess.run(["timeout", "40", "ffprobe", "-v", "error", "-protocol_whitelist",
                          "file,udp,rtp", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout
    return out.strip()


def probe_rtsp(url, transport="tcp"):
    """"codec,width,height" of an RTSP URL's video."""
    out = subprocess.run(["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport",
                          transport, "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height", "-of", "csv=p=0", url],
                         capture_output=True, text=True, timeout=60).stdout
    return out.strip()


class VideoOutputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        camera_setup.StreamConfigurationTest.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def call(self, service, operation, body="", *headers):
        """The reply's body element, parsed."""
        envelope = ('<s:Envelope xmlns:s="%s" xmlns:x="%s"><s:Body><x:%s>%s</x:%s></s:Body>'
                    "</s:Envelope>" % (base.ENV11, NS[service], operation, body, operation))
        argv = ["curl", "-sS", "-i", "--max-time", "60", "--digest", "-u",
                "admin:" + self.camera.admin_password,
                "http://127.0.0.1:%d/control/%s-1" % (self.port, service),
                "-H", "Content-Type: text/xml", "--data-binary", envelope]
        for h in headers:
            argv += ["-H", h]
        out = subprocess.run(argv, capture_output=True, check=True, timeout=90).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        _, _, xml = last.partition("\r\n\r\n")
        root = ET.fromstring(xml)
        return [e for e in root if local(e.tag) == "Body"][0][0]

    def fault(self, element):
        self.assertEqual(local(element.tag), "Fault", ET.tostring(element))
        return text(element, "faultcode"), text(element, "faultstring")

    def connect(self, session=""):
        reply = self.call("VideoOutput", "Connect",
                          "<streamParameters><displayName/><eventType/>"
                          "<preAlarmDurationInManualRecord>0</preAlarmDurationInManualRecord>"
                          "%s</streamParameters><asyncId>41</asyncId>" % session,
                          "X-Forwarded-For: 6.6.6.6")
        self.assertEqual(local(reply.tag), "ConnectResponse", ET.tostring(reply))
        self.assertEqual(text(reply, "asyncId"), "41")
        return child(reply, "streamParameters")

    def test_a_unicast_session_plays_refreshes_and_ends(self):
        port = base.free_port()
        # Asked for the requester's address: the client's own X-Forwarded-For
        # entry is not it, the front's entry (127.0.0.1) is.
        params = self.connect("<streamSession><transportURL>rtp://10.9.9.9:%d</transportURL>"
                              "<transportUrlUseSourceAddress>1</transportUrlUseSourceAddress>"
                              "</streamSession>" % port)
        session = child(params, "streamSession")
        sid = text(session, "sessionId")
        self.assertRegex(sid, UUID)
        self.assertEqual(text(session, "transportURL"), "rtp://127.0.0.1:%d" % port)
        self.assertEqual(text(session, "streamState"), "PAUSED")
        self.assertEqual(text(session, "refreshInterval"), "900")
        self.assertEqual(text(session, "startTime"), "NOW")
        self.assertEqual(text(session, "endTime"), "INFINITE")
        self.assertEqual(text(session, "clients"), "1")
        self.assertTrue(text(session, "sourceURI").endswith(
            "/urn:vantrel-com:serviceId:VideoOutput-1"), text(session, "sourceURI"))
        self.assertEqual(text(session, "outputURI"), text(session, "sourceURI"))
        self.assertTrue(text(session, "controlURI").endswith(
            "/urn:vantrel-com:serviceId:StreamControl-1"))
        self.assertEqual(text(params, "preAlarmDurationInManualRecord"), "30")
        quality = child(params, "videoQuality")
        primary = probe_rtsp("rtsp://127.0.0.1/stream1").split(",")
        self.assertEqual(text(quality, "format"), {"h264": "H.264"}.get(primary[0], primary[0]))

        reply = self.call("VideoOutput", "GetActiveSessions")
        self.assertEqual((text(reply, "activeSessions"), text(reply, "maxSessions")), ("1", "8"))
        reply = self.call("VideoOutput", "GetActiveSessionIds")
        self.assertEqual([c.text for c in child(reply, "sessionIds")], [sid])
        reply = self.call("VideoOutput", "GetSessionParameters", "<sessionId>%s</sessionId>" % sid)
        got = child(reply, "streamParameters")
        self.assertEqual(text(got, "videoQuality", "format"), text(quality, "format"))
        self.assertEqual(text(got, "videoQuality", "framerate"), text(quality, "framerate"))
        self.assertIsNone(text(got, "streamSession", "sessionId"))
        self.assertIsNone(text(got, "streamSession", "transportURL"))
        self.assertEqual(text(got, "streamSession", "refreshInterval"), "900")

        # Play: the RTP of the primary stream arrives at the port.
        sdp_path = os.path.join(self.camera.dir, "session.sdp")
        with open(sdp_path, "w") as f:
            f.write(sdp_for(describe("rtsp://127.0.0.1/stream1"), port))
        reply = self.call("StreamControl", "Play", "<sessionId>%s</sessionId><speed>7</speed>"
                          "<maxBytes>0</maxBytes><asyncId>5</asyncId>" % sid)
        self.assertEqual([(local(c.tag), c.text) for c in reply],
                         [("streamPos", "3"), ("asyncId", "5")])
        self.assertEqual(probe_sdp(sdp_path), "%s,%s" % (primary[1], primary[2]))
        rtp = RtpCounter(port)
        try:
            self.assertGreater(rtp.count(1.5), 5)
            reply = self.call("StreamControl", "Pause", "<sessionId>%s</sessionId>" % sid)
            self.assertEqual(local(reply.tag), "PauseResponse")
            reply = self.call("VideoOutput", "RefreshSession",
                              "<sessionId>%s</sessionId><refreshInterval>5</refreshInterval>" % sid)
            self.assertEqual(local(reply.tag), "RefreshSessionResponse", ET.tostring(reply))
            self.assertGreater(rtp.count(1.5), 5)

            reply = self.call("VideoOutput", "Disconnect",
                              "<sessionId>%s</sessionId><asyncId>9</asyncId>" % sid)
            self.assertEqual([(local(c.tag), c.text) for c in reply], [("asyncId", "9")])
            rtp.count(0.5)
            self.assertEqual(rtp.count(1.0), 0)
        finally:
            rtp.close()

        # The session is gone for every operation that names it.
        cases = [
            ("StreamControl", "Play", "<sessionId>%s</sessionId><speed>1</speed>"
             "<maxBytes>0</maxBytes>" % sid, "Play for non-existent session"),
            ("VideoOutput", "RefreshSession", "<sessionId>%s</sessionId>"
             "<refreshInterval>900</refreshInterval>" % sid, "Keepalive for non-existent session"),
            ("VideoOutput", "GetSessionParameters", "<sessionId>%s</sessionId>" % sid,
             "GetSessionParameters: %s not found" % sid),
            ("VideoOutput", "RefreshSession", "<sessionId>uuid:nothing</sessionId>"
             "<refreshInterval>900</refreshInterval>", "Keepalive for non-existent session"),
        ]
        for service, operation, body, reason in cases:
            with self.subTest(operation=operation):
                self.assertEqual(self.fault(self.call(service, operation, body))[1], reason)
        for service, operation in (("StreamControl", "Play"), ("VideoOutput", "RefreshSession"),
                                   ("VideoOutput", "GetSessionParameters"),
                                   ("VideoOutput", "Disconnect")):
            with self.subTest(operation=operation, missing="sessionId"):
                code, reason = self.fault(self.call(service, operation))
                self.assertEqual(reason, "Missing: sessionId")
                self.assertTrue(code.endswith("Server"), code)
        # Unknown ids end nothing and answer success.
        reply = self.call("VideoOutput", "Disconnect", "<sessionId>uuid:nothing</sessionId>")
        self.assertEqual(local(reply.tag), "DisconnectResponse")
        reply = self.call("StreamControl", "Pause", "<sessionId>anything</sessionId>")
        self.assertEqual(local(reply.tag), "PauseResponse")
        reply = self.call("VideoOutput", "GetActiveSessions")
        self.assertEqual(text(reply, "activeSessions"), "0")
        # Asking for what no stream is falls back to the first MPEG4 stream.
        formats = [text(p, "videoQuality", "format") for p in
                   child(self.call("VideoOutput", "Query"), "streamCatalog", "entries")]
        reply = self.call("VideoOutput", "Connect",
                          "<streamParameters><videoQuality><framerate>1</framerate>"
                          "<bitrate>0</bitrate><videosize>4294967295</videosize>"
                          "<tvformat>4294967295</tvformat><gop>1</gop></videoQuality>"
                          "</streamParameters>")
        if "Mpeg-4" not in formats:
            code, reason = self.fault(reply)
            self.assertEqual(reason, "Unable to find suitable MPEG4 stream")
            self.assertTrue(code.endswith("Client"), code)
        else:
            self.call("VideoOutput", "Disconnect", "<sessionId>%s</sessionId>" % text(
                reply, "streamParameters", "streamSession", "sessionId"))

    def test_b_without_transport_url_the_group_receives(self):
        # A transport URL without a scheme has no host to replace: refused,
        # and no session is left behind.
        reply = self.call("VideoOutput", "Connect",
                          "<streamParameters><streamSession><transportURL>10.0.0.5:4000"
                          "</transportURL><transportUrlUseSourceAddress>1"
                          "</transportUrlUseSourceAddress></streamSession></streamParameters>")
        self.assertEqual(self.fault(reply)[1], "Invalid uri: 10.0.0.5:4000")
        reply = self.call("VideoOutput", "GetActiveSessions")
        self.assertEqual(text(reply, "activeSessions"), "0")
        params = self.connect()
        session = child(params, "streamSession")
        sid = text(session, "sessionId")
        url = text(session, "transportURL")
        m = re.match(r"(?:rtp://)?(\d+\.\d+\.\d+\.\d+):(\d+)", url or "")
        self.assertTrue(m, url)
        group, port = m.group(1), int(m.group(2))
        self.assertGreaterEqual(int(group.split(".")[0]), 224, url)
        rtp = RtpCounter(port, group)
        try:
            reply = self.call("StreamControl", "Play", "<sessionId>%s</sessionId><speed>1</speed>"
                              "<maxBytes>0</maxBytes>" % sid)
            self.assertEqual(text(reply, "streamPos"), "3", ET.tostring(reply))
            self.assertGreater(rtp.count(2.0), 5)
        finally:
            rtp.close()
        reply = self.call("VideoOutput", "GetActiveSessionIds")
        self.assertEqual([c.text for c in child(reply, "sessionIds")], [sid])
        self.call("VideoOutput", "Disconnect", "<sessionId>%s</sessionId>" % sid)
        reply = self.call("VideoOutput", "GetActiveSessionIds")
        self.assertEqual(list(child(reply, "sessionIds")), [])

    def test_c_catalogue_and_discovery_follow_the_stream_uris(self):
        reply = self.call("StreamDiscovery", "StreamQuery")
        entries = []
        for c in child(reply, "connectionList"):
            stream = child(c, "stream")
            entries.append((c.get("address"), c.get("transmission"), c.get("mimeType"),
                            text(stream, "type"), int(text(stream, "id"))))
        self.assertTrue(entries, ET.tostring(reply))
        video = [e for e in entries if e[3] == "video"]
        metadata = [e for e in entries if e[3] == "metadata"]
        # The metadata stream, when the camera has one, as a multicast and a
        # unicast entry of id 3.
        if metadata:
            self.assertEqual([(e[1], e[4]) for e in metadata], [("multicast", 3), ("unicast", 3)])
        rtsp_ids = []
        for address, transmission, mime, _, sid in video:
            if address.startswith("rtsp://"):
                self.assertIn(transmission, ("multicast", "unicast"))
                self.assertIsNone(mime)
                if sid not in rtsp_ids:
                    rtsp_ids.append(sid)
            else:
                self.assertEqual(mime, "image/jpeg")
                self.assertIsNone(transmission)
        # Each RTSP stream: multicast first, then unicast. ffprobe opens every
        # unicast URL, and the primary stream's multicast one (the camera's
        # set-up gives only that stream a multicast group).
        described = {}
        for sid in rtsp_ids:
            pair = [e for e in video if e[4] == sid]
            self.assertEqual([e[1] for e in pair], ["multicast", "unicast"])
            for e in pair:
                if e[1] == "multicast" and sid != 0:
                    continue
                with self.subTest(url=e[0]):
                    seen = probe_rtsp(e[0], "udp_multicast" if e[1] == "multicast" else "tcp")
                    self.assertRegex(seen, r"^\w+,\d+,\d+$")
                    described[sid] = seen

        reply = self.call("VideoOutput", "Query", "<streamQuery select=\"true\"><serviceId>x"
                          "</serviceId></streamQuery><asyncId>3</asyncId>")
        self.assertEqual(text(reply, "asyncId"), "3")
        catalog = child(reply, "streamCatalog")
        self.assertIsNone(child(catalog, "pageHeader"))
        listed = [c for c in child(catalog, "entries") if local(c.tag) == "streamParameters"]
        self.assertEqual(len(listed), len(rtsp_ids), ET.tostring(catalog))
        for sid, params in zip(rtsp_ids, listed):
            codec, width, height = described[sid].split(",")
            quality = child(params, "videoQuality")
            self.assertEqual(text(quality, "format"), {"h264": "H.264", "mjpeg": "MJpeg",
                                                       "mpeg4": "Mpeg-4"}.get(codec, codec))
            resolution = child(params, "compatability", "resolution")
            if resolution is not None:
                self.assertEqual((resolution.get("width"), resolution.get("height")),
                                 (width, height))
            else:
                self.assertEqual((text(quality, "customResWidth"),
                                  text(quality, "customResHeight")), (width, height))
                self.assertEqual(text(quality, "videosize"), "4294967295")

        for operation, body in (("SetStreamPriority", "<priority>1</priority>"),
                                ("GetStreamPriority", "")):
            reply = self.call("VideoOutput", operation, body)
            self.assertEqual((local(reply.tag), list(reply)), (operation + "Response", []))

    def test_d_audio_sessions_are_apart_from_the_video_ones(self):
        # The AudioOutput service's session operations over the same stream
        # manager count and list the audio sessions only.
        sid = text(self.connect(), "streamSession", "sessionId")
        try:
            reply = self.call("AudioOutput", "GetActiveSessions")
            self.assertEqual((text(reply, "activeSessions"), text(reply, "maxSessions")),
                             ("0", "8"))
            reply = self.call("AudioOutput", "GetActiveSessionIds")
            self.assertEqual(list(child(reply, "sessionIds")), [])
            for operation in ("RefreshSession", "GetSessionParameters", "Disconnect"):
                with self.subTest(operation=operation, missing="sessionId"):
                    code, reason = self.fault(self.call("AudioOutput", operation))
                    self.assertEqual(reason, "Missing: sessionId")
                    self.assertTrue(code.endswith("Server"), code)
            reply = self.call("AudioOutput", "RefreshSession",
                              "<sessionId>uuid:nothing</sessionId><refreshInterval>900"
                              "</refreshInterval>")
            self.assertEqual(self.fault(reply)[1], "Keepalive for non-existent session")
            reply = self.call("AudioOutput", "GetSessionParameters",
                              "<sessionId>uuid:nothing</sessionId>")
            self.assertEqual(self.fault(reply)[1], "GetSessionParameters: uuid:nothing not found")
            reply = self.call("AudioOutput", "Disconnect",
                              "<sessionId>uuid:nothing</sessionId><asyncId>6</asyncId>")
            self.assertEqual([(local(c.tag), c.text) for c in reply], [("asyncId", "6")])
            for operation in ("SetStreamPriority", "GetStreamPriority"):
                reply = self.call("AudioOutput", operation)
                self.assertEqual((local(reply.tag), list(reply)), (operation + "Response", []))
            reply = self.call("VideoOutput", "GetActiveSessionIds")
            self.assertEqual([c.text for c in child(reply, "sessionIds")], [sid])
        finally:
            self.call("VideoOutput", "Disconnect", "<sessionId>%s</sessionId>" % sid)


if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    camera_setup.BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
