"""The VMS's audio services end to end: the web service's host program behind
lighttpd with the login step, over the pipeline host streaming live on
hosts/pemberk-host/camera.ini (the same camera as the StreamConfiguration
test), whose front end serves audio_param and whose LineOut pipeline serves
the line-out provider on the bus. curl posts exact envelopes to the
AudioConfiguration, AudioOutput, StreamControl and AudioInputRtsp services as
the administrator (Digest); ffprobe watches stream1 and plays the RTP of an
audio session from an SDP made from the reply; lua5.1 reads the front end's
audio_param back.
Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the build folder."""
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stream_configuration_test as camera_setup  # noqa: E402
import video_output_test as sessions  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

NS = {name: "urn:schemas-vantrel-com:service:%s:1" % name
      for name in ("AudioConfiguration", "AudioOutput", "AudioInputRtsp", "StreamControl",
                   "VideoOutput")}
UUID = re.compile(r"uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
ULAW = ord("U") | ord("L") << 8 | ord("A") << 16 | ord("W") << 24

AUDIO_PARAM = r"""
require("vmark_core")
local audio = require("vmark_api_audio_param")
local _, ai = audio.vmark_api_audio_param_initiator_init(nil, false, nil)
local s, st = audio.kAudioParamStreamTypeAudio, audio.kAudioParamSettingTypeStatic
print(audio.vmark_api_audio_param_get_audio_type_send(ai, "audio_param", s, st))
print(audio.vmark_api_audio_param_get_audio_rate_send(ai, "audio_param", s, st))
"""

local = sessions.local
child = sessions.child
text = sessions.text


def probe_audio(url, *options):
    """"codec,rate" of the first audio stream ffprobe finds, "" for none."""
    out = subprocess.run(["timeout", "40", "ffprobe", "-v", "error"] + list(options) +
                         ["-select_streams", "a:0", "-show_entries",
                          "stream=codec_name,sample_rate", "-of", "csv=p=0", url],
                         capture_output=True, text=True).stdout
    return out.strip()


def setting(name, value):
    return "<settings><name>%s</name><value>%s</value></settings>" % (name, value)


class AudioServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        camera_setup.StreamConfigurationTest.setUpClass.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    fault = sessions.VideoOutputTest.fault

    def call(self, service, operation, body=""):
        """The reply's body element, parsed."""
        envelope = ('<s:Envelope xmlns:s="%s" xmlns:x="%s"><s:Body><x:%s>%s</x:%s></s:Body>'
                    "</s:Envelope>" % (base.ENV11, NS[service], operation, body, operation))
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "60", "--digest", "-u",
                              "admin:" + self.camera.admin_password,
                              "http://127.0.0.1:%d/control/%s-1" % (self.port, service),
                              "-H", "Content-Type: text/xml", "--data-binary", envelope],
                             capture_output=True, check=True, timeout=90).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        _, _, xml = last.partition("\r\n\r\n")
        root = ET.fromstring(xml)
        return [e for e in root if local(e.tag) == "Body"][0][0]

    def answer(self, service, operation, body=""):
        reply = self.call(service, operation, body)
        self.assertEqual(reply.tag, "{%s}%sResponse" % (NS[service], operation),
                         ET.tostring(reply))
        return reply

    def audio_param(self):
        """The front end's audio type and rate as audio_param answers them."""
        lua = os.path.join(camera_setup.BUILD, "lua")
        out = subprocess.run(["env", "LUA_CPATH=%s/?.so" % lua, "lua5.1", "-e", AUDIO_PARAM],
                             capture_output=True, text=True, timeout=30)
        rows = [line.split("\t") for line in out.stdout.splitlines()]
        self.assertEqual([r[0] for r in rows], ["0", "0"], out.stdout + out.stderr)
        return int(rows[0][1]), int(rows[1][1])

    def test_a_line_in_off_refuses_audio_sessions(self):
        self.assertEqual(probe_audio("rtsp://127.0.0.1/stream1", "-rtsp_transport", "tcp"), "")
        self.assertEqual(text(self.answer("AudioConfiguration", "IsEnabled"), "value"), "false")
        code, reason = self.fault(self.call("AudioOutput", "Connect", "<asyncId>1</asyncId>"))
        self.assertEqual(reason, "Audio is disabled")
        self.assertTrue(code.endswith("Client"), code)
        reply = self.answer("AudioOutput", "Query", "<asyncId>2</asyncId>")
        self.assertEqual(text(reply, "asyncId"), "2")
        self.assertEqual(list(child(reply, "streamCatalog", "entries")), [])

    def test_b_line_in_enabled_as_mu_law(self):
        self.answer("AudioConfiguration", "SetConfiguration",
                    "<enabled>true</enabled><groups><streams>"
                    "<stream>Audio/Streams/Current/Stream#0</stream>" +
                    setting("Encoding", "PCMU") + setting("AudioSampleRate", "8000") +
                    "</streams></groups>")
        self.assertEqual(text(self.answer("AudioConfiguration", "IsEnabled"), "value"), "true")
        reply = self.answer("AudioConfiguration", "GetResourceUtilization")
        self.assertEqual([(text(u, "resource"), text(u, "utilizationPct"))
                          for u in child(reply, "resources")],
                         [("dsp", "0"), ("ipipe", "0"), ("cpu", "0")])
        self.assertEqual(self.audio_param(), (ULAW, 8000))
        reply = self.answer("AudioConfiguration", "GetConfiguration")
        streams = [s for s in child(reply, "groups") if local(s.tag) == "streams"]
        self.assertEqual(len(streams), 3)
        got = {text(s, "name"): text(s, "value") for s in streams[0] if local(s.tag) == "settings"}
        self.assertEqual((got.get("Encoding"), got.get("AudioSampleRate")), ("PCMU", "8000"))
        seen = []

        def plays():
            seen.append(probe_audio("rtsp://127.0.0.1/stream1", "-rtsp_transport", "tcp"))
            return seen[-1] == "pcm_mulaw,8000"
        self.assertTrue(harness.wait_until(plays, 60), "stream1 audio: %r" % seen[-1:])

    def test_c_audio_session_sends_mu_law(self):
        reply = self.answer("AudioOutput", "Query", "<asyncId>3</asyncId>")
        listed = list(child(reply, "streamCatalog", "entries"))
        self.assertEqual(len(listed), 1, ET.tostring(reply))
        self.assertEqual(text(listed[0], "audioQuality", "format"), "G711")

        # A video session is no audio session.
        video = self.answer("VideoOutput", "Connect", "<asyncId>1</asyncId>")
        video_sid = text(video, "streamParameters", "streamSession", "sessionId")
        self.assertRegex(video_sid, UUID)
        self.assertEqual(text(self.answer("AudioOutput", "GetActiveSessions"), "activeSessions"),
                         "0")
        self.assertEqual(list(child(self.answer("AudioOutput", "GetActiveSessionIds"),
                                    "sessionIds")), [])

        # What the VMS asks for is not looked at: the third audio stream it is.
        port = base.free_port()
        reply = self.answer("AudioOutput", "Connect",
                            "<streamParameters><displayName/><preAlarmDurationInManualRecord>0"
                            "</preAlarmDurationInManualRecord><streamSession><transportURL>"
                            "rtp://127.0.0.1:%d</transportURL></streamSession><audioQuality>"
                            "<framerate>1</framerate><bitrate>1</bitrate><format>AAC</format>"
                            "<samplesize>16</samplesize><samplerate>44100</samplerate>"
                            "<volume>3</volume></audioQuality></streamParameters>"
                            "<asyncId>41</asyncId>" % port)
        self.assertEqual(text(reply, "asyncId"), "41")
        params = child(reply, "streamParameters")
        session = child(params, "streamSession")
        sid = text(session, "sessionId")
        self.assertRegex(sid, UUID)
        self.assertEqual(text(session, "transportURL"), "rtp://127.0.0.1:%d" % port)
        self.assertEqual(text(session, "streamState"), "PAUSED")
        self.assertEqual(text(session, "clients"), "1")
        self.assertEqual(text(session, "refreshInterval"), "900")
        self.assertTrue(text(session, "sourceURI").endswith(
            "/urn:vantrel-com:serviceId:AudioOutput-1"), text(session, "sourceURI"))
        self.assertEqual(text(session, "outputURI"), text(session, "sourceURI"))
        self.assertTrue(text(session, "controlURI").endswith(
            "/urn:vantrel-com:serviceId:StreamControl-1"))
        quality = child(params, "audioQuality")
        self.assertEqual((text(quality, "format"), text(quality, "samplerate")), ("G711", "8000"))

        # Each service counts its own sessions.
        reply = self.answer("AudioOutput", "GetActiveSessions")
        self.assertEqual((text(reply, "activeSessions"), text(reply, "maxSessions")), ("1", "8"))
        reply = self.answer("VideoOutput", "GetActiveSessionIds")
        self.assertEqual([c.text for c in child(reply, "sessionIds")], [video_sid])
        self.answer("VideoOutput", "Disconnect", "<sessionId>%s</sessionId>" % video_sid)
        reply = self.answer("AudioOutput", "GetActiveSessionIds")
        self.assertEqual([c.text for c in child(reply, "sessionIds")], [sid])
        reply = self.answer("AudioOutput", "GetSessionParameters",
                            "<sessionId>%s</sessionId>" % sid)
        self.assertEqual(text(reply, "streamParameters", "audioQuality", "format"), "G711")
        self.assertIsNone(text(reply, "streamParameters", "streamSession", "sessionId"))

        # Played: mu-law RTP at the port, as the SDP made from the reply says.
        sdp = os.path.join(self.camera.dir, "audio-session.sdp")
        with open(sdp, "w") as f:
            f.write("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=audio\nc=IN IP4 127.0.0.1\nt=0 0\n"
                    "m=audio %d RTP/AVP 0\na=rtpmap:0 PCMU/%s\n"
                    % (port, text(quality, "samplerate")))
        reply = self.answer("StreamControl", "Play", "<sessionId>%s</sessionId><speed>1</speed>"
                            "<maxBytes>0</maxBytes>" % sid)
        self.assertEqual(text(reply, "streamPos"), "3")
        self.assertEqual(probe_audio(sdp, "-protocol_whitelist", "file,udp,rtp"),
                         "pcm_mulaw,8000")
        rtp = sessions.RtpCounter(port)
        try:
            self.assertGreater(rtp.count(1.5), 5)
            self.answer("AudioOutput", "RefreshSession",
                        "<sessionId>%s</sessionId><refreshInterval>9</refreshInterval>" % sid)
            reply = self.answer("AudioOutput", "Disconnect",
                                "<sessionId>%s</sessionId><asyncId>9</asyncId>" % sid)
            self.assertEqual([(local(c.tag), c.text) for c in reply], [("asyncId", "9")])
            rtp.count(0.5)
            self.assertEqual(rtp.count(1.0), 0)
        finally:
            rtp.close()
        code, reason = self.fault(self.call("AudioOutput", "RefreshSession",
                                            "<sessionId>%s</sessionId><refreshInterval>9"
                                            "</refreshInterval>" % sid))
        self.assertEqual(reason, "Keepalive for non-existent session")
        self.assertEqual(text(self.answer("AudioOutput", "GetActiveSessions"), "activeSessions"),
                         "0")

    def test_d_line_out_plays_the_camera_stream(self):
        self.assertEqual(text(self.answer("AudioInputRtsp", "GetEnabled"), "enabled"), "false")
        connect = ("<sourceURI>rtsp://127.0.0.1/stream1</sourceURI><channelId>0</channelId>"
                   "<sessionTimeoutSeconds>60</sessionTimeoutSeconds>")
        self.assertEqual(self.fault(self.call("AudioInputRtsp", "Connect", connect))[1],
                         "AudioLineOut must be enabled before connecting")
        self.answer("AudioInputRtsp", "SetEnabled", "<enabled>true</enabled>")
        self.assertEqual(text(self.answer("AudioInputRtsp", "GetEnabled"), "enabled"), "true")
        # The shipped line-out channel.
        reply = self.answer("AudioInputRtsp", "GetChannelParameters", "<channelId>0</channelId>")
        self.assertEqual(text(reply, "audioOutSettings", "volume"), "50")

        reply = self.answer("AudioInputRtsp", "Query")
        self.assertEqual([(text(c, "channelId"), text(c, "channelStatus"))
                          for c in child(reply, "channelInfoList")], [("0", "Available")])
        reply = self.answer("AudioInputRtsp", "Connect", connect)
        self.assertEqual(text(reply, "streamStatus"), "Ok", ET.tostring(reply))
        stream_id = text(reply, "streamId")
        self.assertGreater(int(stream_id), 0)
        reply = self.answer("AudioInputRtsp", "Query")
        self.assertEqual(text(reply, "channelInfoList", "channelInfo", "channelStatus"), "Inuse")
        # The line-out plays into the simulated codec.
        playback = os.path.join(self.camera.dir, "codec", "playback.raw")
        self.assertTrue(harness.wait_until(
            lambda: os.path.exists(playback) and os.path.getsize(playback) > 8000, 30),
            "nothing played")
        body = "<streamId>%s</streamId>" % stream_id
        self.assertEqual(text(self.answer("AudioInputRtsp", "KeepAlive", body), "streamStatus"),
                         "Ok")
        self.assertEqual(text(self.answer("AudioInputRtsp", "Disconnect", body), "streamStatus"),
                         "Ok")
        # The provider's own text for a stream it no longer has, as a success.
        self.assertEqual(text(self.answer("AudioInputRtsp", "KeepAlive", body), "streamStatus"),
                         "Bad StreamId")
        code, reason = self.fault(self.call("AudioInputRtsp", "Connect",
                                            connect.replace("<channelId>0", "<channelId>3")))
        self.assertEqual(reason, "Invalid channelId")

        self.answer("AudioInputRtsp", "SetChannelParameters",
                    "<channelId>0</channelId><audioOutSettings><volume>150</volume>"
                    "</audioOutSettings>")
        reply = self.answer("AudioInputRtsp", "GetChannelParameters", "<channelId>0</channelId>")
        self.assertEqual(text(reply, "audioOutSettings", "volume"), "100")


if __name__ == "__main__":
    base.HOSTS = sys.argv[1]
    camera_setup.BUILD = sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
