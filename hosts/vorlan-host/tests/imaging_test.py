"""The imaging service of the web service's host program behind lighttpd with
the login step, over the imaging settings service (trelund, with its shipped
defaults) driving the simulated microcontroller (periph-sim) through the
peripheral router (vcp2_daemon), with the settings server, the authentication
service and a private system bus. The npm onvif client reads and sets the
imaging settings and moves the focus; exact envelopes sent by curl check the
faults; the microcontroller's received commands show what reached it.
Run inside scripts/isolate:
  imaging_test.py HOSTS_DIR PERIPH_SIM VCP2_DAEMON"""
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

PERIPH_SIM = VCP2_DAEMON = None
TIMG = "http://www.onvif.org/ver20/imaging/wsdl"
SETTINGS_SOCKET = "/tmp/sockets/tavik-settings-server"
# The image-control peripheral's address and its set_param opcode.
IMAGE_CONTROL = 6
SET_PARAM = 0x21


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:timg="%s" xmlns:tt="http://www.onvif.org/ver10/schema">'
            "<s:Body>%s</s:Body></s:Envelope>" % (base.ENV12, TIMG, body))


class SettingsPeer:
    """A connection to the settings server that subscribes to groups and
    keeps the group names of each change notice (one notice per merge)."""

    def __init__(self, groups):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(SETTINGS_SOCKET)
        self.file = self.sock.makefile("rw", newline="\n")
        self.cond = threading.Condition()
        self.seen = []
        self.subscribed = threading.Event()
        # The reply to a read after the subscription shows the server has
        # taken the subscription: one connection's commands run in order.
        self.file.write("subscribe\n%s\n.\nget delimited\n%s\n.\n"
                        % ("\n".join(groups), groups[0]))
        self.file.flush()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        assert self.subscribed.wait(20), "the settings server did not answer"

    def read(self):
        for line in self.file:
            if line.rstrip("\n") == "data":
                for body in self.file:
                    if body.rstrip("\n") == ".":
                        break
                self.subscribed.set()
                continue
            if line.rstrip("\n") != "async change":
                continue
            groups = []
            for name in self.file:
                name = name.rstrip("\n")
                if name == ".":
                    break
                groups.append(name)
            for body in self.file:
                if body.rstrip("\n") == ".":
                    break
            with self.cond:
                self.seen.append(groups)
                self.cond.notify_all()

    def first_notice(self):
        """The groups of the first notice; None when none comes in time."""
        with self.cond:
            if not self.cond.wait_for(lambda: self.seen, 20):
                return None
            return self.seen[0]

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.thread.join(5)
        self.sock.close()


class ImagingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS)
        d = cls.camera.dir
        defaults = os.path.join(d, "defaults")
        os.makedirs(defaults, exist_ok=True)
        # The imaging settings service's shipped defaults, for the settings
        # server and as the service's own baseline.
        shutil.copy(os.path.join(TOP, "trelund", "trelund.ini"), defaults)
        os.makedirs("/etc/tavik-settings/defaults", exist_ok=True)
        shutil.copy(os.path.join(TOP, "trelund", "trelund.ini"), "/etc/tavik-settings/defaults")
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(defaults, "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n" % d)
        cls.camera.start_services()
        root = os.path.join(d, "root")
        os.makedirs(root)
        cls.env = dict(os.environ, TAVIK_PLATFORM_ROOT=root)
        os.makedirs("/etc/settings", exist_ok=True)
        shutil.copy(os.path.join(TOP, "vcp2", "daemons", "vcp2_daemon", "CONFIG_vcp2_daemon"),
                    "/etc/settings")
        cls.periph_control = os.path.join(d, "periph-sim.sock")
        cls.daemon("periph-sim", [PERIPH_SIM, "--root", root, "--gpio", "23", "--spi-addresses",
                                  "256,257", "--mq-addresses", "1024", "--control",
                                  cls.periph_control])
        os.makedirs("/tmp/sockets", exist_ok=True)
        cls.daemon("router", [VCP2_DAEMON, "-a", "127.0.0.1"])
        cls.daemon("trelund", [os.path.join(base.HOSTS, "trelund")])
        cls.stubs = os.path.join(d, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)
        cls.admin = ("admin", cls.camera.admin_password)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    @classmethod
    def daemon(cls, name, argv):
        notify = os.path.join(cls.camera.dir, name + "-notify")
        with open(os.path.join(cls.camera.dir, name + ".log"), "a") as log:
            proc = subprocess.Popen(argv, env=dict(cls.env, NOTIFY_SOCKET=notify), stdout=log,
                                    stderr=subprocess.STDOUT)
        cls.camera.procs.append(proc)
        assert harness.wait_ready(notify, 60), name + " not ready"

    def onvif(self, method, *args):
        outcome = onvif_client.call(method, *args, port=self.port, username=self.admin[0],
                                    password=self.admin[1])
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def post(self, body):
        """Status line and body of an exact envelope through lighttpd, as the
        administrator."""
        out = subprocess.run(["curl", "-sS", "-i", "--max-time", "15", "--digest", "-u",
                              "%s:%s" % self.admin,
                              "http://127.0.0.1:%d/onvif/imaging_service" % self.port,
                              "-H", "Content-Type: application/soap+xml",
                              "--data-binary", envelope(body)],
                             capture_output=True, check=True, timeout=30).stdout.decode()
        last = re.split(r"(?m)^(?=HTTP/1\.1 )", out)[-1]
        head, _, reply = last.partition("\r\n\r\n")
        return head.split("\r\n")[0], reply

    def periph(self, command):
        out = subprocess.run([PERIPH_SIM, "--control", self.periph_control, "--send", command],
                             capture_output=True, timeout=10)
        return out.stdout.decode()

    def image_control_sets(self):
        """The image-control set_param commands received since the last look,
        as "number=value"."""
        sets = []
        for line in self.periph("spi-received").splitlines()[1:]:
            frame = bytes.fromhex(line.split()[1])
            address = frame[2] | frame[3] << 8
            if address == IMAGE_CONTROL and frame[9] == SET_PARAM:
                p = frame[10:]
                number = p[0] | p[1] << 8
                value = int.from_bytes(p[2:6], "little", signed=True)
                sets.append("%d=%d" % (number, value))
        return sets

    def wait_for_sets(self, wanted):
        seen = []

        def all_seen():
            seen.extend(self.image_control_sets())
            return all(w in seen for w in wanted)
        self.assertTrue(harness.wait_until(all_seen), "sets %r, wanted %r" % (seen, wanted))

    def test_a_settings_read_what_the_defaults_hold(self):
        result = self.onvif("getImagingSettings", {"token": "0"})["result"]
        self.assertEqual(result["sharpness"], 0)
        self.assertEqual(result["brightness"], 50)
        self.assertEqual(result["irCutFilter"], "AUTO")
        self.assertEqual(result["exposure"]["mode"], "AUTO")
        self.assertEqual(result["exposure"]["priority"], "LowNoise")
        self.assertEqual(result["exposure"]["maxExposureTime"], 33300)
        self.assertEqual(result["exposure"]["gain"], 28)
        # The focus service reports its travel in percent.
        self.assertEqual(result["focus"], {"autoFocusMode": "AUTO", "defaultSpeed": 1,
                                           "nearLimit": 0, "farLimit": 100})
        self.assertNotIn("backlightCompensation", result)

    def test_b_sets_reach_the_microcontroller_and_read_back(self):
        self.image_control_sets()
        peer = SettingsPeer(["Imaging/*"])
        self.addCleanup(peer.close)
        self.onvif("setImagingSettings", {"token": "0", "sharpness": 127})
        # The set's one merge names only the group of the converted key.
        self.assertEqual(peer.first_notice(), ["Imaging/General/Auto"])
        self.wait_for_sets(["261=100"])

        self.onvif("setImagingSettings", {"token": "0", "irCutFilter": "OFF",
                                          "exposure": {"mode": "MANUAL", "exposureTime": 20000,
                                                       "gain": 12}})
        # Day/night mode Manual, filter night; the manual exposure and gain.
        self.wait_for_sets(["1024=1", "1031=0", "800=20000", "802=12"])
        result = self.onvif("getImagingSettings", {"token": "0"})["result"]
        self.assertEqual(result["sharpness"], 127)
        self.assertEqual(result["irCutFilter"], "OFF")
        self.assertEqual(result["exposure"]["mode"], "MANUAL")
        self.assertEqual(result["exposure"]["exposureTime"], 20000)
        self.assertEqual(result["exposure"]["gain"], 12)

    def test_c_brightness_sends_the_picture_adjustment_signal(self):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.addCleanup(bus.close)
        got = threading.Event()
        bus.add_signal_receiver(lambda *args: got.set(), signal_name="ImagingSettingsChanged",
                                dbus_interface="com.vantrel.imaging.imagingSettings")
        loop = GLib.MainLoop()
        thread = threading.Thread(target=loop.run, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        self.addCleanup(loop.quit)
        self.onvif("setImagingSettings", {"token": "0", "brightness": 75})
        self.assertTrue(got.wait(20), "no ImagingSettingsChanged")
        self.assertEqual(self.onvif("getImagingSettings", {"token": "0"})["result"]["brightness"],
                         75)

    def test_d_refusals(self):
        status, reply = self.post(
            "<timg:SetImagingSettings><timg:VideoSourceToken>0</timg:VideoSourceToken>"
            "<timg:ImagingSettings><tt:Sharpness>128.5</tt:Sharpness></timg:ImagingSettings>"
            "</timg:SetImagingSettings>")
        self.assertEqual(status, "HTTP/1.1 400 Bad Request", reply)
        self.assertIn("<SOAP-ENV:Value>ter:SettingsInvalid</SOAP-ENV:Value>", reply)
        prohibited = (
            '<SOAP-ENV:Body><SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender'
            '</SOAP-ENV:Value><SOAP-ENV:Subcode><SOAP-ENV:Value>ter:OperationProhibited'
            '</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code><SOAP-ENV:Reason>'
            '<SOAP-ENV:Text xml:lang="en">%s</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>'
            '</SOAP-ENV:Body>')
        for body, reason in (
                ("<timg:Stop><timg:VideoSourceToken>0</timg:VideoSourceToken></timg:Stop>",
                 "Focus stop is not supported."),
                ("<timg:Move><timg:VideoSourceToken>0</timg:VideoSourceToken><timg:Focus>"
                 "<tt:Continuous><tt:Speed>1</tt:Speed></tt:Continuous></timg:Focus></timg:Move>",
                 "Continuous focus is not supported.")):
            status, reply = self.post(body)
            self.assertEqual(status, "HTTP/1.1 400 Bad Request", reply)
            self.assertEqual(re.search(r"<SOAP-ENV:Body>.*</SOAP-ENV:Body>", reply, re.S).group(0),
                             prohibited % reason)

    def test_e_absolute_move_reaches_the_focus_actuator(self):
        # The actuator stands at 150 of its travel 100..300: 25 %.
        self.assertEqual(self.onvif("imagingGetStatus", {"token": "0"})["result"]["focusStatus20"],
                         {"position": 25, "moveStatus": "UNKNOWN"})
        self.onvif("imagingMove", {"token": "0", "absolute": {"position": 75}})
        self.assertTrue(harness.wait_until(
            lambda: self.onvif("imagingGetStatus", {"token": "0"})["result"]["focusStatus20"]
            ["position"] == 75))


if __name__ == "__main__":
    base.HOSTS, PERIPH_SIM, VCP2_DAEMON = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
