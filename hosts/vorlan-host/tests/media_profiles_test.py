"""The ONVIF media service's profile operations of the web service's host
program behind lighttpd with the login step, with the settings server, the
authentication service, the IPC broker and the fake pipeline (its encoder
chain answering the camera's streams, recording-fake-pipeline) and the
simulated bus providers (an audio input). The npm onvif client lists,
creates, changes and deletes profiles and reads the sources; exact envelopes
sent by curl check the faults and permissions; the settings server shows what
was stored.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import ptz_service_test as ptz  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TRT = "http://www.onvif.org/ver10/media/wsdl"
# Media permission and PTZ permission: group 2; the PTZ permission only:
# group 4 (operators); neither: group 8 (viewers).
OPERATOR = ("media-operator", "Operator-Pw-5521")
VIEWER = ("media-viewer", "Viewer-Pw-5521")
GUID = re.compile(r"^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$")

# The camera's streams (H.264 primary and secondary), an audio input preset,
# and the video encoder "0" at quality 100.
SETTINGS = """[Audio/Streams/Preset#1/Stream#0]
AudioAvailable = true
[Video/Streams/Current]
ConfigurationName = HD 720p
[Video/Streams/Current/Stream#0]
Encoding = H264
ImageWidth = 1280
ImageHeight = 720
Framerate.fpks = 15000
Bitrate.bps = 2000000
Gop = 15
[Video/Streams/Current/Stream#1]
Encoding = H264
ImageWidth = 640
ImageHeight = 360
Framerate.fpks = 15000
Bitrate.bps = 500000
Gop = 15
[ONVIF/Media/VideoEncoderConfiguration#0]
Quality = 100
"""

fault = ptz.fault
NO_TAG = "No Tag"


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:trt="%s" xmlns:tt="http://www.onvif.org/ver10/schema">'
            "<s:Body>%s</s:Body></s:Envelope>" % (base.ENV12, TRT, body))


def tag(element):
    return fault("Sender", NO_TAG, "ter:Tag", element)


def no_profile(token):
    return fault("Sender", "The requested profile token %s does not exist." % token,
                 "ter:InvalidArgVal", "ter:NoProfile")


NO_CONFIG = fault("Sender", "The requested configuration indicated by the ConfigurationToken "
                  "does not exist.", "ter:InvalidArgVal", "ter:NoConfig")
NOT_AUTHORIZED = fault("Sender", "Sender not authorized", "ter:NotAuthorized")
NOT_SUPPORTED = fault("Receiver", "Optional Action Not Implemented", "ter:ActionNotSupported")


class MediaCamera:
    """The camera of the media tests: the host behind lighttpd with its peers,
    the users, and the ways to reach the media service (curl, npm onvif).
    EXTRA_SETTINGS are a test's own settings on top of SETTINGS."""

    EXTRA_SETTINGS = ""

    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        try:
            cls.start()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def start(cls):
        d = cls.camera.dir
        defaults = os.path.join(d, "defaults")
        os.makedirs(defaults, exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(defaults, "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 7\nlog.stdout = true\n" % d)
        shipped = os.path.join(HERE, "..", "..", "settings-server", "defaults")
        for name in ("video-capabilities.ini", "onvif-media.ini"):
            shutil.copy(os.path.join(shipped, name), defaults)
        with open(os.path.join(defaults, "zz-media-test.ini"), "w") as f:
            f.write(SETTINGS + cls.EXTRA_SETTINGS)
        cls.camera.start_services()
        notify = os.path.join(d, "broker-notify")
        cls.camera.start([os.path.join(base.HOSTS, "vmark-broker")], notify,
                         stdout=subprocess.DEVNULL)
        assert harness.wait_ready(notify), "no broker"
        cls.pipeline = cls.camera.start([os.path.join(base.HOSTS, "recording-fake-pipeline")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.pipeline.stdout.readline().strip() == "ready", "no fake pipeline"
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({"audioInputs": 1, "zoom": {"magnification": 1000}}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), "--services", "--lens",
             providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        security = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.system.security",
                                        "/com/vantrel/system/security"),
            "com.vantrel.system.security")
        answer = security.AddUsers(json.dumps(
            {"Users": [{"Name": OPERATOR[0], "Password": OPERATOR[1], "Group": 4},
                       {"Name": VIEWER[0], "Password": VIEWER[1], "Group": 8}]}))
        assert int(answer) == 0, "users not added: %d" % int(answer)
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def post(self, body, user=None):
        """Status line and body through lighttpd; as `user` with Digest."""
        args = ["--digest", "-u", "%s:%s" % user] if user else []
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args,
                              "http://127.0.0.1:%d/onvif/media_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head, reply

    def admin(self, body):
        head, reply = self.post(body, ("admin", self.camera.admin_password))
        return head.split("\r\n")[0], reply

    def onvif(self, method, *args, user=None):
        user = user or ("admin", self.camera.admin_password)
        return onvif_client.call(method, *args, port=self.port, username=user[0],
                                 password=user[1])

    def profiles(self):
        outcome = self.onvif("getProfiles")
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def tokens(self):
        # The client turns numeric texts into numbers.
        return [str(p["$"]["token"]) for p in self.profiles()["result"]]

    def assertFaultReply(self, status, reply, expected):
        self.assertIn(status, ("HTTP/1.1 400 Bad Request", "HTTP/1.1 500 Internal Server Error",
                               "HTTP/1.1 401 Unauthorized"), reply)
        body = re.search(r"<SOAP-ENV:Fault>.*</SOAP-ENV:Fault>", reply, re.S)
        self.assertIsNotNone(body, reply)
        self.assertEqual(body.group(0), expected)


class MediaProfilesTest(MediaCamera, unittest.TestCase):
    def test_a_profiles_list_their_configurations_with_two_digit_floats(self):
        outcome = self.profiles()
        self.assertEqual([str(p["$"]["token"]) for p in outcome["result"]], ["0", "1"])
        xml = outcome["xml"]
        primary = re.search(r'<Media:Profiles token="0" fixed="true">(.*?)</Media:Profiles>', xml, re.S)
        self.assertIsNotNone(primary, xml)
        # Video source, video encoder and PTZ configuration, in the schema's order.
        self.assertEqual(re.findall(r"<tt:(\w+Configuration) token=\"([^\"]*)\"", primary.group(1)),
                         [("VideoSourceConfiguration", "0"), ("VideoEncoderConfiguration", "0"),
                          ("PTZConfiguration", "0")])
        self.assertIn("<tt:Name>Primary Profile</tt:Name>", primary.group(1))
        self.assertIn("<tt:Quality>1E+02</tt:Quality>", primary.group(1))
        self.assertIn("<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1280</tt:Width>"
                      "<tt:Height>720</tt:Height></tt:Resolution>", primary.group(1))
        status, reply = self.admin("<trt:GetProfile><trt:ProfileToken>0</trt:ProfileToken>"
                                   "</trt:GetProfile>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn('<Media:Profile token="0" fixed="true"><tt:Name>Primary Profile</tt:Name>',
                      reply)
        self.assertIn("<tt:Quality>1E+02</tt:Quality>", reply)

    def test_b_a_created_profile_takes_and_loses_configurations(self):
        outcome = self.onvif("createProfile", {"name": "Added"})
        self.assertTrue(outcome["ok"], outcome)
        token = outcome["result"]["$"]["token"]
        self.assertRegex(token, GUID)
        self.assertEqual(outcome["result"]["$"]["fixed"], False)
        self.assertEqual(self.tokens(), ["0", "1", token])
        bare = re.search(r'<Media:Profiles token="%s" fixed="false">(.*?)</Media:Profiles>' % token,
                         self.profiles()["xml"], re.S)
        self.assertIsNotNone(bare)
        self.assertEqual(bare.group(1), "<tt:Name>Added</tt:Name>")

        for method in ("addVideoSourceConfiguration", "addVideoEncoderConfiguration",
                       "addAudioSourceConfiguration", "addAudioEncoderConfiguration"):
            with self.subTest(method=method):
                outcome = self.onvif(method, {"profileToken": token, "configurationToken": "0"})
                self.assertTrue(outcome["ok"], outcome)
        status, reply = self.admin("<trt:AddPTZConfiguration><trt:ProfileToken>%s"
                                   "</trt:ProfileToken><trt:ConfigurationToken>0"
                                   "</trt:ConfigurationToken></trt:AddPTZConfiguration>" % token)
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        stored = ptz.store("ONVIF/Media/Profile#" + token)
        self.assertEqual({k: stored.get(k) for k in (
            "VideoSourceConfiguration", "VideoEncoderConfiguration", "AudioSourceConfiguration",
            "AudioEncoderConfiguration", "PtzConfiguration")},
            dict.fromkeys(("VideoSourceConfiguration", "VideoEncoderConfiguration",
                           "AudioSourceConfiguration", "AudioEncoderConfiguration",
                           "PtzConfiguration"), "0"))
        record = re.search(r'<Media:Profile token="%s" fixed="false">(.*?)</Media:Profile>' % token,
                           self.admin("<trt:GetProfile><trt:ProfileToken>%s</trt:ProfileToken>"
                                      "</trt:GetProfile>" % token)[1], re.S)
        self.assertIsNotNone(record)
        self.assertEqual(re.findall(r"<tt:(\w+Configuration) token=\"0\"", record.group(1)),
                         ["VideoSourceConfiguration", "AudioSourceConfiguration",
                          "VideoEncoderConfiguration", "AudioEncoderConfiguration",
                          "PTZConfiguration"])
        self.assertIn("<tt:Encoding>G711</tt:Encoding><tt:Bitrate>64</tt:Bitrate>"
                      "<tt:SampleRate>8</tt:SampleRate>", record.group(1))

        for method in ("removeAudioEncoderConfiguration", "removeAudioSourceConfiguration"):
            with self.subTest(method=method):
                outcome = self.onvif(method, token)
                self.assertTrue(outcome["ok"], outcome)
        for op in ("RemovePTZConfiguration", "RemoveVideoEncoderConfiguration",
                   "RemoveVideoSourceConfiguration"):
            with self.subTest(op=op):
                status, reply = self.admin("<trt:%s><trt:ProfileToken>%s</trt:ProfileToken>"
                                           "</trt:%s>" % (op, token, op))
                self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(re.search(r'<Media:Profiles token="%s" fixed="false">(.*?)</Media:Profiles>'
                                   % token, self.profiles()["xml"], re.S).group(1),
                         "<tt:Name>Added</tt:Name>")

        # A fixed profile stays; the created one goes.
        outcome = self.onvif("deleteProfile", "0")
        self.assertFalse(outcome["ok"], outcome)
        self.assertIn("ter:DeletionOfFixedProfile", outcome.get("xml") or "")
        outcome = self.onvif("deleteProfile", token)
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(self.tokens(), ["0", "1"])

    def test_c_sources(self):
        outcome = self.onvif("getVideoSources")
        self.assertTrue(outcome["ok"], outcome)
        # The source's imaging settings come from the imaging service.
        self.assertRegex(outcome["xml"], r'<Media:VideoSources token="0"><tt:Framerate>30'
                         r"</tt:Framerate><tt:Resolution>.*</tt:Resolution><tt:Imaging>"
                         r"<tt:Brightness>[0-9.]+</tt:Brightness>.*</tt:Imaging></Media:VideoSources>")
        outcome = self.onvif("getAudioSources")
        self.assertTrue(outcome["ok"], outcome)
        self.assertIn('<Media:AudioSources token="0"><tt:Channels>1</tt:Channels></Media:AudioSources>',
                      outcome["xml"])

    def test_d_faults_as_bytes(self):
        fixed = fault("Sender", "The fixed profile cannot be deleted.", "ter:Action",
                      "ter:DeletionOfFixedProfile")
        cases = [
            ("<trt:GetProfile/>", tag("ter:request")),
            ("<trt:CreateProfile/>", tag("Name")),
            ("<trt:CreateProfile><trt:Name></trt:Name></trt:CreateProfile>",
             fault("Sender", "Invalid Args", "ter:InvalidArgs")),
            ("<trt:CreateProfile><trt:Name>x</trt:Name><trt:Token>0</trt:Token>"
             "</trt:CreateProfile>",
             fault("Sender", "A profile with the token ProfileToken already exists.",
                   "ter:InvalidArgVal", "ter:ProfileExists")),
            ("<trt:GetProfile><trt:ProfileToken>9</trt:ProfileToken></trt:GetProfile>",
             no_profile("9")),
            ("<trt:RemoveVideoEncoderConfiguration/>", no_profile("")),
            ("<trt:DeleteProfile><trt:ProfileToken>1</trt:ProfileToken></trt:DeleteProfile>", fixed),
            ("<trt:AddVideoEncoderConfiguration><trt:ProfileToken>1</trt:ProfileToken>"
             "<trt:ConfigurationToken>2</trt:ConfigurationToken>"
             "</trt:AddVideoEncoderConfiguration>", NO_CONFIG),
            ("<trt:AddPTZConfiguration><trt:ProfileToken>1</trt:ProfileToken>"
             "<trt:ConfigurationToken>5</trt:ConfigurationToken></trt:AddPTZConfiguration>",
             fault("Sender", "There exists no PTZ configuration in the media profile.",
                   "ter:InvalidArgVal", "ter:NoConfig")),
            ("<trt:RemoveVideoSourceConfiguration><trt:ProfileToken>1</trt:ProfileToken>"
             "</trt:RemoveVideoSourceConfiguration>",
             fault("Receiver", "The new settings conflict with other uses of the configuration.",
                   "ter:Action", "ter:ConfigurationConflict")),
        ]
        for op in ("AddMetadataConfiguration", "RemoveMetadataConfiguration",
                   "AddVideoAnalyticsConfiguration", "RemoveVideoAnalyticsConfiguration"):
            cases.append(("<trt:%s><trt:ProfileToken>nobody</trt:ProfileToken></trt:%s>"
                          % (op, op), NOT_SUPPORTED))
        for body, expected in cases:
            with self.subTest(body=body):
                status, reply = self.admin(body)
                self.assertFaultReply(status, reply, expected)
        self.assertEqual(self.tokens(), ["0", "1"])

    def test_e_permissions_come_before_any_check(self):
        # Without credentials: the challenge.
        head, reply = self.post("<trt:DeleteProfile/>")
        self.assertTrue(head.startswith("HTTP/1.1 401 Unauthorized"), head)
        self.assertIn("WWW-Authenticate: Digest", head)
        # A viewer is refused before the missing request part is seen.
        for body in ("<trt:DeleteProfile/>", "<trt:CreateProfile/>", "<trt:AddPTZConfiguration/>",
                     "<trt:AddMetadataConfiguration/>"):
            with self.subTest(body=body):
                head, reply = self.post(body, VIEWER)
                self.assertFaultReply(head.split("\r\n")[0], reply, NOT_AUTHORIZED)
        for body in ("<trt:GetProfiles/>", "<trt:GetProfile><trt:ProfileToken>0</trt:ProfileToken>"
                     "</trt:GetProfile>", "<trt:GetVideoSources/>", "<trt:GetAudioSources/>"):
            with self.subTest(body=body):
                head, reply = self.post(body, VIEWER)
                self.assertTrue(head.startswith("HTTP/1.1 200 OK"), reply)
        # The PTZ operations ask for the PTZ permission, not the media one.
        head, reply = self.post("<trt:RemoveVideoSourceConfiguration/>", OPERATOR)
        self.assertFaultReply(head.split("\r\n")[0], reply, NOT_AUTHORIZED)
        head, reply = self.post("<trt:RemovePTZConfiguration/>", OPERATOR)
        self.assertFaultReply(head.split("\r\n")[0], reply, no_profile(""))


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
