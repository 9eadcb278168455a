"""The VideoAnalytics service through its host: curl and the python3 client
on /tmp/sockets/sorvik-server, with the settings server, the build's plug-in
repository, a profile store of the test's own and the tests' fake session
library (told its answers through the file SCENA_FAKE_SESSION_CONTROL).

Run inside scripts/isolate:
  scena_api_host_test.py HOSTS_DIR ANALYTICS_INI SESSIONS_DIR LIBSCENA_API [ASAN_HOST]
ASAN_HOST, when given and built, is the host built with AddressSanitizer; the
stop during a request is also run with it."""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, os.path.join(TOP, "analytics", "api", "tools"))
import harness  # noqa: E402
import videoanalytics_client as va  # noqa: E402

HOSTS = ANALYTICS_INI = SESSIONS = LIBRARY = ASAN_HOST = None
SOCKET = "/tmp/sockets/sorvik-server"
NS = "urn:schemas-vantrel-com:service:VideoAnalytics:2"
ENV11 = "http://schemas.xmlsoap.org/soap/envelope/"
ENV12 = "http://www.w3.org/2003/05/soap-envelope"
SCENE_ANALYZER = "com.vantrel.engine.sceneanalyzer"

DECLARATIONS11 = ('xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
                  'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" '
                  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                  'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
                  'xmlns:VideoAnalytics="%s"' % NS)


def envelope(body, env=ENV11):
    return ('<s:Envelope xmlns:s="%s" xmlns:v="%s"><s:Body>%s</s:Body></s:Envelope>'
            % (env, NS, body))


LIST_REQUEST = envelope("<v:GetProfileList/>").encode()


