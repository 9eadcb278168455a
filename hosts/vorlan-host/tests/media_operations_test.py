"""Every operation of the ONVIF media service through lighttpd with the login
step, on the camera of media_profiles_test (fake pipeline, simulated audio
input): one table gives each operation's permission, the request's elements
it tests in order (each left out in turn), and its answers to well-formed
requests; curl sends the exact envelopes and the faults are compared byte for
byte. The npm onvif client reads and changes the configurations.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import collections
import re
import sys
import unittest

import media_profiles_test as media
import vorlan_host_test as base
from media_profiles_test import (NO_CONFIG, NOT_AUTHORIZED, NOT_SUPPORTED, fault, no_profile,
                                 tag)
from ptz_service_test import store

MEDIA = "media"  # the media permission: administrators only here
PTZ = "ptz"      # the PTZ permission: administrators and operators

CONFIG_MODIFY = fault("Sender", "The configuration parameters are not possible to set.",
                      "ter:InvalidArgVal", "ter:ConfigModify")
OUTPUT = fault("Receiver", "Audio Output is not supported.", "ter:ActionNotSupported",
               "ter:AudioOutputNotSupported")
DECODER = fault("Receiver", "Audio Decoding is not supported.", "ter:ActionNotSupported",
                "ter:AudioDecodingNotSupported")
FORCE = "<trt:ForcePersistence>true</trt:ForcePersistence>"
INVALID_SETUP = fault("Sender", "Specification of StreamType or Transport part in StreamSetup is "
                      "not supported.", "ter:InvalidArgVal", "ter:InvalidStreamSetup")
INCOMPLETE = fault("Receiver", "Entities required by this action are missing in the specified "
                   "profile.", "ter:Action", "ter:IncompleteConfiguration")
ACTION = fault("Receiver", "Action Failed", "ter:Action")
VXM = "urn:schemas-vantrel-com:onvif:vxm:1"
# The presentations the fake pipeline's RTSP server names: the primary
# stream's unicast and multicast ones, the secondary stream's unicast one.
PRESENTATIONS = [("record_video 0 0 0", "stream1"), ("record_video 0 0 1", "stream1m"),
                 ("view_video 0 0 0", "stream2")]


def content(pattern):
    """A successful reply whose body matches `pattern`."""
    return re.compile(pattern, re.S)


def token(value):
    return "<trt:ConfigurationToken>%s</trt:ConfigurationToken>" % value


def profile(value):
    return "<trt:ProfileToken>%s</trt:ProfileToken>" % value


def setup(stream="RTP-Unicast", protocol="UDP"):
    transport = "<tt:Transport><tt:Protocol>%s</tt:Protocol></tt:Transport>" % protocol
    return "<trt:StreamSetup><tt:Stream>%s</tt:Stream>%s</trt:StreamSetup>" % (
        stream, transport if protocol else "")


def media_uri(uri, timeout):
    return content(r"^<Media:Get(Stream|Snapshot)UriResponse><Media:MediaUri><tt:Uri>%s</tt:Uri>"
                   r"<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>"
                   r"false</tt:InvalidAfterReboot><tt:Timeout>%s</tt:Timeout></Media:MediaUri>"
                   % (uri, timeout))


def vendor(token, dscp=34, mtu=1450):
    """A maker's encoder record as the fake pipeline's streams give it."""
    return (r'<vxm:%%s token="%s"><vxm:DSCP>%d</vxm:DSCP><vxm:MaxRTPPacketSize>%d'
            r"</vxm:MaxRTPPacketSize><vxm:RateControl>\w+</vxm:RateControl><vxm:CastrelSigning>Off"
            r"</vxm:CastrelSigning></vxm:%%s>" % (token, dscp, mtu))


# One row per operation: its permission (None, MEDIA or PTZ); `absent`: the
# request's contents with one tested element left out, in the order of
# testing, and the fault each gives; `answers`: well-formed requests and what
# each answers (a fault, or content() of a successful reply), the first the
# plain case. Rows answer without changing the camera, so they run in any
# order. Later operations add their rows.
Row = collections.namedtuple("Row", "name permission absent answers")

LIST = r"<Media:%sResponse>(<Media:Configurations token=\"%s\">.*?</Media:Configurations>){%d}</Media:%sResponse>"


def listed(op, tokens, count):
    return content(LIST % (op, tokens, count, op))


ROWS = [
    # Sources and profiles.
    Row("GetVideoSources", None, [], [("", content(r'<Media:VideoSources token="0">'))]),
    Row("GetAudioSources", None, [],
        [("", content(r'<Media:AudioSources token="0"><tt:Channels>1</tt:Channels>'
                      r"</Media:AudioSources>"))]),
    Row("CreateProfile", MEDIA, [("", tag("Name"))],
        [("<trt:Name>x</trt:Name><trt:Token>0</trt:Token>",
          fault("Sender", "A profile with the token ProfileToken already exists.",
                "ter:InvalidArgVal", "ter:ProfileExists")),
         ("<trt:Name></trt:Name>", fault("Sender", "Invalid Args", "ter:InvalidArgs"))]),
    Row("GetProfile", None, [("", tag("ter:request"))],
        [(profile("0"), content(r'<Media:Profile token="0" fixed="true"><tt:Name>')),
         (profile("9"), no_profile("9"))]),
    Row("GetProfiles", None, [],
        [("", content(r'<Media:Profiles token="0" fixed="true">.*<Media:Profiles token="1"'))]),
    Row("DeleteProfile", MEDIA, [],
        [(profile("1"), fault("Sender", "The fixed profile cannot be deleted.", "ter:Action",
                              "ter:DeletionOfFixedProfile"))]),
    Row("AddVideoSourceConfiguration", MEDIA, [],
        [(profile("nobody") + token("0"), no_profile("nobody"))]),
    Row("AddVideoEncoderConfiguration", MEDIA, [],
        [(profile("1") + token("2"), NO_CONFIG)]),
    Row("AddAudioSourceConfiguration", MEDIA, [],
        [(profile("nobody") + token("0"), no_profile("nobody"))]),
    Row("AddAudioEncoderConfiguration", MEDIA, [],
        [(profile("nobody") + token("0"), no_profile("nobody"))]),
    Row("AddPTZConfiguration", PTZ, [],
        [(profile("1") + token("5"),
          fault("Sender", "There exists no PTZ configuration in the media profile.",
                "ter:InvalidArgVal", "ter:NoConfig"))]),
    Row("RemoveVideoSourceConfiguration", MEDIA, [],
        [(profile("1"), fault("Receiver", "The new settings conflict with other uses of the "
                              "configuration.", "ter:Action", "ter:ConfigurationConflict"))]),
    Row("RemoveVideoEncoderConfiguration", MEDIA, [], [("", no_profile(""))]),
    Row("RemoveAudioSourceConfiguration", MEDIA, [], [(profile("nobody"), no_profile("nobody"))]),
    Row("RemoveAudioEncoderConfiguration", MEDIA, [],
        [(profile("nobody"), no_profile("nobody"))]),
    Row("RemovePTZConfiguration", PTZ, [], [(profile("nobody"), no_profile("nobody"))]),
    Row("AddVideoAnalyticsConfiguration", MEDIA, [], [(profile("nobody"), NOT_SUPPORTED)]),
    Row("RemoveVideoAnalyticsConfiguration", MEDIA, [], [(profile("nobody"), NOT_SUPPORTED)]),
    Row("AddMetadataConfiguration", MEDIA, [], [(profile("nobody"), NOT_SUPPORTED)]),
    Row("RemoveMetadataConfiguration", MEDIA, [], [(profile("nobody"), NOT_SUPPORTED)]),

    # The configuration lists; the compatible lists answer the full list
    # whatever profile they name.
    Row("GetVideoSourceConfigurations", None, [],
        [("", listed("GetVideoSourceConfigurations", "0", 1))]),
    Row("GetVideoEncoderConfigurations", None, [],
        [("", listed("GetVideoEncoderConfigurations", "[01]", 2))]),
    Row("GetAudioSourceConfigurations", None, [],
        [("", listed("GetAudioSourceConfigurations", "0", 1))]),
    Row("GetAudioEncoderConfigurations", None, [],
        [("", listed("GetAudioEncoderConfigurations", "0", 1))]),
    Row("GetVideoAnalyticsConfigurations", None, [], [("", NOT_SUPPORTED)]),
    Row("GetMetadataConfigurations", None, [],
        [("", content(r"^(<[^>]*>)*<Media:GetMetadataConfigurationsResponse>"
                      r"</Media:GetMetadataConfigurationsResponse>"))]),
    Row("GetCompatibleVideoEncoderConfigurations", None, [],
        [(profile("nobody"), listed("GetCompatibleVideoEncoderConfigurations",
                                    "[01]", 2))]),
    Row("GetCompatibleVideoSourceConfigurations", None, [],
        [(profile("nobody"), listed("GetCompatibleVideoSourceConfigurations", "0", 1))]),
    Row("GetCompatibleAudioEncoderConfigurations", None, [],
        [(profile("nobody"), listed("GetCompatibleAudioEncoderConfigurations", "0", 1))]),
    Row("GetCompatibleAudioSourceConfigurations", None, [],
        [(profile("0"), listed("GetCompatibleAudioSourceConfigurations", "0", 1))]),
    Row("GetCompatibleVideoAnalyticsConfigurations", None, [],
        [(profile("0"), NOT_SUPPORTED)]),
    Row("GetCompatibleMetadataConfigurations", None, [], [(profile("0"), NOT_SUPPORTED)]),

    # Single configurations: the video source takes an absent token as none.
    Row("GetVideoSourceConfiguration", None, [("", NO_CONFIG)],
        [(token("0"), content(r'<Media:Configuration token="0"><tt:Name>[^<]+</tt:Name>'
                              r"<tt:UseCount>\d+</tt:UseCount><tt:SourceToken>0</tt:SourceToken>"
                              r"<tt:Bounds ")),
         (token("1"), NO_CONFIG), (token(""), NO_CONFIG)]),
    Row("GetAudioSourceConfiguration", None, [("", tag("ter:request"))],
        [(token("0"), content(r'<Media:Configuration token="0"><tt:Name>[^<]+</tt:Name>'
                              r"<tt:UseCount>\d+</tt:UseCount><tt:SourceToken>0</tt:SourceToken>"
                              r"</Media:Configuration>"))]),
    Row("GetVideoEncoderConfiguration", None, [("", tag("ter:request"))],
        [(token("1"), content(r'<Media:Configuration token="1"><tt:Name>[^<]+</tt:Name>.*'
                              r"<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>640"
                              r"</tt:Width><tt:Height>360</tt:Height></tt:Resolution>")),
         (token("2"), NO_CONFIG)]),
    Row("GetAudioEncoderConfiguration", None, [("", tag("ter:request"))],
        [(token("0"), content(r'<Media:Configuration token="0">.*<tt:Encoding>G711</tt:Encoding>'
                              r"<tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8</tt:SampleRate>")),
         (token("1"), NO_CONFIG)]),
    Row("GetVideoAnalyticsConfiguration", None, [], [(token("0"), NOT_SUPPORTED)]),
    Row("GetMetadataConfiguration", None, [], [(token("anything"), NOT_SUPPORTED)]),

    # Changes: the source configurations hand an absent Configuration on (no
    # configuration), the encoder configurations require it. ForcePersistence
    # is never read.
    Row("SetVideoSourceConfiguration", MEDIA, [(FORCE, NO_CONFIG)],
        [('<trt:Configuration token="0"><tt:Name>Source</tt:Name><tt:UseCount>1</tt:UseCount>'
          '<tt:SourceToken>1</tt:SourceToken><tt:Bounds x="0" y="0" width="1280" height="720"/>'
          "</trt:Configuration>" + FORCE, CONFIG_MODIFY),
         ('<trt:Configuration token="1"><tt:Name>Source</tt:Name><tt:UseCount>1</tt:UseCount>'
          '<tt:SourceToken>0</tt:SourceToken><tt:Bounds x="0" y="0" width="1280" height="720"/>'
          "</trt:Configuration><trt:ForcePersistence>false</trt:ForcePersistence>", NO_CONFIG)]),
    Row("SetAudioSourceConfiguration", MEDIA, [(FORCE, NO_CONFIG)],
        [('<trt:Configuration token="0"><tt:Name>Line in</tt:Name><tt:UseCount>1</tt:UseCount>'
          "<tt:SourceToken>1</tt:SourceToken></trt:Configuration>" + FORCE, CONFIG_MODIFY)]),
    Row("SetVideoEncoderConfiguration", MEDIA, [(FORCE, tag("Configuration"))],
        [('<trt:Configuration token="7"><tt:Name>x</tt:Name><tt:UseCount>1</tt:UseCount>'
          "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>640</tt:Width><tt:Height>360"
          "</tt:Height></tt:Resolution><tt:Quality>50</tt:Quality></trt:Configuration>" + FORCE,
          NO_CONFIG),
         ('<trt:Configuration token="7"><tt:Name>x</tt:Name><tt:UseCount>1</tt:UseCount>'
          "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>640</tt:Width><tt:Height>360"
          "</tt:Height></tt:Resolution><tt:Quality>50</tt:Quality></trt:Configuration>"
          "<trt:ForcePersistence>false</trt:ForcePersistence>", NO_CONFIG)]),
    Row("SetAudioEncoderConfiguration", MEDIA, [(FORCE, tag("Configuration"))],
        [('<trt:Configuration token="0"><tt:Name>x</tt:Name><tt:UseCount>1</tt:UseCount>'
          "<tt:Encoding>AAC</tt:Encoding><tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8"
          "</tt:SampleRate></trt:Configuration>" + FORCE, CONFIG_MODIFY),
         ('<trt:Configuration token="3"><tt:Name>x</tt:Name><tt:UseCount>1</tt:UseCount>'
          "<tt:Encoding>G711</tt:Encoding><tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8"
          "</tt:SampleRate></trt:Configuration>" + FORCE, NO_CONFIG)]),
    Row("SetVideoAnalyticsConfiguration", MEDIA, [], [(FORCE, NOT_SUPPORTED)]),
    Row("SetMetadataConfiguration", MEDIA, [], [(FORCE, NOT_SUPPORTED)]),

    # Options: the source options take the profile before the configuration,
    # the encoder options the configuration before the profile.
    Row("GetVideoSourceConfigurationOptions", None, [],
        [(profile("0"), content(r"<Media:Options><tt:BoundsRange>.*"
                                r"<tt:VideoSourceTokensAvailable>0</tt:VideoSourceTokensAvailable>"
                                r"</Media:Options>")),
         (profile("nobody"), no_profile("nobody")), (token("1"), NO_CONFIG),
         (token("0") + profile("nobody"), content(r"<Media:Options><tt:BoundsRange>"))]),
    Row("GetAudioSourceConfigurationOptions", None, [],
        [("", content(r"<Media:Options><tt:InputTokensAvailable>0</tt:InputTokensAvailable>"
                      r"</Media:Options>")),
         (profile("nobody"), no_profile("nobody")), (token("1"), NO_CONFIG)]),
    Row("GetVideoEncoderConfigurationOptions", None, [],
        [(token("0"), content(r"<Media:Options><tt:QualityRange><tt:Min>\d+</tt:Min>.*"
                              r"<tt:H264><tt:ResolutionsAvailable>")),
         (token("5"), NO_CONFIG), (profile("nobody"), no_profile("nobody")),
         (token("5") + profile("nobody"), NO_CONFIG)]),
    Row("GetAudioEncoderConfigurationOptions", None, [],
        [(token("0"), content(r"<Media:Options><tt:Options><tt:Encoding>G711</tt:Encoding>"
                              r"<tt:BitrateList><tt:Items>64</tt:Items></tt:BitrateList>"
                              r"<tt:SampleRateList><tt:Items>8</tt:Items></tt:SampleRateList>"
                              r"</tt:Options></Media:Options>")),
         (token("2"), NO_CONFIG), (profile("nobody"), no_profile("nobody"))]),
    Row("GetMetadataConfigurationOptions", None, [], [(token("0"), NOT_SUPPORTED)]),

    # OSDs: no permission, refused whatever they hold.
    Row("GetOSDs", None, [], [("", NOT_SUPPORTED), (token("0"), NOT_SUPPORTED)]),
    Row("GetOSD", None, [], [("<trt:OSDToken>0</trt:OSDToken>", NOT_SUPPORTED)]),
    Row("GetOSDOptions", None, [], [(token("0"), NOT_SUPPORTED)]),
    Row("SetOSD", None, [],
        [('<trt:OSD token="0"><tt:VideoSourceConfigurationToken>0'
          "</tt:VideoSourceConfigurationToken><tt:Type>Text</tt:Type></trt:OSD>", NOT_SUPPORTED)]),
    Row("CreateOSD", None, [],
        [('<trt:OSD token=""><tt:VideoSourceConfigurationToken>0'
          "</tt:VideoSourceConfigurationToken><tt:Type>Text</tt:Type><tt:Position><tt:Type>"
          "UpperLeft</tt:Type></tt:Position><tt:TextString><tt:Type>Plain</tt:Type>"
          "<tt:PlainText>Gate</tt:PlainText></tt:TextString></trt:OSD>", NOT_SUPPORTED)]),
    Row("DeleteOSD", None, [], [("<trt:OSDToken>0</trt:OSDToken>", NOT_SUPPORTED)]),

    # Audio outputs and decoders: refused whatever the tokens name.
    Row("GetAudioOutputs", None, [], [("", OUTPUT)]),
    Row("AddAudioOutputConfiguration", MEDIA, [],
        [(profile("nobody") + token("nothing"), OUTPUT), (profile("0") + token("0"), OUTPUT)]),
    Row("RemoveAudioOutputConfiguration", MEDIA, [], [(profile("0"), OUTPUT)]),
    Row("AddAudioDecoderConfiguration", MEDIA, [], [(profile("0") + token("0"), DECODER)]),
    Row("RemoveAudioDecoderConfiguration", MEDIA, [], [(profile("0"), DECODER)]),
    Row("GetAudioOutputConfigurations", None, [], [("", OUTPUT)]),
    Row("GetAudioDecoderConfigurations", None, [], [("", DECODER)]),
    Row("GetAudioOutputConfiguration", None, [], [(token("0"), OUTPUT)]),
    Row("GetAudioDecoderConfiguration", None, [], [(token("0"), DECODER)]),
    Row("GetCompatibleAudioOutputConfigurations", None, [], [(profile("0"), OUTPUT)]),
    Row("GetCompatibleAudioDecoderConfigurations", None, [], [(profile("0"), DECODER)]),
    Row("SetAudioOutputConfiguration", MEDIA, [],
        [('<trt:Configuration token="0"><tt:Name>out</tt:Name><tt:UseCount>0</tt:UseCount>'
          "<tt:OutputToken>0</tt:OutputToken><tt:OutputLevel>5</tt:OutputLevel>"
          "</trt:Configuration>" + FORCE, OUTPUT)]),
    Row("SetAudioDecoderConfiguration", MEDIA, [],
        [('<trt:Configuration token="0"><tt:Name>dec</tt:Name><tt:UseCount>0</tt:UseCount>'
          "</trt:Configuration>" + FORCE, DECODER)]),
    Row("GetAudioOutputConfigurationOptions", None, [], [(token("0"), OUTPUT)]),
    Row("GetAudioDecoderConfigurationOptions", None, [], [(profile("0"), DECODER)]),

    # Stream URIs on the presentations the RTSP server names (none for the
    # secondary stream's multicast), with its session time-out; the tunnel
    # carries the unicast presentation on port 86; TCP is refused before
    # the profile is looked up.
    Row("GetStreamUri", None,
        [(profile("0"), tag("StreamSetup")),
         (setup(protocol=None) + profile("0"), tag("Transport")),
         (setup(), tag("ProfileToken"))],
        [(setup() + profile("0"), media_uri(r"rtsp://127\.0\.0\.1/stream1", "PT1M")),
         (setup(protocol="RTSP") + profile("1"),
          media_uri(r"rtsp://127\.0\.0\.1/stream2", "PT1M")),
         (setup("RTP-Multicast") + profile("0"),
          media_uri(r"rtsp://127\.0\.0\.1/stream1m", "PT1M")),
         (setup("RTP-Multicast", "HTTP") + profile("0"),
          media_uri(r"http://127\.0\.0\.1:86/stream1", "PT1M")),
         (setup("RTP-Multicast") + profile("1"), INVALID_SETUP),
         (setup(protocol="TCP") + profile("nobody"), INVALID_SETUP),
         (setup() + profile("nobody"), no_profile("nobody"))]),
    Row("GetSnapshotUri", None, [("", tag("ProfileToken"))],
        [(profile("1"), media_uri(r"http://127\.0\.0\.1:\d+/jpeg", "PT0S")),
         (profile("nobody"), no_profile("nobody"))]),
    Row("StartMulticastStreaming", MEDIA, [("", tag("ter:request"))],
        [(profile("0"), content(r"^<Media:StartMulticastStreamingResponse>"
                                r"</Media:StartMulticastStreamingResponse>$")),
         (profile("nobody"), no_profile("nobody"))]),
    Row("StopMulticastStreaming", MEDIA, [("", tag("ter:request"))],
        [(profile("0"), content(r"^<Media:StopMulticastStreamingResponse>"
                                r"</Media:StopMulticastStreamingResponse>$")),
         (profile("nobody"), no_profile("nobody"))]),
    # No RTSP server here takes the I-frame request.
    Row("SetSynchronizationPoint", MEDIA, [("", tag("ProfileToken"))],
        [(profile("0"), ACTION), (profile("nobody"), no_profile("nobody"))]),
    Row("GetServiceCapabilities", None, [],
        [("", content(r'^<Media:GetServiceCapabilitiesResponse><Media:Capabilities '
                      r'SnapshotUri="true" Rotation="true"><Media:ProfileCapabilities '
                      r'MaximumNumberOfProfiles="10"></Media:ProfileCapabilities>'
                      r'<Media:StreamingCapabilities RTPMulticast="true" RTP_TCP="false" '
                      r'RTP_RTSP_TCP="true" NonAggregateControl="true">'
                      r"</Media:StreamingCapabilities></Media:Capabilities>"
                      r"</Media:GetServiceCapabilitiesResponse>$"))]),
    Row("GetVideoSourceModes", None, [("", tag("ter:request"))],
        [("<trt:VideoSourceToken>0</trt:VideoSourceToken>",
          content(r'(<Media:VideoSourceModes token="[0-3]"[^>]*>.*?</Media:VideoSourceModes>){4}'
                  r"</Media:GetVideoSourceModesResponse>"))]),
    # The active mode again: nothing moves, no restart.
    Row("SetVideoSourceMode", None,
        [("<trt:VideoSourceModeToken>0</trt:VideoSourceModeToken>", tag("ter:request")),
         ("<trt:VideoSourceToken>0</trt:VideoSourceToken>", tag("ter:request"))],
        [("<trt:VideoSourceToken>0</trt:VideoSourceToken><trt:VideoSourceModeToken>0"
          "</trt:VideoSourceModeToken>", content(r"<Media:Reboot>false</Media:Reboot>")),
         ("<trt:VideoSourceToken>0</trt:VideoSourceToken><trt:VideoSourceModeToken>4"
          "</trt:VideoSourceModeToken>", fault("Sender", "Invalid Args", "ter:InvalidArgs"))]),
    Row("GetGuaranteedNumberOfVideoEncoderInstances", None, [("", tag("ter:request"))],
        [(token("0"), content(r"<Media:TotalNumber>1</Media:TotalNumber><Media:JPEG>1</Media:JPEG>"
                              r"<Media:H264>1</Media:H264>")),
         (token("1"), NO_CONFIG)]),

    # The maker's extension: a missing configuration token is an unknown
    # configuration.
    Row("vxm:GetVideoEncoderConfigurations", None, [],
        [("", content(vendor("0") % ("Configurations", "Configurations")
                      + vendor("1") % ("Configurations", "Configurations")))]),
    Row("vxm:GetVideoEncoderConfiguration", None, [("", NO_CONFIG)],
        [("<vxm:ConfigurationToken>1</vxm:ConfigurationToken>",
          content(vendor("1") % ("Configuration", "Configuration"))),
         ("<vxm:ConfigurationToken>2</vxm:ConfigurationToken>", NO_CONFIG)]),
    Row("vxm:SetVideoEncoderConfiguration", MEDIA, [("", tag("Configuration"))],
        [('<vxm:Configuration token="2"><vxm:DSCP>10</vxm:DSCP></vxm:Configuration>', NO_CONFIG),
         ('<vxm:Configuration token="0"><vxm:DSCP>-1</vxm:DSCP><vxm:MaxRTPPacketSize>1000'
          "</vxm:MaxRTPPacketSize></vxm:Configuration>", CONFIG_MODIFY)]),
]


def offered_change(test, current, options):
    """`current` with a resolution, an encoding interval and a bit rate that
    the H.264 `options` offer, each other than the current one."""
    h264 = options["H264"]
    size = next(r for r in h264["resolutionsAvailable"] if r != current["resolution"])
    rate = h264["frameRateRange"]["max"]
    intervals = range(h264["encodingIntervalRange"]["min"], h264["encodingIntervalRange"]["max"] + 1)
    interval = next(i for i in intervals
                    if rate % i == 0 and i != current["rateControl"]["encodingInterval"])
    bitrates = options["extension"]["H264"]["bitrateRange"]
    # A round bit rate, which the running encoder reports back as it is.
    bitrate = max(bitrates["min"], (bitrates["min"] + bitrates["max"]) // 4 // 1000 * 1000)
    test.assertNotEqual(bitrate, current["rateControl"]["bitrateLimit"])
    return dict(current, resolution=size,
                rateControl={"frameRateLimit": rate, "encodingInterval": interval,
                             "bitrateLimit": bitrate})


class MediaOperationsTest(media.MediaCamera, unittest.TestCase):
    # The line-in's current stream as the audio front end keeps it, so that
    # the audio stream carries its multicast values.
    EXTRA_SETTINGS = """[Audio/Streams/Preset#1/Stream#0]
AudioAvailable = true
AudioSourceIOChannel = NATIVE_LINEIN
Encoding = PCMU
AudioSampleRate = 8000
AudioNumberChannels = 1
AudioVolume = 50
AudioMute = false
Framerate.fpks = 50000
Bitrate.bps = 64000
"""

    @classmethod
    def start(cls):
        super().start()
        for call, name in PRESENTATIONS:
            cls.pipeline.stdin.write("answer rtsp_server_config get_uri_presentation_name %s | %s\n"
                                     % (call, name))
            cls.pipeline.stdin.flush()
            assert cls.pipeline.stdout.readline().strip() == "ok", "not scripted: " + call

    def request(self, row, inner):
        """The row's request element; "vxm:" names the maker's extension."""
        prefix, _, name = row.name.rpartition(":")
        if prefix:
            return '<%s:%s xmlns:%s="%s">%s</%s:%s>' % (prefix, name, prefix, VXM, inner, prefix,
                                                         name)
        return "<trt:%s>%s</trt:%s>" % (name, inner, name)

    def assertAnswer(self, status, reply, expected):
        if isinstance(expected, str):
            self.assertFaultReply(status, reply, expected)
        else:
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            body = re.search(r"<SOAP-ENV:Body>(.*)</SOAP-ENV:Body>", reply, re.S)
            self.assertIsNotNone(body, reply)
            self.assertRegex(body.group(1), expected)

    def test_a_each_absent_element_gives_its_fault_in_order(self):
        for row in ROWS:
            for inner, expected in row.absent:
                with self.subTest(op=row.name, body=inner):
                    status, reply = self.admin(self.request(row, inner))
                    self.assertFaultReply(status, reply, expected)

    def test_b_answers_to_well_formed_requests(self):
        for row in ROWS:
            for inner, expected in row.answers:
                with self.subTest(op=row.name, body=inner):
                    status, reply = self.admin(self.request(row, inner))
                    self.assertAnswer(status, reply, expected)

    def test_c_permissions_come_before_any_check(self):
        for row in ROWS:
            with self.subTest(op=row.name):
                if row.permission is None:
                    # A viewer gets what an administrator gets.
                    inner, expected = row.answers[0]
                    head, reply = self.post(self.request(row, inner), media.VIEWER)
                    self.assertAnswer(head.split("\r\n")[0], reply, expected)
                    continue
                # Anonymous: the challenge.
                head, _ = self.post(self.request(row, ""))
                self.assertTrue(head.startswith("HTTP/1.1 401 Unauthorized"), head)
                self.assertIn("WWW-Authenticate: Digest", head)
                # Refused before the missing element is seen; operators hold
                # the PTZ permission only.
                head, reply = self.post(self.request(row, ""), media.VIEWER)
                self.assertFaultReply(head.split("\r\n")[0], reply, NOT_AUTHORIZED)
                head, reply = self.post(self.request(row, ""), media.OPERATOR)
                if row.permission == MEDIA:
                    self.assertFaultReply(head.split("\r\n")[0], reply, NOT_AUTHORIZED)
                else:
                    self.assertNotIn("ter:NotAuthorized", reply)

    def ok(self, method, *args):
        outcome = self.onvif(method, *args)
        self.assertTrue(outcome["ok"], outcome)
        return outcome["result"]

    def test_d_the_onvif_client_reads_and_changes_the_video_encoder(self):
        sources = self.ok("getVideoSourceConfigurations")
        # This client lifts the source configuration's token out of "$".
        self.assertEqual([str(c["token"]) for c in sources], ["0"])
        encoders = self.ok("getVideoEncoderConfigurations")
        self.assertEqual([str(c["$"]["token"]) for c in encoders], ["0", "1"])
        primary = self.ok("getVideoEncoderConfiguration", "0")
        self.assertEqual(primary["resolution"], {"width": 1280, "height": 720})
        options = self.ok("getVideoEncoderConfigurationOptions", {"configurationToken": "0"})
        changed = offered_change(self, primary, options)
        self.ok("setVideoEncoderConfiguration", changed)
        # The fake pipeline's encoder keeps answering its own streams; the
        # stream configuration holds the change (the pipeline host's test
        # reads it back from the running stream).
        stored = store("Video/Streams/Current/Stream#0")
        rate = changed["rateControl"]
        self.assertEqual((stored["ImageWidth"], stored["ImageHeight"], stored["Framerate.fpks"],
                          stored["Bitrate.bps"]),
                         (str(changed["resolution"]["width"]), str(changed["resolution"]["height"]),
                          str(rate["frameRateLimit"] * 1000 // rate["encodingInterval"]),
                          str(rate["bitrateLimit"] * 1000)))

    def test_e_the_onvif_client_changes_the_audio_encoders_multicast_port(self):
        audio = self.ok("getAudioEncoderConfigurations")
        self.assertEqual([str(c["$"]["token"]) for c in audio], ["0"])
        changed = dict(audio[0], multicast={"address": {"type": "IPv4", "IPv4Address": "239.1.2.3"},
                                            "port": 6900, "TTL": 5, "autoStart": False})
        read = self.ok("setAudioEncoderConfiguration", changed)
        # The client reads the configuration back after the change.
        self.assertEqual(read["multicast"], changed["multicast"])
        self.assertEqual(self.ok("getAudioEncoderConfigurations")[0]["multicast"]["port"], 6900)
        stored = store("Audio/Transport/Stream#0")
        self.assertEqual((stored.get("MulticastAddress"), stored.get("MulticastPort"),
                          stored.get("ttl")), ("239.1.2.3", "6900", "5"))

    def test_f_the_onvif_client_gets_the_refusals(self):
        cases = [
            ("getOSDs", [], NOT_SUPPORTED),
            ("getOSDOptions", [{"videoSourceConfiguationToken": "0"}], NOT_SUPPORTED),
            ("createOSD", [{"videoSourceConfiguationToken": "0", "plaintext": "Gate",
                            "position": "UpperLeft"}], NOT_SUPPORTED),
            ("setOSD", [{"OSDToken": "0", "videoSourceConfigurationToken": "0",
                         "plaintext": "Gate"}], NOT_SUPPORTED),
            ("deleteOSD", ["0"], NOT_SUPPORTED),
            ("getAudioOutputs", [], OUTPUT),
        ]
        for method, args, expected in cases:
            with self.subTest(method=method):
                outcome = self.onvif(method, *args)
                self.assertFalse(outcome["ok"], outcome)
                self.assertIn(expected, outcome.get("xml") or "", outcome)

if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
