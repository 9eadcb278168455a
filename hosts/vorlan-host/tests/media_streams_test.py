"""The ONVIF media service's stream operations and the maker's media
extension end to end (their faults and permissions are rows of
media_operations_test's table): the camera of stream_configuration_test (the web
service's host behind lighttpd with the login step, the shipped settings, the
broker, the image sensor stand-in, the pipeline host live on
hosts/pemberk-host/camera.ini, the simulated networking provider). curl posts
exact envelopes; the URIs answered are played by ffprobe, the extension's
values are read back from the stream configuration, the settings server and
the RTSP server.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ptz_service_test as ptz  # noqa: E402
import stream_configuration_test as sc  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TRT = "http://www.onvif.org/ver10/media/wsdl"
VXM = "urn:schemas-vantrel-com:onvif:vxm:1"

fault = ptz.fault
CONFIG_MODIFY = fault("Sender", "The configuration parameters are not possible to set.",
                      "ter:InvalidArgVal", "ter:ConfigModify")
INVALID_SETUP = fault("Sender", "Specification of StreamType or Transport part in StreamSetup is "
                      "not supported.", "ter:InvalidArgVal", "ter:InvalidStreamSetup")


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:trt="%s" xmlns:tt="http://www.onvif.org/ver10/schema" '
            'xmlns:vxm="%s"><s:Body>%s</s:Body></s:Envelope>' % (base.ENV12, TRT, VXM, body))


def stream_uri(profile, protocol, stream="RTP-Unicast"):
    return ("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>%s</tt:Stream><tt:Transport>"
            "<tt:Protocol>%s</tt:Protocol></tt:Transport></trt:StreamSetup>"
            "<trt:ProfileToken>%s</trt:ProfileToken></trt:GetStreamUri>"
            % (stream, protocol, profile))


def vendor_set(token, **parts):
    """SetVideoEncoderConfiguration with the parts given, in the wire order."""
    inner = "".join("<vxm:%s>%s</vxm:%s>" % (name, parts[name], name)
                    for name in ("DSCP", "MaxRTPPacketSize", "RateControl", "CastrelSigning")
                    if name in parts)
    return ('<vxm:SetVideoEncoderConfiguration><vxm:Configuration token="%s">%s'
            "</vxm:Configuration></vxm:SetVideoEncoderConfiguration>" % (token, inner))


def vendor_record(reply):
    """The parts of the one vxm:Configuration of a reply."""
    m = re.search(r'<vxm:Configuration token="(\d)">(.*?)</vxm:Configuration>', reply, re.S)
    if not m:
        return None
    record = dict(re.findall(r"<vxm:(\w+)>([^<]*)</vxm:\1>", m.group(2)))
    record["token"] = m.group(1)
    return record


class MediaStreamsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sc.StreamConfigurationTest.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, body):
        """Status line and body through lighttpd as the administrator (Digest)."""
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "60", "--digest", "-u",
                              "admin:" + self.camera.admin_password,
                              "http://127.0.0.1:%d/onvif/media_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=90).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def ok(self, body):
        status, reply = self.post(body)
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        return reply

    def assertFaultReply(self, status, reply, expected):
        self.assertNotEqual(status, "HTTP/1.1 200 OK", reply)
        body = re.search(r"<SOAP-ENV:Fault>.*</SOAP-ENV:Fault>", reply, re.S)
        self.assertIsNotNone(body, reply)
        self.assertEqual(body.group(0), expected)

    def vendor(self, token):
        return vendor_record(self.ok("<vxm:GetVideoEncoderConfiguration><vxm:ConfigurationToken>"
                                     "%s</vxm:ConfigurationToken>"
                                     "</vxm:GetVideoEncoderConfiguration>" % token))

    def uri(self, body):
        reply = self.ok(body)
        m = re.search(r"<Media:MediaUri><tt:Uri>([^<]*)</tt:Uri><tt:InvalidAfterConnect>false"
                      r"</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
                      r"</tt:InvalidAfterReboot><tt:Timeout>([^<]*)</tt:Timeout></Media:MediaUri>",
                      reply)
        self.assertIsNotNone(m, reply)
        return m.group(1), m.group(2)

    def test_a_stream_uris_name_the_presentations_that_play(self):
        cases = [
            # profile, protocol, stream type, URI
            ("0", "UDP", "RTP-Unicast", "rtsp://127.0.0.1/stream1"),
            ("0", "RTSP", "RTP-Unicast", "rtsp://127.0.0.1/stream1"),
            ("0", "UDP", "RTP-Multicast", "rtsp://127.0.0.1/stream1m"),
            # The tunnel always carries the unicast presentation.
            ("0", "HTTP", "RTP-Multicast", "http://127.0.0.1:86/stream1"),
            ("1", "UDP", "RTP-Unicast", "rtsp://127.0.0.1/stream2"),
            ("1", "HTTP", "RTP-Unicast", "http://127.0.0.1:86/stream2"),
        ]
        timeouts = set()
        answered = {}
        for profile, protocol, stream, wanted in cases:
            with self.subTest(profile=profile, protocol=protocol, stream=stream):
                uri, timeout = self.uri(stream_uri(profile, protocol, stream))
                self.assertEqual(uri, wanted)
                timeouts.add(timeout)
                answered[(profile, protocol, stream)] = uri
        # The RTSP server's session time-out as a duration, the same for all.
        self.assertEqual(len(timeouts), 1, timeouts)
        self.assertRegex(timeouts.pop(), r"^PT(\d+M)?(\d+S)?$")
        # The view stream's address plays.
        self.assertRegex(sc.probe(answered[("1", "UDP", "RTP-Unicast")]), r"^\d+,\d+,")
        # No multicast twin of the view stream; TCP is refused before any lookup.
        for body in (stream_uri("1", "UDP", "RTP-Multicast"), stream_uri("nobody", "TCP")):
            with self.subTest(body=body):
                self.assertFaultReply(*self.post(body), INVALID_SETUP)
        with open(self.log) as f:
            self.assertIn("GetStreamUri: transport protocol TCP is not supported.", f.read())
        # Every profile has the one snapshot address.
        self.assertEqual(self.uri("<trt:GetSnapshotUri><trt:ProfileToken>1</trt:ProfileToken>"
                                  "</trt:GetSnapshotUri>"),
                         ("http://127.0.0.1:%d/jpeg" % self.port, "PT0S"))

    def test_b_synchronization_point_and_multicast_start(self):
        self.ok("<trt:SetSynchronizationPoint><trt:ProfileToken>0</trt:ProfileToken>"
                "</trt:SetSynchronizationPoint>")
        self.ok("<trt:StartMulticastStreaming><trt:ProfileToken>0</trt:ProfileToken>"
                "</trt:StartMulticastStreaming>")
        self.ok("<trt:StopMulticastStreaming><trt:ProfileToken>0</trt:ProfileToken>"
                "</trt:StopMulticastStreaming>")

    def test_c_vendor_records_read_what_the_streams_hold(self):
        reply = self.ok("<vxm:GetVideoEncoderConfigurations/>")
        tokens = re.findall(r'<vxm:Configurations token="(\d)">', reply)
        self.assertEqual(tokens, ["0", "1"], reply)
        primary = self.vendor("0")
        self.assertEqual(set(primary), {"token", "DSCP", "MaxRTPPacketSize", "RateControl",
                                        "CastrelSigning"}, primary)

        # Every part at once, read back from the stream configuration.
        self.ok(vendor_set("0", DSCP=26, MaxRTPPacketSize=1200, RateControl="CBR",
                           CastrelSigning="IFrames"))
        self.assertEqual(self.vendor("0"), {"token": "0", "DSCP": "26",
                                            "MaxRTPPacketSize": "1200", "RateControl": "CBR",
                                            "CastrelSigning": "IFrames"})
        # A record with only its token saves the stream unchanged.
        self.ok(vendor_set("0"))
        self.assertEqual(self.vendor("0")["DSCP"], "26")
        # Signing off.
        self.ok(vendor_set("0", CastrelSigning="Off"))
        self.assertEqual(self.vendor("0")["CastrelSigning"], "Off")

        # A refused part ends the request unsaved, the valid ones with it.
        before = self.vendor("0")
        for parts, line in (({"DSCP": -1, "MaxRTPPacketSize": 1000}, "DSCP (-1) is out of range"),
                            ({"MaxRTPPacketSize": -5, "DSCP": 10},
                             "MaxRTPPacketSize (-5) is out of range")):
            with self.subTest(parts=parts):
                self.assertFaultReply(*self.post(vendor_set("0", **parts)), CONFIG_MODIFY)
                with open(self.log) as f:
                    self.assertIn(line, f.read())
                self.assertEqual(self.vendor("0"), before)
        # A mode number outside the enumeration never reaches the stream: the
        # reader refuses the element.
        for part, value in (("RateControl", 7), ("CastrelSigning", 5)):
            with self.subTest(part=part):
                status, reply = self.post(vendor_set("0", DSCP=12, **{part: value}))
                self.assertEqual(status, "HTTP/1.1 400 Bad Request", reply)
                self.assertIn("Validation constraint violation: invalid value in element "
                              "'vxm:%s'" % part, reply)
                self.assertEqual(self.vendor("0"), before)

    def test_d_vendor_rate_control_is_ignored_on_jpeg(self):
        # The secondary stream as JPEG pictures, through the media service.
        self.ok('<trt:SetVideoEncoderConfiguration><trt:Configuration token="1"><tt:Name>View'
                "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>JPEG</tt:Encoding>"
                "<tt:Resolution><tt:Width>640</tt:Width><tt:Height>360</tt:Height>"
                "</tt:Resolution><tt:Quality>50</tt:Quality><tt:RateControl><tt:FrameRateLimit>"
                "10</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
                "<tt:BitrateLimit>1000</tt:BitrateLimit></tt:RateControl><tt:Multicast>"
                "<tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address>"
                "</tt:Address><tt:Port>0</tt:Port><tt:TTL>5</tt:TTL><tt:AutoStart>false"
                "</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
                "</trt:Configuration><trt:ForcePersistence>true</trt:ForcePersistence>"
                "</trt:SetVideoEncoderConfiguration>")
        self.assertNotIn("RateControl", self.vendor("1"))
        self.ok(vendor_set("1", RateControl="CBR", DSCP=18))
        self.assertEqual(self.vendor("1")["DSCP"], "18")
        self.assertNotIn("RateControl", self.vendor("1"))

    def test_e_source_modes_reach_the_primary_stream(self):
        reply = self.ok("<trt:GetVideoSourceModes><trt:VideoSourceToken>0"
                        "</trt:VideoSourceToken></trt:GetVideoSourceModes>")
        modes = re.findall(r'<Media:VideoSourceModes token="(\d)"[^>]*>(.*?)'
                           r"</Media:VideoSourceModes>", reply, re.S)
        self.assertEqual([t for t, _ in modes], ["0", "1", "2", "3"], reply)
        self.assertEqual([re.search(r"<Media:Description>([^<]*)<", m).group(1)
                          for _, m in modes],
                         ["30 fps, 16 : 9", "30 fps, 4 : 3", "25 fps, 16 : 9", "25 fps, 4 : 3"])
        # A 4:3 mode, where the camera offers 4:3 sizes: the primary stream
        # follows. Enabled marks the active mode.
        self.assertEqual(re.findall(r'token="(\d)" Enabled="true"', reply), ["0"])
        largest = re.search(r"<Media:MaxResolution><tt:Width>(\d+)</tt:Width>",
                            dict(modes)["1"])
        if largest is None or largest.group(1) == "0":
            self.skipTest("the shipped capabilities offer no 4:3 size")
        reply = self.ok("<trt:SetVideoSourceMode><trt:VideoSourceToken>0</trt:VideoSourceToken>"
                        "<trt:VideoSourceModeToken>1</trt:VideoSourceModeToken>"
                        "</trt:SetVideoSourceMode>")
        self.assertIn("<Media:Reboot>false</Media:Reboot>", reply)
        seen = []

        def aspect(x, y):
            def shown():
                seen.append(sc.probe("rtsp://127.0.0.1/stream1"))
                m = re.match(r"(\d+),(\d+),", seen[-1])
                return bool(m) and int(m.group(1)) * y == int(m.group(2)) * x
            return shown
        self.assertTrue(harness.wait_until(aspect(4, 3), 90), seen[-1:])
        # The other 4:3 mode keeps the sizes (the simulated sensor has only
        # 30 frames per second modes, so the camera reads back the 30 fps
        # mode of the aspect); back to a 16:9 mode the streams take 16:9
        # sizes again.
        for mode, x, y, active in (("3", 4, 3, "1"), ("0", 16, 9, "0")):
            with self.subTest(mode=mode):
                reply = self.ok("<trt:SetVideoSourceMode><trt:VideoSourceToken>0"
                                "</trt:VideoSourceToken><trt:VideoSourceModeToken>%s"
                                "</trt:VideoSourceModeToken></trt:SetVideoSourceMode>" % mode)
                self.assertIn("<Media:Reboot>false</Media:Reboot>", reply)
                self.assertTrue(harness.wait_until(aspect(x, y), 90), seen[-1:])
                reply = self.ok("<trt:GetVideoSourceModes><trt:VideoSourceToken>0"
                                "</trt:VideoSourceToken></trt:GetVideoSourceModes>")
                self.assertEqual(re.findall(r'token="(\d)" Enabled="true"', reply), [active])


if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    sc.base.HOSTS = sys.argv[1]
    sc.BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