def reply11(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope %s><SOAP-ENV:Body>%s'
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n" % (DECLARATIONS11, body))


def curl(body, path="/any/where", content_type="text/xml"):
    """(curl's exit status, status line, header lines, body) of one POST
    without SOAPAction."""
    done = subprocess.run(["curl", "-sS", "-i", "--max-time", "30", "--unix-socket", SOCKET,
                           "http://camera" + path, "-H", "Content-Type: " + content_type,
                           "-H", "SOAPAction:", "--data-binary", body],
                          capture_output=True, timeout=60)
    head, _, rest = done.stdout.decode().partition("\r\n\r\n")
    lines = head.split("\r\n")
    return done.returncode, lines[0], lines[1:], rest, done.stderr.decode()


def body_element(text):
    root = ET.fromstring(text)
    return root.find("{%s}Body" % root.tag[1:].split("}")[0])[0]


def listen_backlog():
    """The Send-Q column of the service's listening socket: its backlog."""
    out = subprocess.run(["ss", "-xlH"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if SOCKET in line:
            return int(line.split()[3])
    return None


class Service:
    """The settings server, a profile store and the host."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="scena-api-host-")
        self.procs = []
        defaults = os.path.join(self.dir, "defaults")
        os.makedirs(defaults)
        with open(os.path.join(self.dir, "settings.ini"), "w") as f:
            f.write("[TavikSettingsServer]\nDataDir = %s/data\nStartupScriptsDir = %s/startup\n"
                    "[TavikSettingsServer/BaseDirs]\n0 = %s\n" % (self.dir, self.dir, defaults))
        notify = os.path.join(self.dir, "settings-notify")
        self.procs.append(subprocess.Popen(
            [os.path.join(HOSTS, "tavik-settings-server"), "--foreground",
             os.path.join(self.dir, "settings.ini")],
            env=dict(os.environ, NOTIFY_SOCKET=notify), stdout=subprocess.DEVNULL))
        assert harness.wait_ready(notify), "settings server not ready"
        self.control = os.path.join(self.dir, "control")
        self.write_control("")

    def settings(self, backlog="16", repository=None, values=None, hidden=None):
        """A settings file on a new, empty profile store; `repository` a plug-in
        repository instead of the build's, `values` texts of other elements
        (by tag), `hidden` the ids of the rules that are not user-configurable."""
        store = tempfile.mkdtemp(prefix="store-", dir=self.dir)
        with open(ANALYTICS_INI) as f:
            text = f.read()
        start, end = text.index("<profilesDir>"), text.index("</profilesXML>")
        text = (text[:start] + "<profilesDir>%s/</profilesDir>\n  <profilesXML>%s/profiles.xml"
                % (store, store) + text[end:])
        start, end = text.index("<defaultProfile>"), text.index("</defaultProfile>")
        text = (text[:start] + "<defaultProfile>%s/analytics/conf/DefaultProfile.xml" % TOP
                + text[end:])
        start, end = text.index("<backlog>"), text.index("</backlog>") + len("</backlog>")
        text = text[:start] + ("<backlog>%s</backlog>" % backlog if backlog is not None else "") \
            + text[end:]
        if repository is not None:
            values = dict(values or {}, pluginRepository=repository + "/")
        for tag, value in (values or {}).items():
            text, found = re.subn("<%s>[^<]*</%s>" % (tag, tag),
                                  "<%s>%s</%s>" % (tag, value, tag), text)
            assert found == 1, tag
        if hidden is not None:
            start = text.index("<nonUserConfigurableRules>")
            end = text.index("</nonUserConfigurableRules>")
            text = (text[:start] + "<nonUserConfigurableRules>"
                    + "".join("<id>%s</id>" % i for i in hidden) + text[end:])
        with open(os.path.join(store, "profiles.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?><profiles/>')
        path = os.path.join(store, "analytics.ini")
        with open(path, "w") as f:
            f.write(text)
        return path

    def motion_detection(self, enabled):
        """Switches the camera's motion detection in the settings server, as
        its configuration service does; done when the server answers with it."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(30)
        s.connect("/tmp/sockets/tavik-settings-server")
        s.sendall(b"merge\n[Video/MotionDetection]\nEnabled=%s\n.\n"
                  b"get delimited\nVideo/MotionDetection\n.\nquit\n"
                  % (b"true" if enabled else b"false"))
        data = b""
        while not data.endswith(b"\n.\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        assert (b"Enabled=" + (b"true" if enabled else b"false")) in data.replace(b" ", b""), data

    def write_control(self, text):
        with open(self.control + ".new", "w") as f:
            f.write(text)
        os.replace(self.control + ".new", self.control)

    def session_log(self):
        try:
            with open(self.control + ".log") as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def start_host(self, settings, program=None):
        """The host up to its notification: (process, "READY=1" or "ERRNO=..")."""
        notify = os.path.join(self.dir, "host-notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(notify)
        if getattr(self, "log", None):
            self.log.close()
        self.log = open(os.path.join(self.dir, "host.log"), "w+")
        env = dict(os.environ, NOTIFY_SOCKET=notify, ANALYTICS_INI=settings,
                   LD_LIBRARY_PATH=SESSIONS, SCENA_FAKE_SESSION_CONTROL=self.control)
        host = subprocess.Popen([program or os.path.join(HOSTS, "scena-api-host")], env=env,
                                stdout=self.log, stderr=subprocess.STDOUT)
        self.procs.append(host)
        listener.settimeout(60)
        try:
            state = listener.recv(4096).decode()
        finally:
            listener.close()
            os.unlink(notify)
        return host, state

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def stop(self, proc, limit=20):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            return proc.wait(timeout=limit)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if proc in self.procs:
                self.procs.remove(proc)

    def close(self):
        for proc in reversed(list(self.procs)):
            self.stop(proc)
        if getattr(self, "log", None):
            self.log.close()


class RunningHostTest(unittest.TestCase):
    """One host for the operations; each test leaves the store as it found it."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        cls.host, state = cls.service.start_host(cls.service.settings())
        assert state == "READY=1", state
        cls.client = va.Client(SOCKET)

    @classmethod
    def tearDownClass(cls):
        status = cls.service.stop(cls.host)
        cls.service.close()
        assert status == 0, status

    def setUp(self):
        self.service.write_control("")
        for p in self.client.get_profile_list():
            self.client.stop_profile(-1)
            self.client.delete_profile(p["id"])

    def fault(self, call):
        with self.assertRaises(va.Fault) as caught:
            call()
        return caught.exception.code, caught.exception.text

    def test_exact_envelopes(self):
        rc, status, headers, body, _ = curl(envelope("<v:GetProfileList/>"))
        self.assertEqual((rc, status), (0, "HTTP/1.1 200 OK"))
        self.assertIn("Content-Type: text/xml; charset=utf-8", headers)
        self.assertIn("Connection: close", headers)
        self.assertEqual(body, reply11("<VideoAnalytics:GetProfileListResponse>"
                                       "</VideoAnalytics:GetProfileListResponse>"))
        rc, status, headers, body, _ = curl(
            envelope("<v:CreateProfile><name>a &amp; b</name></v:CreateProfile>"),
            path="/control/VideoAnalytics-2")
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(body, reply11("<VideoAnalytics:CreateProfileResponse><profileId>0"
                                       "</profileId></VideoAnalytics:CreateProfileResponse>"))
        rc, status, headers, body, _ = curl(
            envelope("<v:CreateProfile><name>a &amp; b</name></v:CreateProfile>"))
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        self.assertEqual(body, reply11(
            "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>Profile name "
            "is already used</faultstring></SOAP-ENV:Fault>"))
        # SOAP 1.2: the reply's version, content type and 400 for a sender fault.
        rc, status, headers, body, _ = curl(
            envelope("<v:CreateProfile><name>a &amp; b</name></v:CreateProfile>", ENV12),
            content_type="application/soap+xml")
        self.assertEqual(status, "HTTP/1.1 400 Bad Request")
        self.assertIn("Content-Type: application/soap+xml; charset=utf-8", headers)
        self.assertTrue(body.startswith('<?xml version="1.0" encoding="UTF-8"?>\n'))
        fault = body_element(body)
        self.assertEqual(fault.tag, "{%s}Fault" % ENV12)
        self.assertEqual(fault.find("{%s}Code/{%s}Value" % (ENV12, ENV12)).text,
                         "SOAP-ENV:Sender")
        self.assertEqual(fault.find("{%s}Reason/{%s}Text" % (ENV12, ENV12)).text,
                         "Profile name is already used")
        rc, status, headers, body, _ = curl(envelope("<v:GetProfileList/>", ENV12))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        listed = body_element(body)
        self.assertEqual(listed.tag, "{%s}GetProfileListResponse" % NS)
        self.assertEqual([(p.tag, p.attrib, p.text) for p in listed.find("profileList")],
                         [("profile", {"id": "0"}, "a & b")])

    def test_operations_and_faults(self):
        cases = [
            # (request body, status, response or fault code, fault text)
            ("<v:CreateProfile><name>Front</name></v:CreateProfile>", "200 OK",
             "CreateProfileResponse", "profileId=0"),
            ("<v:CreateProfile><name></name></v:CreateProfile>", "500 Internal Server Error",
             "SOAP-ENV:Client", "Invalid profile name"),
            ("<v:GetActiveProfile/>", "200 OK", "GetActiveProfileResponse", "profileId=-1"),
            ("<v:AlgorithmControl><command>3</command></v:AlgorithmControl>",
             "500 Internal Server Error", "SOAP-ENV:Client", "No active profile"),
            ("<v:ExecuteProfile><id>7</id></v:ExecuteProfile>", "500 Internal Server Error",
             "SOAP-ENV:Client", "Invalid profile id"),
            ("<v:ExecuteProfile><id>0</id></v:ExecuteProfile>", "200 OK",
             "ExecuteProfileResponse", ""),
            ("<v:GetActiveProfile/>", "200 OK", "GetActiveProfileResponse", "profileId=0"),
            ("<v:AlgorithmControl><command>3</command></v:AlgorithmControl>", "200 OK",
             "AlgorithmControlResponse", ""),
            ("<v:StopProfile><profileId>0</profileId></v:StopProfile>", "200 OK",
             "StopProfileResponse", ""),
            ("<v:GetProfileScene><profileId>9</profileId></v:GetProfileScene>",
             "500 Internal Server Error", "SOAP-ENV:Client", "Invalid profile id"),
            ("<v:SetProfileScene><profileId>9</profileId><scene>&lt;x/&gt;</scene>"
             "</v:SetProfileScene>", "500 Internal Server Error", "SOAP-ENV:Client",
             "Invalid profile id"),
            ("<v:DeleteProfile><profileId>9</profileId></v:DeleteProfile>",
             "500 Internal Server Error", "SOAP-ENV:Client", "Invalid profile id"),
            ("<v:DeleteProfile><profileId>0</profileId></v:DeleteProfile>", "200 OK",
             "DeleteProfileResponse", ""),
            ("<v:NoSuchOperation/>", "500 Internal Server Error", "SOAP-ENV:Client",
             "Method 'v:NoSuchOperation' not implemented: method name or namespace not "
             "recognized"),
        ]
        for request, status, first, second in cases:
            with self.subTest(request=request):
                rc, line, _, body, _ = curl(envelope(request))
                self.assertEqual(line, "HTTP/1.1 " + status)
                element = body_element(body)
                if element.tag == "{%s}Fault" % ENV11:
                    self.assertEqual((element.find("faultcode").text,
                                      element.find("faultstring").text), (first, second))
                else:
                    self.assertEqual(element.tag, "{%s}%s" % (NS, first))
                    self.assertEqual(" ".join("%s=%s" % (c.tag, c.text) for c in element),
                                     second)
        self.assertEqual(self.service.session_log()[-3:], ["Control", "3", "Stop"])

    def test_default_and_profile_scene(self):
        rc, status, _, body, _ = curl(envelope("<v:GetDefaultScene/>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        scene = body_element(body).find("scene").text
        # The plug-in's document as it is, without its declaration.
        repository = ET.parse(ANALYTICS_INI).getroot().find("pluginRepository").text
        with open(os.path.join(repository, "sceneanalyzer", "VantrelDefaultConfig.xml")) as f:
            shipped = f.read()
        self.assertTrue(shipped.startswith("<?xml"))
        self.assertEqual(scene, shipped[shipped.index("?>") + 2:])
        default = ET.fromstring(scene)
        self.assertEqual(default.tag, "analyticProfile")
        self.assertEqual(default.get("name", ""), "")
        # A profile's scene carries its name.
        profile = self.client.create_profile("Court")
        text = self.client.get_profile_scene(profile)
        self.assertNotIn("<?xml", text)
        stored = ET.fromstring(text)
        self.assertEqual((stored.tag, stored.get("name")), ("analyticProfile", "Court"))

    def test_refused_control_gets_no_reply(self):
        profile = self.client.create_profile("Front")
        self.client.execute_profile(profile)
        self.service.write_control("control -1\n")
        rc, _, _, _, err = curl(envelope("<v:AlgorithmControl><command>5</command>"
                                         "</v:AlgorithmControl>"))
        self.assertEqual(rc, 52, err)
        self.assertIn("Empty reply from server", err)
        with self.assertRaises(va.NoReply):
            self.client.algorithm_control(5)

    def test_client(self):
        c = self.client
        self.assertEqual(c.get_profile_list(), [])
        front = c.create_profile("Front")
        back = c.create_profile("Caf\u00e9 & <back>")
        self.assertEqual(c.get_profile_list(), [
            {"id": front, "name": "Front", "active": False, "preset": None},
            {"id": back, "name": "Caf\u00e9 & <back>", "active": False, "preset": None}])
        self.assertEqual(self.fault(lambda: c.create_profile("Front")),
                         ("Client", "Profile name is already used"))

        # The scene round trip renames the profile to the scene's name ...
        scene = ET.fromstring(c.get_profile_scene(front))
        scene.set("name", "Yard")
        c.set_profile_scene(front, ET.tostring(scene, encoding="unicode"))
        again = ET.fromstring(c.get_profile_scene(front))
        self.assertEqual(again.get("name"), "Yard")
        self.assertEqual(ET.tostring(again), ET.tostring(scene))
        # ... keeps its name for a scene without one ...
        c.set_profile_scene(front, c.get_default_scene())
        self.assertEqual(c.get_profile_list()[0]["name"], "Yard")
        # ... and refuses another profile's name, storing nothing.
        taken = ET.fromstring(c.get_profile_scene(front))
        taken.set("name", "Caf\u00e9 & <back>")
        self.assertEqual(
            self.fault(lambda: c.set_profile_scene(front, ET.tostring(taken, encoding="unicode"))),
            ("Client", "Profile name is already used"))
        self.assertEqual([p["name"] for p in c.get_profile_list()],
                         ["Yard", "Caf\u00e9 & <back>"])

        c.execute_profile(back)
        self.assertEqual(c.get_active_profile(), back)
        self.assertEqual([p["active"] for p in c.get_profile_list()], [False, True])
        c.algorithm_control(2)
        c.stop_profile(back)
        self.assertEqual(c.get_active_profile(), -1)
        self.assertEqual(self.fault(lambda: c.algorithm_control(2)), ("Client", "No active profile"))
        c.delete_profile(front)
        self.assertEqual([p["id"] for p in c.get_profile_list()], [back])
        # SOAP 1.2 faults carry the 1.2 codes.
        fault = va.Client(SOCKET, soap12=True)
        with self.assertRaises(va.Fault) as caught:
            fault.delete_profile(front)
        self.assertEqual((caught.exception.code, caught.exception.status), ("Sender", 400))

    def test_client_program(self):
        tool = os.path.join(TOP, "analytics", "api", "tools", "videoanalytics_client.py")
        run = lambda *args: subprocess.run(["/usr/bin/python3", tool, *args], capture_output=True,
                                           text=True, timeout=60)
        self.assertEqual(run("CreateProfile", "name=Gate").stdout, "profileId=0\n")
        self.assertEqual(run("GetProfileList").stdout, "0\tGate\n")
        done = run("--soap12", "ExecuteProfile", "id=4")
        self.assertEqual((done.returncode, done.stdout), (1, "fault Sender: Invalid profile id\n"))

    def test_half_request_holds_the_server(self):
        """The second client is answered only once the first ends."""
        request = envelope("<v:GetProfileList/>").encode()
        head = ("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n"
                "\r\n" % len(request)).encode()
        first = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        first.connect(SOCKET)
        first.sendall(head + request[:20])
        second = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        second.connect(SOCKET)
        second.sendall(head + request)
        # Nothing for the second while the first is served.
        self.assertEqual(select.select([second], [], [], 0.3)[0], [])
        first.close()
        second.settimeout(30)
        self.assertTrue(second.recv(4096).startswith(b"HTTP/1.1 200 OK"))
        second.close()

    def test_silent_client_is_dropped_after_10_s(self):
        request = envelope("<v:GetProfileList/>").encode()
        head = ("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                % len(request)).encode()
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent.connect(SOCKET)
        silent.sendall(head)
        began = time.monotonic()
        rc, status, _, _, _ = curl(envelope("<v:GetProfileList/>"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertGreater(time.monotonic() - began, 9)
        silent.settimeout(30)
        silent.recv(4096)  # closed by the server (without an answer or with a fault)
        silent.close()


# The eight behaviours clients configure: (maker id, plug-in id, repository
# folder, whether an engine configuration comes with it).
BEHAVIOURS = [
    ("urn:vantrel-com:AlgorithmId:CameraSabotage:1", "com.vantrel.rule.camerasabotage",
     "camerasabotage", None),
    ("urn:vantrel-com:AlgorithmId:LoiteringDetection:1", "com.vantrel.rule.loiteringdetection",
     "loiteringdetection", None),
    ("urn:vantrel-com:AlgorithmId:AdaptiveMotion:1", "com.vantrel.rule.adaptivemotion",
     "adaptivemotion", None),
    ("urn:vantrel-com:AlgorithmId:ObjectCounting:1", "com.vantrel.rule.objectcounting",
     "objectcounting", None),
    ("urn:vantrel-com:AlgorithmId:DirectionalMotion:1", "com.vantrel.rule.directionalmotion",
     "directionalmotionrule", "com.vantrel.engine.directionalmotion"),
    ("urn:vantrel-com:AlgorithmId:ObjectRemoval:1", "com.vantrel.rule.objectremoval",
     "objectremovalrule", "com.vantrel.engine.objectremoval"),
    ("urn:vantrel-com:AlgorithmId:AbandonedObject:1", "com.vantrel.rule.abandonedobject",
     "abandonedobjectrule", "com.vantrel.engine.abandonedobject"),
    ("urn:vantrel-com:AlgorithmId:StoppedVehicle:1", "com.vantrel.rule.stoppedvehicle",
     "stoppedvehiclerule", "com.vantrel.engine.stoppedvehicle"),
]
MOTION_DETECTION = "com.vantrel.rule.motiondetection"
ONVIF_METADATA = "com.vantrel.rule.onvifmetadata"
ONVIF = "http://www.onvif.org/ver10/schema"


def changed(document):
    """The maker document made active, with its first zone's severity (or the
    behaviour's own) and first vertex moved: (new text, the values set)."""
    root = ET.fromstring(document)
    root.set("active", "1")
    roi = root.find("rois/roi")
    holder = roi if roi is not None else root
    holder.find("alarmSeverity").text = "2"
    vertex = holder.find("vertices/vertex/x")
    if vertex is not None:
        vertex.text = str(int(vertex.text) + 100)
    return ET.tostring(root, encoding="unicode"), carried(root)


def carried(root):
    roi = root.find("rois/roi")
    holder = roi if roi is not None else root
    vertex = holder.find("vertices/vertex/x")
    return (root.get("id"), root.get("active"), holder.find("alarmSeverity").text,
            None if vertex is None else vertex.text)


class BehaviourTest(unittest.TestCase):
    """The behaviour operations against the build's repository and its rule
    stand-ins; each test leaves the store as it found it."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        settings = cls.service.settings()
        cls.store = os.path.dirname(settings)
        cls.host, state = cls.service.start_host(settings)
        assert state == "READY=1", state
        cls.client = va.Client(SOCKET)
        cls.repository = ET.parse(ANALYTICS_INI).getroot().find("pluginRepository").text

    @classmethod
    def tearDownClass(cls):
        status = cls.service.stop(cls.host)
        cls.service.close()
        assert status == 0, status

    def setUp(self):
        for p in self.client.get_profile_list():
            self.client.stop_profile(-1)
            self.client.delete_profile(p["id"])

    def profile_file(self, profile):
        return os.path.join(self.store, "profile-%d.xml" % profile)

    def read_profile(self, profile):
        with open(self.profile_file(profile), "rb") as f:
            return f.read()

    def modules(self, profile):
        """The types of the profile file's rule and engine modules."""
        root = ET.parse(self.profile_file(profile)).getroot()
        return ({e.get("Type") for e in root.iter("{%s}Rule" % ONVIF)},
                {e.get("Type") for e in root.iter("{%s}engine" % ONVIF)})

    def fault(self, call):
        with self.assertRaises(va.Fault) as caught:
            call()
        return caught.exception.code, caught.exception.text

    def absent(self, profile, behaviour):
        """A behaviour the profile does not hold reads as nothing, or (for
        loitering, whose converter writes its template for no zones) as an
        inactive document without zones."""
        text = self.client.get_profile_behavior(profile, behaviour)
        if text:
            root = ET.fromstring(text)
            self.assertEqual((root.get("active"), root.findall("rois/roi")), ("0", []), text)

    def test_each_behaviour_round_trip(self):
        c = self.client
        for urn, plugin, folder, engine in BEHAVIOURS:
            for asked, again in ((urn, plugin), (plugin, urn)):
                with self.subTest(behaviour=asked):
                    profile = c.create_profile(asked)
                    try:
                        default = c.get_default_configuration(asked)
                        with open(os.path.join(self.repository, folder,
                                               "VantrelDefaultConfig.xml")) as f:
                            shipped = f.read()
                        self.assertEqual(default, shipped[shipped.index("?>") + 2:])
                        self.assertEqual(c.get_default_configuration(again), default)
                        self.absent(profile, asked)
                        document, values = changed(default)
                        c.set_profile_behavior(profile, asked, document)
                        read = c.get_profile_behavior(profile, again)
                        self.assertNotIn("<?xml", read)
                        self.assertEqual(carried(ET.fromstring(read)), values)
                        rules, engines = self.modules(profile)
                        self.assertIn(plugin, rules)
                        if engine:
                            self.assertIn(engine, engines)
                        c.delete_profile_behavior(profile, again)
                        self.absent(profile, asked)
                        self.assertNotIn(plugin, self.modules(profile)[0])
                    finally:
                        c.delete_profile(profile)

    def test_faults_and_edges(self):
        profile = self.client.create_profile("Edges")
        sabotage = BEHAVIOURS[0][0]
        document = self.client.get_default_configuration(sabotage)
        escaped = document.replace("&", "&amp;").replace("<", "&lt;")
        motion_engine = "com.vantrel.engine.directionalmotion"
        cases = [
            # (request body, status, response or fault code, fault text or children)
            ("<v:GetProfileBehavior><profileId>%d</profileId><behaviorId>urn:x</behaviorId>"
             "</v:GetProfileBehavior>" % profile, "500 Internal Server Error", "SOAP-ENV:Client",
             "Unsupported behavior Id"),
            ("<v:GetProfileBehavior><profileId>9</profileId><behaviorId>%s</behaviorId>"
             "</v:GetProfileBehavior>" % sabotage, "500 Internal Server Error",
             "SOAP-ENV:Client", "Invalid profile id"),
            ("<v:GetProfileBehavior><profileId>%d</profileId><behaviorId>%s</behaviorId>"
             "</v:GetProfileBehavior>" % (profile, sabotage), "200 OK",
             "GetProfileBehaviorResponse", "config=None"),
            ("<v:SetProfileBehavior><profileId>%d</profileId><behaviorId>urn:x</behaviorId>"
             "<config>%s</config></v:SetProfileBehavior>" % (profile, escaped),
             "500 Internal Server Error", "SOAP-ENV:Client", "Unsupported behavior Id"),
            # An empty document is refused before the id or profile is looked at.
            ("<v:SetProfileBehavior><profileId>9</profileId><behaviorId>urn:x</behaviorId>"
             "<config></config></v:SetProfileBehavior>", "500 Internal Server Error",
             "SOAP-ENV:Client", "Invalid profile"),
            ("<v:SetProfileBehavior><profileId>9</profileId><behaviorId>%s</behaviorId>"
             "<config>%s</config></v:SetProfileBehavior>" % (sabotage, escaped),
             "500 Internal Server Error", "SOAP-ENV:Client", "Invalid profile id"),
            # An installed plug-in that is no rule: the profile manager's text.
            ("<v:SetProfileBehavior><profileId>%d</profileId><behaviorId>%s</behaviorId>"
             "<config>&lt;x/&gt;</config></v:SetProfileBehavior>" % (profile, motion_engine),
             "500 Internal Server Error", "SOAP-ENV:Client", "Unsupported behavior id"),
            ("<v:DeleteProfileBehavior><profileId>%d</profileId><behaviorId>urn:x</behaviorId>"
             "</v:DeleteProfileBehavior>" % profile, "500 Internal Server Error",
             "SOAP-ENV:Client", "Unsupported behavior Id"),
            ("<v:DeleteProfileBehavior><profileId>9</profileId><behaviorId>%s</behaviorId>"
             "</v:DeleteProfileBehavior>" % sabotage, "500 Internal Server Error",
             "SOAP-ENV:Client", "Invalid profile id"),
            ("<v:DeleteProfileBehavior><profileId>%d</profileId><behaviorId>%s</behaviorId>"
             "</v:DeleteProfileBehavior>" % (profile, sabotage), "500 Internal Server Error",
             "SOAP-ENV:Client", "Unsupported behavior id"),
            ("<v:GetDefaultConfiguration><behaviorId></behaviorId></v:GetDefaultConfiguration>",
             "500 Internal Server Error", "SOAP-ENV:Client", "Unsupported behavior Id"),
            # A plug-in without a maker default: no `config` at all.
            ("<v:GetDefaultConfiguration><behaviorId>%s</behaviorId></v:GetDefaultConfiguration>"
             % MOTION_DETECTION, "200 OK", "GetDefaultConfigurationResponse", ""),
        ]
        before = self.read_profile(profile)
        for request, status, first, second in cases:
            with self.subTest(request=request):
                rc, line, _, body, _ = curl(envelope(request))
                self.assertEqual(line, "HTTP/1.1 " + status)
                element = body_element(body)
                if element.tag == "{%s}Fault" % ENV11:
                    self.assertEqual((element.find("faultcode").text,
                                      element.find("faultstring").text), (first, second))
                else:
                    self.assertEqual(element.tag, "{%s}%s" % (NS, first))
                    self.assertEqual(" ".join("%s=%s" % (c.tag, c.text) for c in element),
                                     second)
        self.assertEqual(self.read_profile(profile), before)
        # The exact answers: a default without `config`, and SOAP 1.2's sender fault.
        rc, status, _, body, _ = curl(envelope(
            "<v:GetDefaultConfiguration><behaviorId>%s</behaviorId></v:GetDefaultConfiguration>"
            % ONVIF_METADATA))
        self.assertEqual(body, reply11("<VideoAnalytics:GetDefaultConfigurationResponse>"
                                       "</VideoAnalytics:GetDefaultConfigurationResponse>"))
        rc, status, _, body, _ = curl(envelope(
            "<v:GetDefaultConfiguration><behaviorId>urn:x</behaviorId>"
            "</v:GetDefaultConfiguration>", ENV12), content_type="application/soap+xml")
        self.assertEqual(status, "HTTP/1.1 400 Bad Request")
        fault = body_element(body)
        self.assertEqual((fault.find("{%s}Code/{%s}Value" % (ENV12, ENV12)).text,
                          fault.find("{%s}Reason/{%s}Text" % (ENV12, ENV12)).text),
                         ("SOAP-ENV:Sender", "Unsupported behavior Id"))
        self.client.delete_profile(profile)

    def test_unconvertible_document_changes_nothing(self):
        c = self.client
        profile = c.create_profile("Unconvertible")
        try:
            for urn, plugin, _, _ in BEHAVIOURS:
                default = c.get_default_configuration(urn)
                c.set_profile_behavior(profile, plugin, default)
                before = self.read_profile(profile)
                for document in ("<behavior", "<other/>",
                                 default.replace(urn, "urn:vantrel-com:AlgorithmId:Other:1")):
                    with self.subTest(behaviour=urn, document=document[:40]):
                        self.assertEqual(
                            self.fault(lambda: c.set_profile_behavior(profile, urn, document)),
                            ("Client", "Invalid behavior configuration"))
                        self.assertEqual(self.read_profile(profile), before)
        finally:
            c.delete_profile(profile)

    def test_escaped_and_cdata_configs_arrive_as_the_document(self):
        profile = self.client.create_profile("Wire")
        try:
            for urn, plugin, _, _ in BEHAVIOURS[:1] + BEHAVIOURS[4:5]:
                default = self.client.get_default_configuration(urn)
                document, values = changed(default)
                escaped = document.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                for config in (escaped, "<![CDATA[%s]]>" % document):
                    with self.subTest(behaviour=urn, cdata=config.startswith("<!")):
                        self.client.delete_profile_behavior(profile, urn) \
                            if self.client.get_profile_behavior(profile, urn) else None
                        rc, status, _, body, _ = curl(envelope(
                            "<v:SetProfileBehavior><profileId>%d</profileId><behaviorId>%s"
                            "</behaviorId><config>%s</config></v:SetProfileBehavior>"
                            % (profile, urn, config)))
                        self.assertEqual(body, reply11(
                            "<VideoAnalytics:SetProfileBehaviorResponse>"
                            "</VideoAnalytics:SetProfileBehaviorResponse>"))
                        rc, status, _, body, _ = curl(envelope(
                            "<v:GetProfileBehavior><profileId>%d</profileId><behaviorId>%s"
                            "</behaviorId></v:GetProfileBehavior>" % (profile, plugin)))
                        read = body_element(body).find("config").text
                        self.assertEqual(carried(ET.fromstring(read)), values)
        finally:
            self.client.delete_profile(profile)

    def test_empty_profile_document(self):
        profile = self.client.create_profile("Empty")
        try:
            open(self.profile_file(profile), "w").close()
            self.assertEqual(
                self.fault(lambda: self.client.get_profile_behavior(profile, BEHAVIOURS[0][0])),
                ("Client", "Unsupported behavior Id"))
        finally:
            self.client.delete_profile(profile)

    def test_without_converter_the_document_is_stored_inactive(self):
        profile = self.client.create_profile("Metadata")
        try:
            module = ('<r xmlns:tt="%s"><tt:Rule Name="m" Type="%s"><tt:Parameters/></tt:Rule>'
                      "</r>" % (ONVIF, ONVIF_METADATA))
            self.client.set_profile_behavior(profile, ONVIF_METADATA, module)
            self.assertIn(ONVIF_METADATA, self.modules(profile)[0])
            # No converter reads it back.
            self.assertEqual(self.client.get_profile_behavior(profile, ONVIF_METADATA), "")
            hidden = {b["userName"]: b["availability"]
                      for b in self.client.get_behavior_availability(profile)["hiddenBehavior"]}
            self.assertEqual(hidden["ONVIF Metadata formatter"], 1)
        finally:
            self.client.delete_profile(profile)

    def test_client_program(self):
        tool = os.path.join(TOP, "analytics", "api", "tools", "videoanalytics_client.py")
        run = lambda *args: subprocess.run(["/usr/bin/python3", tool, *args], capture_output=True,
                                           text=True, timeout=60)
        sabotage = BEHAVIOURS[0][0]
        default = self.client.get_default_configuration(sabotage)
        self.assertEqual(run("GetDefaultConfiguration", "behaviorId=" + sabotage).stdout,
                         default + "\n")
        profile = self.client.create_profile("Program")
        try:
            with tempfile.NamedTemporaryFile("w", suffix=".xml") as f:
                f.write(changed(default)[0])
                f.flush()
                done = run("SetProfileBehavior", "profileId=%d" % profile,
                           "behaviorId=" + sabotage, "config=@" + f.name)
                self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
            lines = run("GetBehaviorAvailability", "profileId=%d" % profile).stdout.splitlines()
            self.assertIn("behavior\t%s\t2\tCamera Sabotage" % sabotage, lines)
            self.assertEqual(len(lines), 10)
            self.assertTrue(lines[-1].startswith("hiddenBehavior\t"))
            lines = run("GetBehaviorAvailability2", "behavior=" + sabotage).stdout.splitlines()
            self.assertEqual(len(lines), 8)
            done = run("--soap12", "DeleteProfileBehavior", "profileId=%d" % profile,
                       "behaviorId=urn:x")
            self.assertEqual((done.returncode, done.stdout),
                             (1, "fault Sender: Unsupported behavior Id\n"))
        finally:
            self.client.delete_profile(profile)

    def test_availability_of_a_profile(self):
        c = self.client
        profile = c.create_profile("Availability")
        try:
            document, _ = changed(c.get_default_configuration(BEHAVIOURS[0][0]))
            c.set_profile_behavior(profile, BEHAVIOURS[0][0], document)
            lists = c.get_behavior_availability(profile)
            visible = {b["type"]: b["availability"] for b in lists["behavior"]}
            self.assertEqual(set(visible), {urn for urn, _, _, _ in BEHAVIOURS})
            self.assertEqual(visible[BEHAVIOURS[0][0]], 2)
            self.assertEqual(sorted(b["userName"] for b in lists["hiddenBehavior"]),
                             ["Motion Detection", "ONVIF Metadata formatter"])
            for b in lists["behavior"] + lists["hiddenBehavior"]:
                self.assertEqual((b["uiFile"], b["presentationURL"]), (None, None))
            # The same active behaviour named by the client: the same visible list.
            self.assertEqual(c.get_behavior_availability2([BEHAVIOURS[0][0]]),
                             {"behavior": lists["behavior"], "hiddenBehavior": []})
            # The exact answer: `hiddenBehavior` only after every `behavior`.
            rc, status, _, body, _ = curl(envelope(
                "<v:GetBehaviorAvailability><profileId>%d</profileId>"
                "</v:GetBehaviorAvailability>" % profile))
            element = body_element(body)
            self.assertEqual(element.tag, "{%s}GetBehaviorAvailabilityResponse" % NS)
            tags = [e.tag for e in element.find("behaviors")]
            self.assertEqual(tags, ["behavior"] * 8 + ["hiddenBehavior"] * 2)
            first = element.find("behaviors/behavior")
            self.assertEqual([e.tag for e in first], ["type", "userName", "availability",
                                                      "supportAdvanceMode", "fixedPosition"])
            rc, status, _, body, _ = curl(envelope(
                "<v:GetBehaviorAvailability2><activeBehaviors><behavior>%s</behavior>"
                "</activeBehaviors></v:GetBehaviorAvailability2>" % BEHAVIOURS[0][1], ENV12))
            element = body_element(body)
            self.assertEqual(element.tag, "{%s}GetBehaviorAvailabilityResponse" % NS)
            self.assertEqual([e.tag for e in element.find("behaviors")], ["behavior"] * 8)
        finally:
            c.delete_profile(profile)


# The availability test's repository: (folder, plug-in id, fixed camera
# position, resource requirement, dependencies). The engines: one the rules
# A, B and F share, one of C and G alone.
AVAILABILITY_PLUGINS = [
    ("shared", "com.test.engine.shared", 1, 40, []),
    ("own", "com.test.engine.own", 1, 30, []),
    ("a", "com.test.rule.a", 1, 10, ["com.test.engine.shared"]),
    ("b", "com.test.rule.b", 0, 20, ["com.test.engine.shared"]),
    ("f", "com.test.rule.f", 1, 20, ["com.test.engine.shared"]),
    ("c", "com.test.rule.c", 1, 5, ["com.test.engine.own"]),
    ("g", "com.test.rule.g", 0, 10, ["com.test.engine.own"]),
    ("d", "com.test.rule.d", 1, 0, ["com.test.engine.missing"]),
    ("x", "com.test.rule.x", 1, 70, []),
    ("h", "com.test.rule.h", 0, 1, []),
]
U, AV, ACT = 0, 1, 2


def urn(name):
    return "urn:test:AlgorithmId:%s:1" % name.upper()


class AvailabilityTest(unittest.TestCase):
    """Availability over a repository of the test's own, one host per set of
    settings; "h" is not user-configurable. Each rule costs (with engines it
    does not share with the active ones): a 50, b 60, f 60, c 35, g 40, d 0
    (its engine is not installed), x 70, h 1."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        cls.repository = os.path.join(cls.service.dir, "repository")
        for folder, plugin, fixed, requirement, dependencies in AVAILABILITY_PLUGINS:
            home = os.path.join(cls.repository, folder)
            os.makedirs(home)
            with open(os.path.join(home, "Manifest.xml"), "w") as f:
                f.write('<?xml version="1.0"?>\n<manifest><id alias="%s">%s</id><name>Rule %s'
                        "</name><description>test</description><mediaType>Metadata</mediaType>"
                        "<fixedCameraPosition>%d</fixedCameraPosition><resourceRequirement>%d"
                        "</resourceRequirement><dependencies>%s</dependencies>"
                        "<supportsAdvancedMode>%s</supportsAdvancedMode></manifest>\n"
                        % (urn(folder), plugin, folder, fixed, requirement,
                           "".join("<module>%s</module>" % d for d in dependencies),
                           "true" if folder == "a" else "false"))
            open(os.path.join(home, "lib%s.so" % folder), "w").close()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def host(self, maximum=100, count=2, only_configurable=0, motion=False):
        self.service.motion_detection(motion)
        settings = self.service.settings(
            repository=self.repository, hidden=["com.test.rule.h"],
            values={"maxResource": maximum, "numberOfCount": count,
                    "countOnlyConfigurable": only_configurable})
        self.store = os.path.dirname(settings)
        host, state = self.service.start_host(settings)
        self.assertEqual(state, "READY=1")
        self.addCleanup(self.service.stop, host)
        return va.Client(SOCKET)

    def check(self, client, cases):
        """cases: (active ids, {rule: availability} of the visible list, the
        hidden rule's availability)."""
        for active, visible, hidden in cases:
            with self.subTest(active=active):
                lists = client.get_behavior_availability2(active)
                self.assertEqual({b["type"]: b["availability"] for b in lists["behavior"]},
                                 {urn(k): v for k, v in visible.items()})
                self.assertEqual(lists["hiddenBehavior"], [])
                if not active:
                    lists = client.get_behavior_availability(-1)
                    self.assertEqual([(b["type"], b["availability"])
                                      for b in lists["hiddenBehavior"]], [(urn("h"), hidden)])

    def test_budget_count_engines_and_camera_position(self):
        client = self.host()
        self.check(client, [
            # Nothing active: whatever fits is available, moving or not.
            ([], dict(a=AV, b=AV, f=AV, c=AV, g=AV, d=AV, x=AV), AV),
            # a (fixed) leaves 50: f needs only its own 20 beside a's engine, x
            # does not fit; b and g let the camera move.
            (["com.test.rule.a"], dict(a=ACT, b=U, f=AV, c=AV, g=U, d=AV, x=U), AV),
            # a and b: two selected; b moves the camera, so a is reported
            # unavailable, as is every fixed one.
            ([urn("a"), "com.test.rule.b"], dict(a=U, b=ACT, f=U, c=U, g=U, d=U, x=U), U),
            # b alone leaves 40: g (its 10 and its own engine's 30) just fits.
            ([urn("b")], dict(a=U, b=ACT, f=U, c=U, g=AV, d=U, x=U), AV),
            # An id without a plug-in costs nothing and counts as selected.
            (["urn:test:none"], dict(a=AV, b=U, f=AV, c=AV, g=U, d=AV, x=AV), AV),
            (["urn:test:none", urn("c")], dict(a=U, b=U, f=U, c=ACT, g=U, d=U, x=U), U),
            # The hidden rule does not count; it moves the camera.
            ([urn("h")], dict(a=U, b=AV, f=U, c=U, g=AV, d=U, x=U), ACT),
        ])
        # The camera's motion detection takes one of the two places.
        self.service.motion_detection(True)
        self.check(client, [
            ([], dict(a=AV, b=AV, f=AV, c=AV, g=AV, d=AV, x=AV), AV),
            ([urn("a")], dict(a=ACT, b=U, f=U, c=U, g=U, d=U, x=U), U),
        ])
        self.service.motion_detection(False)
        self.check(client, [([urn("a")], dict(a=ACT, b=U, f=AV, c=AV, g=U, d=AV, x=U), AV)])

    def test_stored_profile_and_absent_list(self):
        client = self.host()
        profile = client.create_profile("Stored")
        # No converter: stored inactive; made active in the file as a
        # converting behaviour would be.
        client.set_profile_behavior(profile, "com.test.rule.a",
                                    '<r xmlns:tt="%s"><tt:Rule Name="a" Type="com.test.rule.a"/>'
                                    "</r>" % ONVIF)
        path = os.path.join(self.store, "profile-%d.xml" % profile)
        with open(path) as f:
            text = f.read()
        inactive = '<tt:SimpleItem Name="com.test.rule.a" Value="0"/>'
        self.assertIn(inactive, text)
        with open(path, "w") as f:
            f.write(text.replace(inactive, inactive.replace('"0"', '"1"')))
        lists = client.get_behavior_availability(profile)
        self.assertEqual({b["type"]: b["availability"] for b in lists["behavior"]},
                         {urn(k): v for k, v in
                          dict(a=ACT, b=U, f=AV, c=AV, g=U, d=AV, x=U).items()})
        # The hidden rule lets the camera move and is not filtered.
        self.assertEqual([(b["type"], b["availability"]) for b in lists["hiddenBehavior"]],
                         [(urn("h"), AV)])
        entry = next(b for b in lists["behavior"] if b["type"] == urn("a"))
        self.assertEqual((entry["userName"], entry["supportAdvanceMode"], entry["fixedPosition"]),
                         ("Rule a", True, True))
        # The profile's rules and a list the client leaves out: nothing active.
        client.delete_profile_behavior(profile, urn("a"))
        nothing = client.get_behavior_availability(profile)
        self.assertEqual(client.get_behavior_availability2(None)["behavior"],
                         nothing["behavior"])
        self.assertEqual({b["availability"] for b in nothing["behavior"]}, {AV})
        client.delete_profile(profile)

    def test_nothing_visible_leaves_out_behaviors(self):
        # Every rule hidden: no `behaviors`, although the hidden list is not empty.
        host, state = self.service.start_host(self.service.settings(
            repository=self.repository,
            hidden=[p for _, p, _, _, _ in AVAILABILITY_PLUGINS if ".rule." in p]))
        self.assertEqual(state, "READY=1")
        self.addCleanup(self.service.stop, host)
        rc, status, _, body, _ = curl(envelope(
            "<v:GetBehaviorAvailability><profileId>-1</profileId></v:GetBehaviorAvailability>"))
        self.assertEqual(body, reply11("<VideoAnalytics:GetBehaviorAvailabilityResponse>"
                                       "</VideoAnalytics:GetBehaviorAvailabilityResponse>"))

    def test_active_needs_beyond_the_budget(self):
        # a needs 50 of 30: only what costs nothing remains.
        self.check(self.host(maximum=30), [
            ([urn("a")], dict(a=ACT, b=U, f=U, c=U, g=U, d=AV, x=U), U),
        ])

    def test_motion_detection_counted_only_when_configured(self):
        self.check(self.host(only_configurable=1, motion=True), [
            ([urn("a")], dict(a=ACT, b=U, f=AV, c=AV, g=U, d=AV, x=U), AV),
        ])

    def test_no_place_left_never_means_any(self):
        # One place or none, less the motion detection's: nothing is available.
        for count in (1, 0, -3):
            with self.subTest(count=count):
                self.check(self.host(count=count, motion=True), [
                    ([], dict(a=U, b=U, f=U, c=U, g=U, d=U, x=U), U),
                ])
                self.service.stop(self.service.procs[-1])


class StartAndStopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def test_backlog_from_settings(self):
        for backlog, listened in (("16", 16), (None, 128), ("lots", 128), ("70000", 128)):
            with self.subTest(backlog=backlog):
                host, state = self.service.start_host(self.service.settings(backlog))
                self.assertEqual(state, "READY=1")
                self.assertEqual(listen_backlog(), listened)
                self.assertEqual(self.service.stop(host), 0)

    def test_stale_socket_is_replaced(self):
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if os.path.lexists(SOCKET):
            os.unlink(SOCKET)
        stale.bind(SOCKET)
        stale.close()
        host, state = self.service.start_host(self.service.settings())
        self.assertEqual(state, "READY=1")
        self.assertEqual(va.Client(SOCKET).get_profile_list(), [])
        self.assertEqual(self.service.stop(host), 0)

    def test_directory_at_the_socket_path(self):
        if os.path.lexists(SOCKET):
            os.unlink(SOCKET)
        os.mkdir(SOCKET)
        try:
            host, state = self.service.start_host(self.service.settings())
            self.assertEqual(state, "ERRNO=5")
            self.assertEqual(host.wait(timeout=30), 1)
            self.assertIn("Bind failed...\n", self.service.output())
        finally:
            os.rmdir(SOCKET)

    def stop_during_request(self, program):
        self.service.write_control("hold-start\n")
        if os.path.exists(self.service.control + ".log"):
            os.unlink(self.service.control + ".log")
        host, state = self.service.start_host(self.service.settings(), program)
        self.assertEqual(state, "READY=1")
        client = va.Client(SOCKET)
        profile = client.create_profile("Held")
        answer = {}

        def execute():
            try:
                client.execute_profile(profile)
                answer["done"] = True
            except Exception as e:  # noqa: BLE001 (reported below)
                answer["error"] = e

        caller = threading.Thread(target=execute)
        caller.start()
        self.assertTrue(harness.wait_until(lambda: "Start" in self.service.session_log(), 30))
        host.send_signal(signal.SIGTERM)
        # A request that comes after the stop is not served.
        late = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        late.connect(SOCKET)
        late.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
                     % (len(LIST_REQUEST), LIST_REQUEST))
        # The request in progress is finished first.
        self.assertIsNone(host.poll())
        self.service.write_control("")
        caller.join(30)
        self.assertEqual(answer, {"done": True})
        late.settimeout(30)
        try:
            self.assertEqual(late.recv(4096), b"")
        except ConnectionResetError:
            pass
        late.close()
        answered = time.monotonic()
        self.assertEqual(host.wait(timeout=30), 0, self.service.output())
        self.assertLess(time.monotonic() - answered, 2)
        self.service.procs.remove(host)
        output = self.service.output()
        self.assertNotIn("AddressSanitizer", output)
        self.assertNotIn("LeakSanitizer", output)
        # Nothing is served after the stop.
        self.assertFalse(harness.wait_until(lambda: _connects(), 0.2))

    def test_stop_during_a_request(self):
        self.stop_during_request(None)

    def test_stop_during_a_request_under_address_sanitizer(self):
        if not ASAN_HOST or not os.path.exists(ASAN_HOST):
            self.skipTest("no AddressSanitizer host (scripts/fuzz --build makes one)")
        self.stop_during_request(ASAN_HOST)


def _connects():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(SOCKET)
        return True
    except OSError:
        return False
    finally:
        s.close()


class LibraryTest(unittest.TestCase):
    def test_entry_points_are_exported_unmangled(self):
        out = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True,
                             text=True, check=True).stdout
        exported = {line.split()[-1] for line in out.splitlines() if " T " in line}
        self.assertLessEqual({"StartVantrelAnalyticsApi", "ShutdownVantrelAnalyticsApi"}, exported)


if __name__ == "__main__":
    if os.environ.get("TAVIK_ISOLATED") != "1":
        sys.exit("run inside scripts/isolate")
    HOSTS, ANALYTICS_INI, SESSIONS, LIBRARY = sys.argv[1:5]
    ASAN_HOST = sys.argv[5] if len(sys.argv) > 5 else None
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])
