"""The ONVIF recording service of the web service's host program behind
lighttpd with the login step, with the settings server, the authentication
service, the IPC broker and the fake pipeline (recorder, recording catalogue
and encoder chain answering as scripted, recording-fake-pipeline). Requests
are exact envelopes sent by curl, as the administrator (both permissions) or
as a user who holds neither; the npm onvif client parses the replies.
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
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TRP = "http://www.onvif.org/ver10/replay/wsdl"
PROFILE = "http://www.onvif.org/ver10/schema/Profile"
# Reads recordings but may not change them.
VIEWER = ("recording-viewer", "Viewer-Pw-4417")
# A request without credentials is the anonymous user's, who under the strict
# password rules holds neither permission.
NOBODY = "anonymous"

# Profiles: H.264 on the primary stream with G.711 mu-law ("rec"), H.264 on
# the secondary stream alone ("second"), no encoder ("bare").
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
Encoding = JPEG
ImageWidth = 640
ImageHeight = 360
Framerate.fpks = 15000
Bitrate.bps = 500000
Gop = 15
[ONVIF/Media/Profile#rec]
Name = rec
Fixed = true
VideoSourceConfiguration = 0
VideoEncoderConfiguration = 0
AudioSourceConfiguration = 0
AudioEncoderConfiguration = 0
[ONVIF/Media/Profile#second]
Name = second
Fixed = true
VideoSourceConfiguration = 0
VideoEncoderConfiguration = 1
[ONVIF/Media/Profile#bare]
Name = bare
Fixed = true
"""

NO_TAG = ("SOAP-ENV:Sender", ["ter:Tag", "ter:request"], "No Tag")
NOT_AUTHORIZED = ("SOAP-ENV:Sender", ["ter:NotAuthorized"], "Sender not authorized")
NOT_IMPLEMENTED = ("SOAP-ENV:Receiver", ["ter:ActionNotSupported"],
                   "Optional Action Not Implemented")
NO_RECORDING = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:NoRecording"],
                "The RecordingToken does not reference an existing recording")
NO_TRACK = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:NoTrack"],
            "The TrackToken does not reference an existing track of the recording")
NO_JOB = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:NoRecordingJob"],
          "The JobToken does not reference an existing job")
MAX_JOBS = ("SOAP-ENV:Sender", ["ter:Action", "ter:MaxRecordingJobs"],
            "The maximum number of recording jobs that the device can handle has been reached.")
BAD_CONFIG = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:BadConfiguration"],
              "The contents of the JobConfiguration are invalid")
INVALID_SETUP = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:InvalidStreamSetup"],
                 "Specification of StreamType or Transport part in StreamSetup is not supported.")
BAD_MODE = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:BadMode"], "The Mode is invalid")
INVALID_ARG = ("SOAP-ENV:Sender", ["ter:InvalidArgVal"], "Argument Value Invalid")
ACTION_FAILED = ("SOAP-ENV:Receiver", ["ter:Action"], "Action Failed")
UNKNOWN = ("SOAP-ENV:Receiver", [], "Unknown exception")


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:trc="%s" xmlns:trp="%s" '
            'xmlns:tt="http://www.onvif.org/ver10/schema">'
            "<s:Body>%s</s:Body></s:Envelope>" % (base.ENV12, TRC, TRP, body))


def replay_uri(stream="RTP-Unicast", protocol="RTSP", tunnel=None, token="0"):
    setup = ""
    if stream is not None:
        transport = ""
        if protocol is not None:
            inner = ("<tt:Tunnel><tt:Protocol>%s</tt:Protocol></tt:Tunnel>" % tunnel
                     if tunnel else "")
            transport = "<tt:Transport><tt:Protocol>%s</tt:Protocol>%s</tt:Transport>" % (
                protocol, inner)
        setup = "<trp:StreamSetup><tt:Stream>%s</tt:Stream>%s</trp:StreamSetup>" % (
            stream, transport)
    recording = "" if token is None else "<trp:RecordingToken>%s</trp:RecordingToken>" % token
    return "<trp:GetReplayUri>%s%s</trp:GetReplayUri>" % (setup, recording)


