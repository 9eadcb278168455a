"""The ONVIF PTZ service of the web service's host program behind lighttpd with
the login step, over the simulated zoom (bus-providers.py --lens, at 1.5x),
with the settings server, the authentication service and a private system
bus. The npm onvif client reads the node and configuration and zooms; exact
envelopes sent by curl check the faults; the zoom's recorded calls show what
reached the lens, the settings server what was stored.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

TPTZ = "http://www.onvif.org/ver20/ptz/wsdl"
OPERATOR = ("ptz-operator", "Operator-Pw-7731")  # operators hold the PTZ permission
VIEWER = ("ptz-viewer", "Viewer-Pw-7731")        # viewers do not
GROUP = "ONVIF/Media/PtzConfiguration"
ZOOM_SPACE = "http://www.onvif.org/ver10/tptz/ZoomSpaces/"
PAN_TILT_SPACE = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/"

# Profile "0" and "1" get the PTZ configuration when the service starts; "2"
# references none, "3" one the camera does not have.
PROFILES = """[ONVIF/Media/Profile#0]
Name = Primary Profile
[ONVIF/Media/Profile#1]
Name = Secondary Profile
[ONVIF/Media/Profile#2]
Name = No PTZ
PtzConfiguration =
[ONVIF/Media/Profile#3]
Name = Other PTZ
PtzConfiguration = 7
"""


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:tptz="%s" xmlns:tt="http://www.onvif.org/ver10/schema">'
            "<s:Body>%s</s:Body></s:Envelope>" % (base.ENV12, TPTZ, body))


def store(group):
    """The settings server's keys of one group."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect("/tmp/sockets/tavik-settings-server")
    s.sendall(b"get delimited\n%s\n.\nquit\n" % group.encode())
    data = b""
    while not data.endswith(b"\n.\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    keys = {}
    for line in data.decode().splitlines():
        key, sep, value = line.partition("=")
        if sep and not line.startswith("["):
            keys[key.strip()] = value.strip()
    return keys


def fault(code, reason, subcode=None, second=None):
    """The reply's SOAP fault element as the service writes it."""
    inner = ""
    if second:
        inner = ("<SOAP-ENV:Subcode><SOAP-ENV:Value>%s</SOAP-ENV:Value></SOAP-ENV:Subcode>"
                 % second)
    sub = ("<SOAP-ENV:Subcode><SOAP-ENV:Value>%s</SOAP-ENV:Value>%s</SOAP-ENV:Subcode>"
           % (subcode, inner)) if subcode else ""
    return ('<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:%s</SOAP-ENV:Value>%s'
            '</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang="en">%s</SOAP-ENV:Text>'
            "</SOAP-ENV:Reason></SOAP-ENV:Fault>" % (code, sub, reason))


NO_TAG = "No Tag"
SPACE_NOT_SUPPORTED = fault("Sender", "A space is referenced in an argument which is not "
                            "supported by the PTZ Node.", "ter:InvalidArgVal",
                            "ter:SpaceNotSupported")


def no_profile(token):
    return fault("Sender", "The requested profile token %s does not exist." % token,
                 "ter:InvalidArgVal", "ter:NoProfile")


class PtzServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        with open(os.path.join(d, "defaults", "onvif-media.ini"), "w") as f:
            f.write(PROFILES)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({"zoom": {"magnification": 1500}}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(HERE, "..", "..", "..", "platform", "bus-providers",
                                              "bus-providers.py"), providers, "--lens"],
            stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.bus = dbus.SystemBus()
        cls.control = dbus.Interface(
            cls.bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        security = dbus.Interface(
            cls.bus.get_object("com.vantrel.system.security", "/com/vantrel/system/security"),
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
                              "http://127.0.0.1:%d/onvif/ptz_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        # With Digest, curl prints the challenge's answer first: the last one counts.
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def admin(self, body):
        return self.post(body, ("admin", self.camera.admin_password))

    def onvif(self, method, *args, user=None):
        user = user or ("admin", self.camera.admin_password)
        return onvif_client.call(method, *args, port=self.port, username=user[0],
                                 password=user[1])

    def zoom_calls(self, *members):
        """The zoom's commands since the last look, as texts."""
        calls = json.loads(self.control.TakeCalls())
        return ["%s %s" % (c["member"], json.dumps(c["args"], separators=(",", ":")))
                for c in calls if c["interface"] == "com.vantrel.lens.zoom"
                and c["member"] in members]

    def assertFaultReply(self, reply, status, expected):
        self.assertIn(status, ("HTTP/1.1 400 Bad Request", "HTTP/1.1 500 Internal Server Error",
                               "HTTP/1.1 401 Unauthorized"), reply)
        body = re.search(r"<SOAP-ENV:Fault>.*</SOAP-ENV:Fault>", reply, re.S)
        self.assertIsNotNone(body, reply)
        self.assertEqual(body.group(0), expected)

    def test_a_the_client_reads_node_configuration_options_and_status(self):
        outcome = self.onvif("getNodes")
        self.assertTrue(outcome["ok"], outcome)
        xml = outcome["xml"]
        # Exactly one node, offering the three zoom spaces and a home position.
        self.assertEqual(re.findall(r'<PTZ:PTZNode token="([^"]*)"><tt:Name>([^<]*)</tt:Name>', xml),
                         [("PTZID-0", "PtzHardwareDriver")])
        self.assertEqual(
            re.findall(r"<tt:(\w+Space)><tt:URI>([^<]*)</tt:URI><tt:XRange><tt:Min>([^<]*)"
                       r"</tt:Min><tt:Max>([^<]*)</tt:Max></tt:XRange></tt:\1>", xml),
            [("AbsoluteZoomPositionSpace", ZOOM_SPACE + "PositionGenericSpace", "0", "1"),
             ("RelativeZoomTranslationSpace", ZOOM_SPACE + "TranslationGenericSpace", "-1", "1"),
             ("ContinuousZoomVelocitySpace", ZOOM_SPACE + "VelocityGenericSpace", "-1", "1")])
        self.assertIn("<tt:MaximumNumberOfPresets>0</tt:MaximumNumberOfPresets>"
                      "<tt:HomeSupported>true</tt:HomeSupported>", xml)

        outcome = self.onvif("getConfigurations")
        self.assertTrue(outcome["ok"], outcome)
        xml = outcome["xml"]
        self.assertEqual(len(re.findall(r"<PTZ:PTZConfiguration ", xml)), 1)
        self.assertIn(
            '<PTZ:PTZConfiguration token="0"><tt:Name>default</tt:Name><tt:UseCount>2</tt:UseCount>'
            "<tt:NodeToken>PTZID-0</tt:NodeToken>"
            "<tt:DefaultAbsoluteZoomPositionSpace>%sPositionGenericSpace"
            "</tt:DefaultAbsoluteZoomPositionSpace>"
            "<tt:DefaultRelativeZoomTranslationSpace>%sTranslationGenericSpace"
            "</tt:DefaultRelativeZoomTranslationSpace>"
            "<tt:DefaultContinuousZoomVelocitySpace>%sVelocityGenericSpace"
            "</tt:DefaultContinuousZoomVelocitySpace>"
            "<tt:DefaultPTZTimeout>PT16S</tt:DefaultPTZTimeout>"
            "<tt:ZoomLimits><tt:Range><tt:URI>%sPositionGenericSpace</tt:URI><tt:XRange>"
            "<tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:Range></tt:ZoomLimits>"
            "</PTZ:PTZConfiguration>" % ((ZOOM_SPACE,) * 4), xml)

        outcome = self.onvif("getConfigurationOptions", "0")
        self.assertTrue(outcome["ok"], outcome)
        self.assertIn("<tt:PTZTimeout><tt:Min>PT0.1S</tt:Min><tt:Max>PT30S</tt:Max>"
                      "</tt:PTZTimeout>", outcome["xml"])

        # 1.5x of 20x is 0.075, written with two significant digits.
        outcome = self.onvif("getStatus", {"profileToken": "1"})
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(outcome["result"]["position"]["zoom"], 0.075)
        xml = outcome["xml"]
        self.assertIn('<tt:Position><tt:Zoom x="0.075" space="%sPositionGenericSpace">'
                      "</tt:Zoom></tt:Position><tt:MoveStatus><tt:PanTilt>UNKNOWN</tt:PanTilt>"
                      "<tt:Zoom>UNKNOWN</tt:Zoom></tt:MoveStatus>" % ZOOM_SPACE, xml)
        utc = re.search(r"<tt:UtcTime>(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)</tt:UtcTime>", xml)
        self.assertIsNotNone(utc, xml)
        stamp = time.strptime(utc.group(1)[:19], "%Y-%m-%dT%H:%M:%S")
        self.assertLess(abs(time.mktime(stamp) - time.mktime(time.gmtime())), 60)

        status, reply = self.post("<tptz:GetServiceCapabilities/>")
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.assertIn('<PTZ:Capabilities EFlip="false" Reverse="false"></PTZ:Capabilities>', reply)

    def test_b_client_moves_reach_the_zoom_at_priority_300(self):
        self.zoom_calls()
        steps = [
            ("absoluteMove", {"profileToken": "0", "zoom": 0.5, "onlySendZoom": True},
             ["SetMagnificationThousandthsX [10000,300]"]),
            # The client sends a zero pan/tilt part beside the zoom.
            ("absoluteMove", {"profileToken": "0", "zoom": 1}, ["SetMagnificationThousandthsX [20000,300]"]),
            # From 1.5x: 0.075 + 0.25.
            ("relativeMove", {"profileToken": "0", "zoom": 0.25},
             ["SetMagnificationThousandthsX [6500,300]"]),
            ("relativeMove", {"profileToken": "1", "zoom": -0.5}, ["SetMagnificationThousandthsX [0,300]"]),
            ("continuousMove", {"profileToken": "0", "zoom": -0.3}, ["ZoomRelative [-1,300]"]),
            # Both flags left out: the zoom stops although there is no head.
            ("stop", {"profileToken": "0"}, ["ZoomRelative [0,300]"]),
            ("stop", {"profileToken": "0", "panTilt": False}, ["ZoomRelative [0,300]"]),
            ("stop", {"profileToken": "0", "zoom": False, "panTilt": True}, None),
        ]
        for method, options, calls in steps:
            with self.subTest(method=method, options=options):
                outcome = self.onvif(method, options)
                members = ("SetMagnificationThousandthsX", "ZoomRelative")
                if calls is None:
                    self.assertFalse(outcome["ok"], outcome)
                    self.assertIn("ter:SpaceNotSupported", outcome.get("xml") or "")
                    self.assertEqual(self.zoom_calls(*members), [])
                else:
                    self.assertTrue(outcome["ok"], outcome)
                    self.assertEqual(self.zoom_calls(*members), calls)

    def test_c_a_timed_continuous_zoom_stops_at_its_deadline(self):
        self.zoom_calls()
        start = time.monotonic()
        outcome = self.onvif("continuousMove", {"profileToken": "0", "zoom": 0.5, "timeout": 1500,
                                                "onlySendZoom": True})
        self.assertTrue(outcome["ok"], outcome)
        seen = []
        self.assertTrue(harness.wait_until(
            lambda: seen.extend(self.zoom_calls("ZoomRelative")) or len(seen) >= 2, 20), seen)
        self.assertEqual(seen, ["ZoomRelative [1,300]", "ZoomRelative [0,300]"])
        self.assertGreaterEqual(time.monotonic() - start, 1.5)
        # A time-out outside 0.1 s to 30 s becomes the default of 16 s: no stop
        # yet when the next move replaces it.
        for timeout in ("PT0.05S", "PT31S", "soon"):
            status, reply = self.admin(
                "<tptz:ContinuousMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Velocity>"
                '<tt:Zoom x="1"/></tptz:Velocity><tptz:Timeout>%s</tptz:Timeout>'
                "</tptz:ContinuousMove>" % timeout)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        self.admin("<tptz:Stop><tptz:ProfileToken>0</tptz:ProfileToken></tptz:Stop>")
        self.assertEqual(self.zoom_calls("ZoomRelative"),
                         ["ZoomRelative [1,300]"] * 3 + ["ZoomRelative [0,300]"])

    def test_d_home_position_is_stored_and_recalled(self):
        self.zoom_calls()
        outcome = self.onvif("gotoHomePosition", {"profileToken": "0"})
        self.assertFalse(outcome["ok"], outcome)
        self.assertIn("ter:NoHomePosition", outcome.get("xml") or "")
        outcome = self.onvif("setHomePosition", {"profileToken": "0"})
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(store(GROUP).get("zoomHome"), "1500")
        outcome = self.onvif("gotoHomePosition", {"profileToken": "0"})
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(self.zoom_calls("SetMagnificationThousandthsX"),
                         ["SetMagnificationThousandthsX [1500,300]"])
        outcome = self.onvif("getPresets", {"profileToken": "0"})
        self.assertFalse(outcome["ok"], outcome)
        self.assertEqual(outcome["error"], "ONVIF SOAP Fault: PTZ is not supported by the device.")

    def test_e_faults_as_bytes(self):
        sender_tag = lambda element: fault("Sender", NO_TAG, "ter:Tag", element)  # noqa: E731
        cases = [
            ("<tptz:ContinuousMove><tptz:ProfileToken>0</tptz:ProfileToken></tptz:ContinuousMove>",
             sender_tag("Velocity")),
            ("<tptz:AbsoluteMove><tptz:Position/></tptz:AbsoluteMove>", sender_tag("ProfileToken")),
            ("<tptz:Stop/>", sender_tag("ProfileToken")),
            # RelativeMove leaves the missing profile to the manager.
            ("<tptz:RelativeMove/>", no_profile("(NULL)")),
            ("<tptz:GetStatus><tptz:ProfileToken>9</tptz:ProfileToken></tptz:GetStatus>",
             no_profile("9")),
            ("<tptz:GetStatus><tptz:ProfileToken>2</tptz:ProfileToken></tptz:GetStatus>",
             fault("Sender", "The requested profile token does not reference a PTZ configuration.",
                   "ter:InvalidArgVal", "ter:NoPTZProfile")),
            ("<tptz:GetStatus><tptz:ProfileToken>3</tptz:ProfileToken></tptz:GetStatus>",
             no_profile("3")),
            ('<tptz:AbsoluteMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Position>'
             '<tt:PanTilt x="0" y="0" space="%sPositionGenericSpace"/><tt:Zoom x="0.5"/>'
             "</tptz:Position></tptz:AbsoluteMove>" % PAN_TILT_SPACE, SPACE_NOT_SUPPORTED),
            ('<tptz:ContinuousMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Velocity>'
             '<tt:PanTilt x="0.5" y="0"/></tptz:Velocity></tptz:ContinuousMove>',
             SPACE_NOT_SUPPORTED),
            ('<tptz:AbsoluteMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Position>'
             '<tt:Zoom x="1.5"/></tptz:Position></tptz:AbsoluteMove>',
             fault("Sender", "The requested position is out of bounds.", "ter:InvalidArgVal",
                   "ter:InvalidPosition")),
            ('<tptz:ContinuousMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Velocity>'
             '<tt:Zoom x="-2"/></tptz:Velocity></tptz:ContinuousMove>',
             fault("Sender", "The requested velocity is out of bounds.", "ter:InvalidArgVal",
                   "ter:InvalidVelocity")),
            ("<tptz:GetNode><tptz:NodeToken>PTZID-1</tptz:NodeToken></tptz:GetNode>",
             fault("Sender", "No such PTZNode on the device.", "ter:InvalidArgVal",
                   "ter:NoEntity")),
            ("<tptz:GetNode/>", fault("Sender", "No such PTZNode on the device.",
                                      "ter:InvalidArgVal", "ter:NoEntity")),
            ("<tptz:GetConfiguration><tptz:PTZConfigurationToken>1</tptz:PTZConfigurationToken>"
             "</tptz:GetConfiguration>",
             fault("Sender", "The requested configuration does not exist.", "ter:InvalidArgVal",
                   "ter:NoConfig")),
            ("<tptz:GetConfigurationOptions/>",
             fault("Sender", "The requested configuration does not exist.", "ter:InvalidArgVal",
                   "ter:NoConfig")),
            ("<tptz:GetPresets><tptz:ProfileToken>0</tptz:ProfileToken></tptz:GetPresets>",
             fault("Receiver", "PTZ is not supported by the device.", "ter:ActionNotSupported",
                   "ter:PTZNotSupported")),
            ("<tptz:RemovePreset/>", fault("Receiver", "PTZ is not supported by the device.",
                                           "ter:ActionNotSupported", "ter:PTZNotSupported")),
        ]
        not_implemented = fault("Receiver", "Optional Action Not Implemented",
                                "ter:ActionNotSupported")
        for op in ("GetPresetTours", "CreatePresetTour", "GetCompatibleConfigurations",
                   "SendAuxiliaryCommand"):
            cases.append(("<tptz:%s><tptz:ProfileToken>0</tptz:ProfileToken></tptz:%s>"
                          % (op, op), not_implemented))
        self.zoom_calls()
        for body, expected in cases:
            with self.subTest(body=body):
                status, reply = self.admin(body)
                self.assertFaultReply(reply, status, expected)
        self.assertEqual(self.zoom_calls("SetMagnificationThousandthsX", "ZoomRelative"), [])

    def test_f_control_needs_the_ptz_permission_reading_does_not(self):
        status, reply = self.post("<tptz:ContinuousMove/>", VIEWER)
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized", reply)
        self.assertFaultReply(reply, status, fault("Sender", "Sender not authorized",
                                                   "ter:NotAuthorized"))
        for body in ("<tptz:GetStatus><tptz:ProfileToken>0</tptz:ProfileToken></tptz:GetStatus>",
                     "<tptz:GetNodes/>"):
            status, reply = self.post(body, VIEWER)
            self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        status, reply = self.post("<tptz:GetPresetTours><tptz:ProfileToken>0</tptz:ProfileToken>"
                                  "</tptz:GetPresetTours>", VIEWER)
        self.assertIn("Optional Action Not Implemented", reply)
        self.zoom_calls()
        outcome = self.onvif("absoluteMove", {"profileToken": "0", "zoom": 0.5, "onlySendZoom": True},
                             user=OPERATOR)
        self.assertTrue(outcome["ok"], outcome)
        self.assertEqual(self.zoom_calls("SetMagnificationThousandthsX"),
                         ["SetMagnificationThousandthsX [10000,300]"])

    def test_g_set_configuration_stores_spaces_and_time_out_keeping_the_home(self):
        self.admin("<tptz:SetHomePosition><tptz:ProfileToken>0</tptz:ProfileToken>"
                   "</tptz:SetHomePosition>")

        def configuration(token, timeout=None, relative=None):
            inner = "<tt:Name>x</tt:Name><tt:UseCount>0</tt:UseCount><tt:NodeToken>PTZID-0</tt:NodeToken>"
            if relative:
                inner += ("<tt:DefaultRelativeZoomTranslationSpace>%s"
                          "</tt:DefaultRelativeZoomTranslationSpace>" % relative)
            if timeout:
                inner += "<tt:DefaultPTZTimeout>%s</tt:DefaultPTZTimeout>" % timeout
            return ('<tptz:SetConfiguration><tptz:PTZConfiguration token="%s">%s'
                    "</tptz:PTZConfiguration><tptz:ForcePersistence>false</tptz:ForcePersistence>"
                    "</tptz:SetConfiguration>" % (token, inner))

        modify = fault("Sender", "The configuration parameters are not possible to set.",
                       "ter:InvalidArgVal", "ter:ConfigModify")
        cases = [
            (configuration("0", "PT0.5M"), None, "PT30S"),
            (configuration("0", "PT0.1S"), None, "PT0.1S"),
            (configuration("0", "PT31S"), modify, "PT0.1S"),
            (configuration("0", "PT0.05S", relative=ZOOM_SPACE + "PositionGenericSpace"), modify,
             "PT0.1S"),
            (configuration("0", "PT10S", relative=PAN_TILT_SPACE + "TranslationGenericSpace"),
             modify, "PT0.1S"),
            (configuration("1", "PT5S"),
             fault("Sender", "The requested configuration does not exist.", "ter:InvalidArgVal",
                   "ter:NoConfig"), "PT0.1S"),
            ("<tptz:SetConfiguration/>", modify, "PT0.1S"),
        ]
        for body, expected, timeout in cases:
            with self.subTest(body=body):
                status, reply = self.admin(body)
                if expected is None:
                    self.assertEqual(status, "HTTP/1.1 200 OK", reply)
                else:
                    self.assertFaultReply(reply, status, expected)
                self.assertEqual(store(GROUP).get("DefaultTimeout"), timeout)
        keys = store(GROUP)
        # A space stored before the refused time-out stays, of any kind; the
        # home position survives every merge.
        self.assertEqual(keys.get("DefaultRelativeZoom"), ZOOM_SPACE + "PositionGenericSpace")
        self.assertEqual(keys.get("zoomHome"), "1500")
        status, reply = self.admin(
            '<tptz:AbsoluteMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Position>'
            '<tt:Zoom x="0.5"/></tptz:Position></tptz:AbsoluteMove>')
        self.assertEqual(status, "HTTP/1.1 200 OK", reply)
        # The relative zoom's default names an absolute space now.
        status, reply = self.admin(
            '<tptz:RelativeMove><tptz:ProfileToken>0</tptz:ProfileToken><tptz:Translation>'
            '<tt:Zoom x="0.5"/></tptz:Translation></tptz:RelativeMove>')
        self.assertFaultReply(reply, status, SPACE_NOT_SUPPORTED)
        self.admin(configuration("0", "PT16S", relative=ZOOM_SPACE + "TranslationGenericSpace"))
        self.assertEqual(store(GROUP).get("DefaultRelativeZoom"),
                         ZOOM_SPACE + "TranslationGenericSpace")

if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
