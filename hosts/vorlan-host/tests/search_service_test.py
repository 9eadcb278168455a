"""The ONVIF search service of the web service's host program behind lighttpd
with the login step, over the camera's real recording catalogue
(recording-fixture-catalogue: a clip made by ffmpeg recorded at
2015-06-01T10:00:00Z and again 602 s later) and the real recsearchd, with the
settings server, the authentication service, the IPC broker and the fake
pipeline's recorder (recording-fake-pipeline --no-catalogue). Requests are
exact envelopes sent by curl and python3; the npm onvif client reads the
summary and the replay URI.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import os
import re
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import recording_service_test as recording  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TSE = "http://www.onvif.org/ver10/search/wsdl"
TT = "{http://www.onvif.org/ver10/schema}"
fault = recording.fault
NOBODY = recording.NOBODY
VIEWER = recording.VIEWER

NO_TAG = ("SOAP-ENV:Sender", ["ter:Tag", "ter:request"], "No Tag")
BAD_RECORDING = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:InvalidToken"],
                 "The RecordingToken is not valid")
BAD_SEARCH = ("SOAP-ENV:Sender", ["ter:InvalidArgVal", "ter:InvalidToken"],
              "The search is not valid")
INVALID_ARGS = ("SOAP-ENV:Sender", ["ter:InvalidArgs"], "Invalid Args")
INVALID_ARG_VAL = ("SOAP-ENV:Sender", ["ter:InvalidArgVal"], "Argument Value Invalid")
NOT_IMPLEMENTED = recording.NOT_IMPLEMENTED

BASE = "2015-06-01T10:%s"


def at(clock):
    """The fixture's time "MM:SS.ffffff" written as the camera writes it."""
    return BASE % clock + "Z"


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:tse="%s" xmlns:tt="http://www.onvif.org/ver10/schema">'
            "<s:Body>%s</s:Body></s:Envelope>" % (base.ENV12, TSE, body))


def find_events(start="2015-06-01T10:00:01Z", end="2015-06-01T10:11:40Z", keep="PT60S",
                filter_body="", start_state="true", scope="<tse:Scope/>"):
    parts = ["<tse:StartPoint>%s</tse:StartPoint>" % start if start is not None else "",
             "<tse:EndPoint>%s</tse:EndPoint>" % end if end is not None else "",
             scope or "",
             "<tse:SearchFilter>%s</tse:SearchFilter>" % filter_body
             if filter_body is not None else "",
             "<tse:IncludeStartState>%s</tse:IncludeStartState>" % start_state,
             "<tse:KeepAliveTime>%s</tse:KeepAliveTime>" % keep if keep is not None else ""]
    return "<tse:FindEvents>%s</tse:FindEvents>" % "".join(parts)


def results(operation, token, extra=""):
    return "<tse:%s><tse:SearchToken>%s</tse:SearchToken>%s</tse:%s>" % (
        operation, token, extra, operation)


def event_list(reply):
    """(state, [(track token, time, start state, topic, value)]) of a ResultList."""
    body = ET.fromstring(reply)
    lists = [e for e in body.iter() if e.tag.endswith("}ResultList")]
    assert len(lists) == 1, reply
    state = lists[0].find(TT + "SearchState").text
    found = []
    for result in lists[0].findall(TT + "Result"):
        topic = [e.text.strip() for e in result.iter() if e.tag.endswith("}Topic")]
        value = [e.get("Value") for e in result.iter() if e.tag.endswith("}SimpleItem")]
        found.append((result.find(TT + "TrackToken").text or "", result.find(TT + "Time").text,
                      result.find(TT + "StartStateEvent").text, topic[0], value[-1]))
    return state, sorted(found, key=lambda r: (r[1], r))