def job(mode="Active", priority="<tt:Priority>1</tt:Priority>", token="0", source=None,
        tracks=""):
    if source is None:
        source = ('<tt:Source><tt:SourceToken Type="%s"><tt:Token>rec</tt:Token></tt:SourceToken>'
                  "%s</tt:Source>" % (PROFILE, tracks))
    return ("<trc:JobConfiguration><tt:RecordingToken>%s</tt:RecordingToken>"
            "<tt:Mode>%s</tt:Mode>%s%s</trc:JobConfiguration>" % (token, mode, priority, source))


def source(token="rec", type_attribute=' Type="%s"' % PROFILE, tracks=""):
    return ('<tt:Source><tt:SourceToken%s><tt:Token>%s</tt:Token></tt:SourceToken>%s</tt:Source>'
            % (type_attribute, token, tracks))


def recording_configuration(retention):
    return ("<trc:SetRecordingConfiguration><trc:RecordingToken>0</trc:RecordingToken>"
            "<trc:RecordingConfiguration><tt:Source><tt:SourceId>urn:cam</tt:SourceId>"
            "<tt:Name>Hall</tt:Name><tt:Location>North</tt:Location>"
            "<tt:Description>door</tt:Description><tt:Address>urn:a</tt:Address></tt:Source>"
            "<tt:Content>everything</tt:Content>"
            "<tt:MaximumRetentionTime>%s</tt:MaximumRetentionTime>"
            "</trc:RecordingConfiguration></trc:SetRecordingConfiguration>" % retention)


def fault(reply):
    """(code, [subcodes], reason) of a SOAP 1.2 fault, or None."""
    code = re.search(r"<SOAP-ENV:Code><SOAP-ENV:Value>([^<]+)</SOAP-ENV:Value>", reply)
    if not code:
        return None
    subcodes = re.findall(r"<SOAP-ENV:Subcode><SOAP-ENV:Value>([^<]+)</SOAP-ENV:Value>", reply)
    reason = re.search(r'<SOAP-ENV:Text xml:lang="en">([^<]*)</SOAP-ENV:Text>', reply)
    return code.group(1), subcodes, reason.group(1) if reason else None


