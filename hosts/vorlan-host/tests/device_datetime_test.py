"""The date, time and time zone operations of the web service's host program
behind lighttpd with the login step, over the simulated networking provider
(it records the NTP texts and answers what a test sets), with the settings
server, the authentication service and a private system bus; npm onvif as
the client, curl for exact envelopes and faults. The web service's clock goes
to a clock file; its zone is the real /etc/localtime and its compiler Debian's
zic (behind a recording wrapper), so this runs inside scripts/isolate with the
overlays over /etc and /usr/share/zoneinfo.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import calendar
import glob
import json
import os
import re
import subprocess
import sys
import time
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

ZONEINFO = "/usr/share/zoneinfo/"
BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3"
CUSTOM = "XXX3YYY,M10.1.0,M3.3.0"
ACTION_FAILED = "Action Failed"

ZIC = """#!/bin/sh
echo "$*" >> "%(dir)s/zic.calls"
[ -f "%(dir)s/zic.fail" ] && exit 1
exec /usr/sbin/zic "$@"
"""


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return {line.split()[4] for line in f}


def set_body(kind, daylight=False, tz=None, utc=None):
    """A SetSystemDateAndTime request; utc is (year, month, day, hour, minute,
    second) with None for a part left out."""
    parts = ["<d:DateTimeType>%s</d:DateTimeType>" % kind,
             "<d:DaylightSavings>%s</d:DaylightSavings>" % ("true" if daylight else "false")]
    if tz is not None:
        parts.append("<d:TimeZone>%s</d:TimeZone>" % ("" if tz is False else "<t:TZ>%s</t:TZ>" % tz))
    if utc is not None:
        date, clock = utc
        inner = ""
        if clock is not None:
            inner += "<t:Time><t:Hour>%d</t:Hour><t:Minute>%d</t:Minute><t:Second>%d</t:Second>" \
                     "</t:Time>" % clock
        if date is not None:
            inner += "<t:Date><t:Year>%d</t:Year><t:Month>%d</t:Month><t:Day>%d</t:Day>" \
                     "</t:Date>" % date
        parts.append("<d:UTCDateTime>%s</d:UTCDateTime>" % inner)
    return "<d:SetSystemDateAndTime>%s</d:SetSystemDateAndTime>" % "".join(parts)


class DeviceDateTimeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        points = mount_points()
        assert "/etc" in points and ZONEINFO.rstrip("/") in points, \
            "run inside scripts/isolate with the /etc and zoneinfo overlays"
        # The camera's Greenwich zones in place of the alias link.
        os.unlink(ZONEINFO + "Greenwich")
        subprocess.run(["zic", os.path.join(TOP, "vorlan", "onvif", "device", "zoneinfo",
                                            "greenwich.zi")], check=True, stderr=subprocess.DEVNULL)
        cls.link("Europe/Berlin")
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            f.write("{}")
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             providers, "--services"], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.control = dbus.Interface(
            dbus.SystemBus().get_object("com.vantrel.simulation", "/com/vantrel/simulation"),
            "com.vantrel.simulation.Control")
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        with open(os.path.join(cls.stubs, "zic"), "w") as f:
            f.write(ZIC % {"dir": d})
        os.chmod(os.path.join(cls.stubs, "zic"), 0o755)
        cls.clock = os.path.join(d, "clock")
        os.environ["TAVIK_CLOCK_FILE"] = cls.clock
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()
        if os.environ.get("DEVICE_DATETIME_LOGS"):
            with open(cls.log) as f:
                sys.stderr.write(f.read())

    @staticmethod
    def link(region):
        if os.path.lexists("/etc/localtime"):
            os.unlink("/etc/localtime")
        os.symlink(ZONEINFO + region, "/etc/localtime")

    def setUp(self):
        self.link("Europe/Berlin")
        self.answer_ntp(True)
        self.control.SetAnswer('{"success":true}')
        for name in ("zic.calls", "zic.fail", "clock"):
            path = os.path.join(self.camera.dir, name)
            if os.path.exists(path):
                os.unlink(path)
        self.control.ClearCalls()

    def answer_ntp(self, enabled, success=True):
        self.control.SetGetAnswer(json.dumps({"success": success, "[NTP]Enabled": enabled},
                                             separators=(",", ":")))

    def calls(self):
        """The networking texts received since the last look."""
        out = ["%s %s" % (c["member"], c["args"][0]) for c in json.loads(self.control.TakeCalls())
               if c["interface"] == "com.vantrel.networkingV2"]
        return out

    def zic_calls(self):
        try:
            with open(os.path.join(self.camera.dir, "zic.calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def onvif(self, method, *args, anonymous=False):
        user = {} if anonymous else {"username": "admin", "password": self.camera.admin_password}
        return onvif_client.call(method, *args, port=self.port, timeout=20, **user)

    def ok(self, method, *args, **kwargs):
        outcome = self.onvif(method, *args, **kwargs)
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def post(self, body, user=True):
        """Status line and body of a device service request sent by curl."""
        message = ('<s:Envelope xmlns:s="%s" xmlns:d="http://www.onvif.org/ver10/device/wsdl" '
                   'xmlns:t="http://www.onvif.org/ver10/schema"><s:Body>%s</s:Body></s:Envelope>'
                   % (base.ENV12, body))
        args = ["--digest", "-u", "admin:" + self.camera.admin_password] if user else []
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", *args,
                              "http://127.0.0.1:%d/onvif/device_service" % self.port,
                              "-H", "Content-Type: application/soap+xml", "--data-binary", message],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head, reply

    def element(self, xml, name):
        found = re.search(r"<tt:%s>([^<]*)</tt:%s>" % (name, name), xml)
        return found.group(1) if found else None

    def utc_of(self, xml):
        fields = [int(self.element(xml, n)) for n in
                  ("Year", "Month", "Day", "Hour", "Minute", "Second")]
        return calendar.timegm(tuple(fields))

    def test_get_answers_the_zone_the_switch_and_the_utc_time(self):
        got = self.ok("getSystemDateAndTime", anonymous=True)
        xml = got["xml"]
        self.assertEqual(self.element(xml, "DateTimeType"), "NTP")
        self.assertIn(self.element(xml, "DaylightSavings"), ("true", "false"))
        self.assertEqual(self.element(xml, "TZ"), BERLIN)
        self.assertEqual(self.element(xml, "Region"), ":Europe/Berlin")
        self.assertNotIn("LocalDateTime", xml)
        self.assertLessEqual(abs(self.utc_of(xml) - time.time()), 5)
        self.assertEqual(self.calls(), ['Get {"settings":["[NTP]Enabled"]}'])

        self.answer_ntp(False)
        self.assertEqual(self.element(self.ok("getSystemDateAndTime")["xml"], "DateTimeType"),
                         "Manual")
        # A member of another type reads as false.
        self.control.SetGetAnswer('{"success":true,"[NTP]Enabled":"yes"}')
        self.assertEqual(self.element(self.ok("getSystemDateAndTime")["xml"], "DateTimeType"),
                         "Manual")

    def test_get_fails_the_action_on_a_refusing_daemon(self):
        for answer in ('{"success":false,"[NTP]Enabled":true}', '{"[NTP]Enabled":true}',
                       '["success"]', "not json"):
            self.control.SetGetAnswer(answer)
            outcome = self.onvif("getSystemDateAndTime")
            self.assertFalse(outcome["ok"], answer)
            self.assertIn(ACTION_FAILED, outcome["xml"], answer)

    def test_the_systems_zone_is_left_alone(self):
        # Berlin already, by name, with a colon or by its text.
        before = os.lstat("/etc/localtime").st_ino
        for tz in ("Europe/Berlin", ":Europe/Berlin", BERLIN):
            got = self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": tz})
            self.assertEqual(self.element(got["xml"], "Region"), ":Europe/Berlin")
        self.assertEqual(os.lstat("/etc/localtime").st_ino, before)
        self.assertEqual(self.zic_calls(), [])
        self.assertEqual(self.calls(), ['Set {"[NTP]Enabled":true}',
                                        'Get {"settings":["[NTP]Enabled"]}'] * 3)

    def test_zones_are_linked_and_custom_ones_compiled(self):
        got = self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": ":Asia/Tokyo"})
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Asia/Tokyo")
        self.assertEqual(self.element(got["xml"], "Region"), ":Asia/Tokyo")
        self.assertEqual(self.zic_calls(), [])

        got = self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": CUSTOM})
        self.assertEqual(len(self.zic_calls()), 1)
        self.assertRegex(self.zic_calls()[0], r"^/tmp/rules\w{6}$")
        self.assertEqual(glob.glob("/tmp/rules*"), [])
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Greenwich/Custom")
        self.assertEqual(self.element(got["xml"], "Region"), ":Greenwich/Custom")
        self.assertEqual(self.element(got["xml"], "TZ"), CUSTOM)
        # The same text again is the system's zone: no second compilation.
        self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": CUSTOM})
        self.assertEqual(len(self.zic_calls()), 1)
        # A text rebuilt on the way: the default rules are written out.
        got = self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": "AAA-4BBB"})
        self.assertEqual(self.element(got["xml"], "TZ"), "AAA-4BBB,M1.1.0,M12.1.0")
        self.assertEqual(len(self.zic_calls()), 2)
        # Back to a region: linked again, nothing compiled.
        got = self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "timezone": "Europe/Berlin"})
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Europe/Berlin")
        self.assertEqual(self.element(got["xml"], "TZ"), BERLIN)
        self.assertEqual(len(self.zic_calls()), 2)

    def test_ntp_and_manual_clock(self):
        self.ok("setSystemDateAndTime", {"dateTimeType": "NTP",
                                         "dateTime": {"$date": "2030-01-02T03:04:05Z"}})
        self.assertFalse(os.path.exists(self.clock))
        self.assertIn('Set {"[NTP]Enabled":true}', self.calls())

        self.ok("setSystemDateAndTime", {"dateTimeType": "Manual", "timezone": "Asia/Tokyo",
                                         "dateTime": {"$date": "2030-01-02T03:04:05Z"}})
        with open(self.clock) as f:
            self.assertEqual(f.read(), "2030-01-02T03:04:05.000000Z\n")
        self.assertIn('Set {"[NTP]Enabled":false}', self.calls())

        os.unlink(self.clock)
        self.ok("setSystemDateAndTime", {"dateTimeType": "Manual"})
        self.assertFalse(os.path.exists(self.clock))
        self.assertIn('Set {"[NTP]Enabled":false}', self.calls())

    def test_daylight_flag_is_the_clients_once_set(self):
        self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "daylightSavings": True})
        got = self.ok("getSystemDateAndTime")
        self.assertEqual(self.element(got["xml"], "DaylightSavings"), "true")
        self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "daylightSavings": False})
        got = self.ok("getSystemDateAndTime")
        self.assertEqual(self.element(got["xml"], "DaylightSavings"), "false")

    def test_faults(self):
        cases = [
            (set_body("NTP", tz=""), "ter:InvalidTimeZone", "An invalid time zone was specified."),
            (set_body("NTP", tz="Mars/Olympus"), "ter:InvalidTimeZone", None),
            (set_body("NTP", tz=":EST5"), "ter:InvalidTimeZone", None),
            (set_body("Manual", utc=((2011, 2, 29), (12, 0, 0))), "ter:InvalidDateTime",
             "An invalid date or time was specified."),
            (set_body("Manual", utc=((2011, 3, 1), (24, 0, 0))), "ter:InvalidDateTime", None),
            (set_body("Manual", utc=((2011, 13, 1), (1, 0, 0))), "ter:InvalidDateTime", None),
            (set_body("Manual", utc=(None, (1, 0, 0))), "ter:InvalidDateTime", None),
            (set_body("Manual", utc=((2011, 3, 1), None)), "ter:InvalidDateTime", None),
        ]
        for body, subcode, reason in cases:
            status, reply = self.post(body)
            self.assertIn(status.split("\r\n")[0], ("HTTP/1.1 400 Bad Request",
                                                     "HTTP/1.1 500 Internal Server Error"), body)
            self.assertIn(subcode, reply, body)
            self.assertIn("ter:InvalidArgVal", reply, body)
            if reason:
                self.assertIn(reason, reply)
        self.assertFalse(os.path.exists(self.clock))
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Europe/Berlin")

        # A TimeZone without TZ changes nothing.
        status, reply = self.post(set_body("NTP", tz=False))
        self.assertIn("200 OK", status, reply)

    def test_failures_after_a_step_leave_it_done(self):
        # The daemon refuses the switch: the daylight flag stays set.
        self.control.SetAnswer('{"success":false}')
        status, reply = self.post(set_body("NTP", daylight=True))
        self.assertIn(ACTION_FAILED, reply)
        self.assertIn("ter:Action", reply)
        self.control.SetAnswer('{"success":true}')
        self.assertEqual(self.element(self.ok("getSystemDateAndTime")["xml"], "DaylightSavings"),
                         "true")
        self.ok("setSystemDateAndTime", {"dateTimeType": "NTP", "daylightSavings": False})

        # The compiler fails: the clock is set and NTP off, the zone as it was.
        open(os.path.join(self.camera.dir, "zic.fail"), "w").close()
        status, reply = self.post(set_body("Manual", tz="QQQ7", utc=((2031, 4, 5), (6, 7, 8))))
        self.assertIn(ACTION_FAILED, reply)
        with open(self.clock) as f:
            self.assertEqual(f.read(), "2031-04-05T06:07:08.000000Z\n")
        self.assertIn('Set {"[NTP]Enabled":false}', self.calls())
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Europe/Berlin")
        self.assertEqual(glob.glob("/tmp/rules*"), [])

    def test_setting_needs_a_login(self):
        status, reply = self.post(set_body("NTP", tz="Asia/Tokyo"), user=False)
        self.assertTrue(status.startswith("HTTP/1.1 401"), status)
        self.assertIn("WWW-Authenticate: Digest", status)
        self.assertEqual(os.readlink("/etc/localtime"), ZONEINFO + "Europe/Berlin")
        self.assertEqual(self.calls(), [])
        outcome = self.onvif("setSystemDateAndTime", {"dateTimeType": "NTP"}, anonymous=True)
        self.assertFalse(outcome["ok"], outcome)


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