class SearchServiceTest(recording.RecordingCamera, unittest.TestCase):
    # Further arguments of the fixture catalogue ("hour" for the benchmark).
    FIXTURE = []

    @classmethod
    def start_recording_peers(cls, d):
        """The real catalogue of the recorded clip, the fake pipeline's
        recorder without its catalogue, and recsearchd."""
        cls.catalogue = cls.camera.start(
            [os.path.join(base.HOSTS, "recording-fixture-catalogue"), os.path.join(d, "sd"),
             os.path.join(d, "clip"), *cls.FIXTURE],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.catalogue.stdout.readline().strip() == "ready", "no fixture catalogue"
        cls.pipeline = cls.camera.start(
            [os.path.join(base.HOSTS, "recording-fake-pipeline"), "--no-catalogue"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.pipeline.stdout.readline().strip() == "ready", "no fake pipeline"
        notify = os.path.join(d, "recsearchd-notify")
        cls.camera.start([os.path.join(base.HOSTS, "..", "services", "recsearchd")], notify,
                         stdout=subprocess.DEVNULL)
        assert harness.wait_ready(notify), "no recsearchd"

    def post(self, body, user=None):
        """Status line and body through lighttpd; as `user` with Digest."""
        user = user or self.admin_user
        login = [] if user == NOBODY else ["--digest", "-u", "%s:%s" % user]
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "70", *login,
                              "http://127.0.0.1:%d/onvif/recording_search_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=90).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def token(self, body):
        status, reply = self.post(body)
        found = re.findall(r"<Search:SearchToken>(\d+)</Search:SearchToken>", reply)
        self.assertEqual(len(found), 1, reply)
        return found[0]

    def test_summary_information_and_media_attributes_of_the_recording(self):
        status, reply = self.post("<tse:GetRecordingSummary/>")
        self.assertIn("200", status, reply)
        self.assertIn("<tt:DataFrom>%s</tt:DataFrom><tt:DataUntil>%s</tt:DataUntil>"
                      "<tt:NumberRecordings>1</tt:NumberRecordings>"
                      % (at("00:00.000000"), at("10:03.960000")), reply)

        information = ("<tse:GetRecordingInformation><tse:RecordingToken>%s</tse:RecordingToken>"
                       "</tse:GetRecordingInformation>")
        status, reply = self.post(information % "0")
        tracks = re.findall(r"<tt:TrackToken>([^<]+)</tt:TrackToken>", reply)
        self.assertEqual(tracks, ["AUDIO001", "VIDEO001"], reply)
        self.assertIn("<tt:EarliestRecording>%s</tt:EarliestRecording>" % at("00:00.000000"),
                      reply)

        media = ("<tse:GetMediaAttributes>%s<tse:Time>%s</tse:Time></tse:GetMediaAttributes>")
        one = "<tse:RecordingTokens>0</tse:RecordingTokens>"
        cases = [
            ("other recording", information % "1", BAD_RECORDING),
            ("token with a blank", information % "0 ", BAD_RECORDING),
            ("no recording token", "<tse:GetRecordingInformation/>", NO_TAG),
            ("two tokens", media % (one + one, "2015-06-01T10:00:01Z"), BAD_RECORDING),
            ("no token", media % ("", "2015-06-01T10:00:01Z"), NO_TAG),
            ("other token", media % ("<tse:RecordingTokens>x</tse:RecordingTokens>",
                                     "2015-06-01T10:00:01Z"), BAD_RECORDING),
            ("malformed time", media % (one, "yesterday"),
             ("SOAP-ENV:Receiver", [], "Unknown exception")),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(fault(self.post(body)[1]), expected)

        status, reply = self.post(media % (one, "2015-06-01T10:00:01Z"))
        self.assertIn("200", status, reply)
        root = ET.fromstring(reply)
        attributes = [e for e in root.iter() if e.tag.endswith("}MediaAttributes")]
        self.assertEqual(len(attributes), 1, reply)
        tracks = attributes[0].findall(TT + "TrackAttributes")
        self.assertEqual([t.find(TT + "TrackInformation/" + TT + "TrackToken").text
                          for t in tracks], ["AUDIO001", "VIDEO001"])
        audio = tracks[0].find(TT + "AudioAttributes")
        self.assertEqual((audio.find(TT + "Bitrate").text, audio.find(TT + "Encoding").text,
                          audio.find(TT + "Samplerate").text), ("64000", "G711", "8000"))
        video = tracks[1].find(TT + "VideoAttributes")
        self.assertEqual((video.find(TT + "Width").text, video.find(TT + "Height").text,
                          video.find(TT + "Encoding").text, video.find(TT + "Framerate").text),
                         ("320", "240", "H264", "25"))
        self.assertEqual(attributes[0].find(TT + "From").text, at("00:00.000000"))
        self.assertEqual(attributes[0].find(TT + "Until").text, at("10:03.960000"))

    def test_event_search_returns_the_recorded_history(self):
        token = self.token(find_events())
        state, found = None, []
        deadline = time.monotonic() + 30
        while state != "Completed" and time.monotonic() < deadline:
            status, reply = self.post(results("GetEventSearchResults", token,
                                              "<tse:MinResults>20</tse:MinResults>"
                                              "<tse:WaitTime>PT5S</tse:WaitTime>"))
            self.assertIn("200", status, reply)
            state, batch = event_list(reply)
            found += batch
        self.assertEqual(state, "Completed")
        recording_topic = "tns1:RecordingHistory/Recording/State"
        track_topic = "tns1:RecordingHistory/Track/State"
        expected = []
        for clock, start, value in (("00:01.000000", "true", "true"),
                                    ("00:02.000000", "false", "false"),
                                    ("10:02.000000", "false", "true")):
            expected += [("", at(clock), start, recording_topic, value),
                         ("AUDIO001", at(clock), start, track_topic, value),
                         ("VIDEO001", at(clock), start, track_topic, value)]
        self.assertEqual(sorted(found, key=lambda r: (r[1], r)), expected)

        # A job whose completion has been reported goes at the main loop's
        # next clean-up. One complete but not reported stays until EndSearch,
        # which answers the epoch; then its token is no longer valid.
        token = self.token(find_events())
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            state = re.findall(r"<Search:State>(\w+)</Search:State>",
                               self.post(results("GetSearchState", token))[1])
            self.assertIn(state, (["Searching"], ["Completed"]))
            if state == ["Completed"]:
                break
            time.sleep(0.1)
        status, reply = self.post(results("EndSearch", token))
        self.assertIn("<Search:Endpoint>1970-01-01T00:00:00.000000Z</Search:Endpoint>", reply)
        for operation in ("GetSearchState", "GetEventSearchResults", "EndSearch"):
            with self.subTest(operation):
                self.assertEqual(fault(self.post(results(operation, token))[1]), BAD_SEARCH)

    def test_search_tokens_kinds_and_refusals(self):
        recordings = self.token("<tse:FindRecordings><tse:Scope/><tse:KeepAliveTime>PT60S"
                                "</tse:KeepAliveTime></tse:FindRecordings>")
        status, reply = self.post(results("GetRecordingSearchResults", recordings))
        self.assertIn("<tt:SearchState>Completed</tt:SearchState>", reply)
        self.assertEqual(re.findall(r"<tt:RecordingToken>([^<]*)<", reply), ["0"], reply)
        # Another recording only: a no-op job, answered Completed with nothing.
        noop = self.token("<tse:FindRecordings><tse:Scope><tt:IncludedRecordings>7"
                          "</tt:IncludedRecordings></tse:Scope><tse:KeepAliveTime>PT60S"
                          "</tse:KeepAliveTime></tse:FindRecordings>")
        status, reply = self.post(results("GetEventSearchResults", noop))
        self.assertIn("<tt:SearchState>Completed</tt:SearchState></Search:ResultList>", reply)
        events = self.token(find_events())
        metadata = self.token("<tse:FindMetadata><tse:StartPoint>2015-06-01T10:00:00Z"
                              "</tse:StartPoint><tse:Scope/><tse:MetadataFilter>"
                              "<tt:MetadataStreamFilter>//x</tt:MetadataStreamFilter>"
                              "</tse:MetadataFilter><tse:KeepAliveTime>PT60S</tse:KeepAliveTime>"
                              "</tse:FindMetadata>")
        # A plus sign before the digits reads as the same job.
        self.assertIn("<Search:State>", self.post(results("GetSearchState", "+" + events))[1])
        cases = [
            ("empty token", results("GetSearchState", ""), BAD_SEARCH),
            ("letter", results("GetSearchState", "1a"), BAD_SEARCH),
            ("leading blank", results("GetSearchState", " " + events), BAD_SEARCH),
            ("trailing blank", results("GetSearchState", events + " "), BAD_SEARCH),
            ("minus one", results("GetSearchState", "-1"), BAD_SEARCH),
            ("no token", "<tse:GetSearchState/>", NO_TAG),
            ("event job for recordings", results("GetRecordingSearchResults", events),
             BAD_SEARCH),
            ("metadata job for events", results("GetEventSearchResults", metadata), BAD_SEARCH),
            ("bad wait", results("GetEventSearchResults", events,
                                 "<tse:WaitTime>soon</tse:WaitTime>"), INVALID_ARGS),
            ("bad start of events", find_events(start="noon"), INVALID_ARG_VAL),
            ("bad keep-alive of events", find_events(keep="soon"), INVALID_ARG_VAL),
            ("bad filter", find_events(filter_body='<wsnt:TopicExpression xmlns:wsnt='
                                       '"http://docs.oasis-open.org/wsn/b-2" Dialect="urn:x">'
                                       "a</wsnt:TopicExpression>"), INVALID_ARG_VAL),
            ("no filter element", find_events(filter_body=None), NO_TAG),
            ("no scope", find_events(scope=None), NO_TAG),
            ("bad start of metadata",
             "<tse:FindMetadata><tse:StartPoint>noon</tse:StartPoint><tse:Scope/>"
             "<tse:MetadataFilter><tt:MetadataStreamFilter>//x</tt:MetadataStreamFilter>"
             "</tse:MetadataFilter><tse:KeepAliveTime>PT60S</tse:KeepAliveTime>"
             "</tse:FindMetadata>", INVALID_ARGS),
            ("bad keep-alive of recordings",
             "<tse:FindRecordings><tse:Scope/><tse:KeepAliveTime>x</tse:KeepAliveTime>"
             "</tse:FindRecordings>", INVALID_ARGS),
            ("ptz position", "<tse:FindPTZPosition/>", NOT_IMPLEMENTED),
            ("ptz position results", results("GetPTZPositionSearchResults", "1"),
             NOT_IMPLEMENTED),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(fault(self.post(body)[1]), expected)
        # The refused result request left the job as it was.
        status, reply = self.post(results("GetSearchState", events))
        self.assertIn("<Search:State>", reply)
        for token in (recordings, noop, events, metadata):
            self.post(results("EndSearch", token))

    def test_permissions(self):
        status, reply = self.post("<tse:GetServiceCapabilities/>", user=NOBODY)
        self.assertIn("200", status, reply)
        self.assertRegex(reply, r'<Search:Capabilities MetadataSearch="false" '
                                r'GeneralStartEvents="true"')
        for body in ("<tse:GetRecordingSummary/>", find_events(), "<tse:GetSearchState/>"):
            with self.subTest(body[:30]):
                self.assertIn("401", self.post(body, user=NOBODY)[0])
        # A viewer reads.
        status, reply = self.post("<tse:GetRecordingSummary/>", user=VIEWER)
        self.assertIn("<tt:NumberRecordings>1</tt:NumberRecordings>", reply)

    def test_npm_onvif_reads_the_summary_and_the_replay_uri(self):
        outcome = onvif_client.steps([
            {"method": "getRecordingSummary"},
            {"method": "getReplayUri", "args": [{"recordingToken": "0"}]},
        ], port=self.port, username=self.admin_user[0], password=self.admin_user[1], timeout=60)
        self.assertTrue(outcome["ok"], outcome)
        # The client reads the times as dates (milliseconds).
        summary = outcome["steps"][0]["result"]
        self.assertEqual((summary["dataFrom"], summary["dataUntil"], summary["numberRecordings"]),
                         (at("00:00.000"), at("10:03.960"), 1), summary)
        self.assertEqual(outcome["steps"][1]["result"], "rtsp://127.0.0.1/recording1")


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