class RecordingCamera:
    """The camera of the recording and search tests: the settings server, the
    authentication service, the broker, the recording peers that
    start_recording_peers chooses, the simulated providers, a viewer user,
    the web service's host and lighttpd with the login step."""

    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS,
                                    defaults="[Security/PasswordRules]\nMode = Strict\n")
        try:
            cls.start()
        except BaseException:
            cls.camera.stop()
            raise

    @classmethod
    def start(cls):
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 7\nlog.stdout = true\n" % d)
        with open(os.path.join(d, "defaults", "recording.ini"), "w") as f:
            f.write(SETTINGS)
        shutil.copy(os.path.join(HERE, "..", "..", "settings-server", "defaults",
                                 "video-capabilities.ini"), os.path.join(d, "defaults"))
        cls.camera.start_services()
        notify = os.path.join(d, "broker-notify")
        cls.camera.start([os.path.join(base.HOSTS, "vmark-broker")], notify,
                         stdout=subprocess.DEVNULL)
        assert harness.wait_ready(notify), "no broker"
        cls.start_recording_peers(d)
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({"metaData": True, "audioInputs": 1}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), "--services", providers],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        security = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.system.security",
                                        "/com/vantrel/system/security"),
            "com.vantrel.system.security")
        answer = security.AddUsers(json.dumps(
            {"Users": [{"Name": VIEWER[0], "Password": VIEWER[1], "Group": 8}]}))
        assert int(answer) == 0, "user not added: %d" % int(answer)
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)
        cls.admin_user = ("admin", cls.camera.admin_password)

    @classmethod
    def start_recording_peers(cls, d):
        """The fake pipeline: recorder, catalogue and encoder chain."""
        cls.pipeline = cls.camera.start([os.path.join(base.HOSTS, "recording-fake-pipeline")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.pipeline.stdout.readline().strip() == "ready", "no fake pipeline"
        # The secondary stream is JPEG: profile "second" cannot be recorded. The
        # web service reads the streams once.
        cls.pipeline.stdin.write("answer img_param get_encode 1 1 | %d 500000 15\n"
                                 % fourcc("JPEG"))
        cls.pipeline.stdin.flush()
        assert cls.pipeline.stdout.readline().strip() == "ok"

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()


class RecordingServiceTest(RecordingCamera, unittest.TestCase):
    def command(self, line):
        self.pipeline.stdin.write(line + "\n")
        self.pipeline.stdin.flush()
        return self.pipeline.stdout.readline().rstrip("\n")

    def streams(self):
        taken = self.command("take recording_control set_recording_streams")
        return taken.split("\t") if taken else []

    def post(self, body, user=None, service="recording_control_service"):
        """Status line and body through lighttpd; as `user` with Digest."""
        user = user or self.admin_user
        login = [] if user == NOBODY else ["--digest", "-u", "%s:%s" % user]
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "20", *login,
                              "http://127.0.0.1:%d/onvif/%s" % (self.port, service),
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=40).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def delete_job(self):
        self.post("<trc:DeleteRecordingJob><trc:JobToken>0</trc:JobToken></trc:DeleteRecordingJob>")

    def setUp(self):
        self.command("clear")
        self.delete_job()
        self.streams()

    def test_faults_of_the_checks_in_their_order(self):
        create = "<trc:CreateRecordingJob>%s</trc:CreateRecordingJob>"
        set_config = ("<trc:SetRecordingJobConfiguration><trc:JobToken>%s</trc:JobToken>%s"
                      "</trc:SetRecordingJobConfiguration>")
        mode = ("<trc:SetRecordingJobMode><trc:JobToken>%s</trc:JobToken><trc:Mode>%s</trc:Mode>"
                "</trc:SetRecordingJobMode>")
        cases = [
            # Fixed recordings and tracks, for anybody.
            ("<trc:CreateRecording/>", NOBODY, NOT_IMPLEMENTED),
            ("<trc:DeleteTrack/>", None, NOT_IMPLEMENTED),
            # Permission before any element.
            ("<trc:GetRecordingConfiguration/>", NOBODY, NOT_AUTHORIZED),
            (create % job(), NOBODY, NOT_AUTHORIZED),
            (create % job(), VIEWER, NOT_AUTHORIZED),
            ("<trc:GetRecordingJobs/>", NOBODY, NOT_AUTHORIZED),
            ("<trc:GetRecordingConfiguration/>", None, NO_TAG),
            ("<trc:GetRecordingConfiguration><trc:RecordingToken>1</trc:RecordingToken>"
             "</trc:GetRecordingConfiguration>", None, NO_RECORDING),
            ("<trc:GetRecordingConfiguration><trc:RecordingToken>0 </trc:RecordingToken>"
             "</trc:GetRecordingConfiguration>", None, NO_RECORDING),
            ("<trc:GetTrackConfiguration><trc:RecordingToken>0</trc:RecordingToken>"
             "<trc:TrackToken>VIDEO00</trc:TrackToken></trc:GetTrackConfiguration>", None,
             NO_TRACK),
            # Priority 0 counts as missing; the source rules give BadConfiguration.
            (create % job(priority="<tt:Priority>0</tt:Priority>"), None, NO_TAG),
            (create % job(priority=""), None, NO_TAG),
            (create % job(token="1"), None, NO_RECORDING),
            (create % job(source=""), None, BAD_CONFIG),
            (create % job(source="<tt:Source/>"), None, BAD_CONFIG),
            (create % job(source=source(type_attribute=' Type="http://www.onvif.org/ver10/'
                                        'schema/Receiver"')), None, BAD_CONFIG),
            # Profile "second" is JPEG here.
            (create % job(source=source(token="second")), None, BAD_CONFIG),
            # The mode after source and profile, compared exactly.
            (create % job(mode="active"), None, BAD_MODE),
            (create % job(mode="active", source=source(token="second")), None, BAD_CONFIG),
            (create % job(tracks="<tt:Tracks><tt:SourceTag>x</tt:SourceTag></tt:Tracks>"), None,
             NO_TAG),
            (create % job(tracks="<tt:Tracks><tt:Destination>TRACK9</tt:Destination></tt:Tracks>"),
             None, NO_TRACK),
            # No job yet.
            ("<trc:DeleteRecordingJob><trc:JobToken>0</trc:JobToken></trc:DeleteRecordingJob>",
             None, NO_JOB),
            (mode % ("1", "bad"), None, NO_JOB),
            (set_config % ("0", job()), None, NO_JOB),
            ("<trc:GetRecordingJobState><trc:JobToken>0</trc:JobToken></trc:GetRecordingJobState>",
             None, NO_JOB),
            # Retention times: negative, and one the parser refuses.
            (recording_configuration("PT-10S"), None, INVALID_ARG),
            (recording_configuration("ten minutes"), None, UNKNOWN),
        ]
        for body, user, expected in cases:
            with self.subTest(body=body, user=user):
                status, reply = self.post(body, user)
                self.assertIn(status, ("HTTP/1.1 400 Bad Request", "HTTP/1.1 401 Unauthorized",
                                       "HTTP/1.1 500 Internal Server Error"), reply)
                self.assertEqual(fault(reply), expected, reply)
        # Nothing was stored by the refused requests.
        _, reply = self.post("<trc:GetRecordingJobs/>")
        self.assertNotIn("JobItem", reply)
        self.assertEqual(self.streams(), [])

    def test_capabilities_options_and_the_fixed_tracks(self):
        for user in (None, NOBODY):
            status, reply = self.post("<trc:GetServiceCapabilities/>", user)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
            self.assertIn('<Recording:Capabilities DynamicRecordings="false" DynamicTracks="false" '
                          'Encoding="G711 H264" MaxRate="2000" MaxTotalRate="2000" '
                          'MaxRecordings="1" MaxRecordingJobs="1" Options="true" '
                          'MetadataRecording="false"', reply)
        options = ("<trc:GetRecordingOptions><trc:RecordingToken>0</trc:RecordingToken>"
                   "</trc:GetRecordingOptions>")
        _, reply = self.post(options)
        # The recordable profiles in reverse order of the store's (bare, rec).
        self.assertIn('<Recording:Job Spare="1" CompatibleSources="rec bare">', reply)
        self.assertIn('<Recording:Track SpareTotal="0" SpareVideo="0" SpareAudio="0" '
                      'SpareMetadata="0">', reply)

        _, reply = self.post("<trc:GetTrackConfiguration><trc:RecordingToken>0</trc:RecordingToken>"
                             "<trc:TrackToken>META001</trc:TrackToken></trc:GetTrackConfiguration>")
        self.assertIn("<tt:TrackType>Metadata</tt:TrackType>", reply)
        status, reply = self.post(
            "<trc:SetTrackConfiguration><trc:RecordingToken>0</trc:RecordingToken>"
            "<trc:TrackToken>AUDIO001</trc:TrackToken><trc:TrackConfiguration>"
            "<tt:TrackType>Video</tt:TrackType><tt:Description>line in</tt:Description>"
            "</trc:TrackConfiguration></trc:SetTrackConfiguration>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        _, reply = self.post("<trc:GetRecordings/>")
        self.assertEqual(re.findall(r"<tt:TrackToken>(\w+)</tt:TrackToken><tt:Configuration>"
                                    r"<tt:TrackType>(\w+)</tt:TrackType>"
                                    r"<tt:Description(?:/>|>([^<]*)</tt:Description>)", reply),
                         [("VIDEO001", "Video", ""), ("AUDIO001", "Audio", "line in")])
        self.assertIn("<tt:MaximumRetentionTime>PT1D</tt:MaximumRetentionTime>", reply)

        status, reply = self.post(recording_configuration("PT1H"))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        _, reply = self.post("<trc:GetRecordingConfiguration><trc:RecordingToken>0"
                             "</trc:RecordingToken></trc:GetRecordingConfiguration>")
        self.assertIn("<tt:Name>Hall</tt:Name>", reply)
        self.assertIn("<tt:MaximumRetentionTime>PT1H</tt:MaximumRetentionTime>", reply)
        # A recorder that refuses the time: Action Failed, the texts stay.
        self.command("fail recording_control set_max_retention_time | 9")
        status, reply = self.post(recording_configuration("PT2H").replace("Hall", "Lobby"))
        self.assertEqual(fault(reply), ACTION_FAILED, reply)
        _, reply = self.post("<trc:GetRecordingConfiguration><trc:RecordingToken>0"
                             "</trc:RecordingToken></trc:GetRecordingConfiguration>")
        self.assertIn("<tt:Name>Lobby</tt:Name>", reply)
        self.assertIn("<tt:MaximumRetentionTime>PT1H</tt:MaximumRetentionTime>", reply)
        self.command("clear")

    def test_job_life_through_exact_envelopes(self):
        status, reply = self.post(
            "<trc:CreateRecordingJob>%s</trc:CreateRecordingJob>"
            % job(mode="Active", priority="<tt:Priority>-1</tt:Priority>",
                  source=source(type_attribute="") + source(token="second")))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<Recording:JobToken>0</Recording:JobToken>", reply)
        self.assertIn("<tt:Priority>-1</tt:Priority>", reply)
        self.assertEqual(re.findall(r"<tt:Destination>(\w+)</tt:Destination>", reply),
                         ["AUDIO001", "VIDEO001"])
        self.assertEqual(self.streams(), ["recording_control set_recording_streams 1 1 0"])
        status, reply = self.post(
            "<trc:CreateRecordingJob>%s</trc:CreateRecordingJob>" % job(mode="bad", source=""))
        self.assertEqual(fault(reply), MAX_JOBS, reply)

        self.command("answer recording_control get_current_recording_state | 1 0 0 0 0 0")
        _, reply = self.post("<trc:GetRecordingJobState><trc:JobToken>0</trc:JobToken>"
                             "</trc:GetRecordingJobState>")
        # Audio should be recording but is idle: the job is Idle.
        self.assertIn("<tt:State>Idle</tt:State>", reply)
        self.command("answer recording_control get_current_recording_state | 1 4 1 0 0 0")
        _, reply = self.post("<trc:GetRecordingJobState><trc:JobToken>0</trc:JobToken>"
                             "</trc:GetRecordingJobState>")
        self.assertIn("<tt:Error>No SD card was detected.</tt:Error>", reply)
        self.command("answer recording_control get_current_recording_state | 0 0 0 0 0 0")

        # A profile that cannot be recorded is stored by
        # SetRecordingJobConfiguration, and records nothing.
        status, reply = self.post(
            "<trc:SetRecordingJobConfiguration><trc:JobToken>0</trc:JobToken>%s"
            "</trc:SetRecordingJobConfiguration>"
            % job(source=source(token="second", tracks="<tt:Tracks><tt:SourceTag>any</tt:SourceTag>"
                                "<tt:Destination>VIDEO001</tt:Destination></tt:Tracks>")))
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn("<tt:Token>second</tt:Token>", reply)
        self.assertEqual(self.streams(), ["recording_control set_recording_streams 0 0 0"])

        status, reply = self.post(
            "<trc:SetRecordingJobMode><trc:JobToken>0</trc:JobToken><trc:Mode>Idle</trc:Mode>"
            "</trc:SetRecordingJobMode>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertEqual(self.streams(), ["recording_control set_recording_streams 0 0 0"])
        _, reply = self.post("<trc:GetRecordingOptions><trc:RecordingToken>0</trc:RecordingToken>"
                             "</trc:GetRecordingOptions>")
        self.assertIn('Spare="0"', reply)
        self.delete_job()
        _, reply = self.post("<trc:GetRecordingJobs/>")
        self.assertNotIn("JobItem", reply)

    def test_npm_onvif_reads_our_replies(self):
        outcome = onvif_client.steps([
            {"method": "getRecordingServiceCapabilities"},
            {"method": "getRecordings"},
            {"method": "getRecordingOptions", "args": [{"RecordingToken": "0"}]},
            {"method": "createRecordingJob", "args": [{
                "recordingToken": "0", "mode": "Active", "priority": 1,
                "source": {"sourceToken": {"type": PROFILE, "token": "rec"},
                           "autoCreateReceiver": "false",
                           "tracks": {"sourceTag": "v", "destination": "VIDEO001"}}}]},
            {"method": "getRecordingJobs"},
            {"method": "getRecordingJobState", "args": [{"JobToken": "0"}]},
            {"method": "getTrackConfiguration",
             "args": [{"recordingToken": "0", "trackToken": "VIDEO001"}]},
            {"method": "setRecordingJobMode", "args": [{"JobToken": "0", "Mode": "Idle"}]},
            {"method": "deleteRecordingJob", "args": [{"JobToken": "0"}]},
        ], port=self.port, username=self.admin_user[0], password=self.admin_user[1], timeout=60)
        self.assertTrue(outcome["ok"], outcome)
        steps = outcome["steps"]
        caps = steps[0]["result"]
        self.assertEqual(caps["$"]["MaxRecordingJobs"], 1, caps)
        self.assertEqual(caps["$"]["Encoding"], "G711 H264", caps)
        recordings = json.dumps(steps[1]["result"])
        self.assertIn("AUDIO001", recordings)
        self.assertEqual(steps[2]["result"]["job"]["$"],
                         {"Spare": 1, "CompatibleSources": "rec bare"})
        created = steps[3]["result"]
        self.assertEqual(created["jobToken"], 0, created)
        self.assertEqual(created["jobConfiguration"]["source"]["tracks"]["destination"], "VIDEO001")
        self.assertIn("VIDEO001", json.dumps(steps[4]["result"]))
        self.assertIn('"Idle"', json.dumps(steps[5]["result"]))
        self.assertEqual(steps[6]["result"]["trackType"], "Video", steps[6]["result"])
        self.assertEqual(self.streams(), ["recording_control set_recording_streams 1 0 0",
                                          "recording_control set_recording_streams 0 0 0",
                                          "recording_control set_recording_streams 0 0 0"])

    def replay(self, body, user=None):
        return self.post(body, user, service="replay_service")

    def test_replay_uris_and_the_refusals_of_the_replay_service(self):
        def no_tag(part):
            return ("SOAP-ENV:Sender", ["ter:Tag", part], "No Tag")
        cases = [
            ("rtsp unicast", replay_uri(), "rtsp://127.0.0.1/recording1"),
            ("rtsp multicast over udp", replay_uri("RTP-Multicast", "UDP"),
             "rtsp://127.0.0.1/recording1"),
            ("rtsp with a udp tunnel", replay_uri(tunnel="UDP"), "rtsp://127.0.0.1/recording1"),
            ("http", replay_uri(protocol="HTTP"), "http://127.0.0.1:86/recording1"),
            ("tcp", replay_uri(protocol="TCP"), INVALID_SETUP),
            ("rtsp over http", replay_uri(tunnel="HTTP"), INVALID_SETUP),
            ("tcp before the token", replay_uri(protocol="TCP", token="x"), INVALID_SETUP),
            ("token in another case", replay_uri(token="0 "), NO_RECORDING),
            ("no stream setup", replay_uri(stream=None), no_tag("StreamSetup")),
            ("no transport", replay_uri(protocol=None), no_tag("Transport")),
            ("no token", replay_uri(token=None), no_tag("RecordingToken")),
            ("no stream setup before the token", replay_uri(stream=None, token=None),
             no_tag("StreamSetup")),
            ("get configuration",
             "<trp:GetReplayConfiguration/>", NOT_IMPLEMENTED),
            ("set configuration",
             "<trp:SetReplayConfiguration><trp:Configuration><tt:SessionTimeout>PT60S"
             "</tt:SessionTimeout></trp:Configuration></trp:SetReplayConfiguration>",
             NOT_IMPLEMENTED),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                status, reply = self.replay(body)
                if isinstance(expected, str):
                    self.assertIn("200", status, reply)
                    self.assertEqual(re.findall(r"<Replay:Uri>([^<]*)</Replay:Uri>", reply),
                                     [expected], reply)
                else:
                    self.assertEqual(fault(reply), expected, reply)
        # Another RTSP port is written into the URI.
        control = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        control.SetSetting("[RTSP]Port", "8554")
        try:
            self.assertIn("<Replay:Uri>rtsp://127.0.0.1:8554/recording1</Replay:Uri>",
                          self.replay(replay_uri())[1])
        finally:
            control.SetSetting("[RTSP]Port", "554")

        # The URI needs the read permission; the capabilities none.
        self.assertEqual(fault(self.replay(replay_uri(), user=VIEWER)[1]), None)
        status, reply = self.replay(replay_uri(), user=NOBODY)
        self.assertIn("401", status, reply)
        status, reply = self.replay("<trp:GetServiceCapabilities/>", user=NOBODY)
        self.assertIn("200", status, reply)
        caps = re.search(r"<Replay:Capabilities ([^>]*)>", reply)
        self.assertIsNotNone(caps, reply)
        self.assertEqual(sorted(re.findall(r'(\w+)="([^"]*)"', caps.group(1))),
                         [("RTP_RTSP_TCP", "true"), ("ReversePlayback", "false"),
                          ("SessionTimeoutRange", "120 900")])

    def test_npm_onvif_reads_the_replay_uri(self):
        outcome = onvif_client.steps([
            {"method": "getReplayUri", "args": [{"recordingToken": "0"}]},
        ], port=self.port, username=self.admin_user[0], password=self.admin_user[1], timeout=60)
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(outcome["steps"][0]["result"], "rtsp://127.0.0.1/recording1", outcome)


def fourcc(code):
    return (ord(code[0]) | ord(code[1]) << 8 | ord(code[2]) << 16 | ord(code[3]) << 24)


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
