"""The device service's diagnostic archive, system URIs and configuration
backup behind lighttpd with the login step (HTTP, and HTTPS on a second
non-default port with a certificate made by openssl): the system log and
support information and the backup as MTOM attachments fetched by curl and
split by python3's email package, restores sent as MTOM requests built here;
the scripts are the stand-ins of platform/stubs, the restart service the
simulated bus provider.
Run inside scripts/isolate: argv[1] is the folder of the host programs."""
import email
import email.policy
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "..", "gatrold", "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import vorlan_host_test as host  # noqa: E402

HOSTS = None
ADMIN_PASSWORD = "Harness-Admin-Pw1"
DEVICE = "http://www.onvif.org/ver10/device/wsdl"
TT = "http://www.onvif.org/ver10/schema"
XOP = "http://www.w3.org/2004/08/xop/include"
XMIME = "http://www.w3.org/2005/05/xmlmime"
ARCHIVE = "/tmp/bugreport.tgz"
WORKING_FILE = "/tmp/backup/backupfile"
MODEL = "SIM-4100"  # what the stand-in of the identity command answers
HTTPS = """
server.modules += ("mod_openssl")
$SERVER["socket"] == "127.0.0.1:%d" {
  ssl.engine = "enable"
  ssl.pemfile = "%s"
}
"""


def body(operation, inner=""):
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:d="%s" '
            'xmlns:tt="%s"><s:Body><d:%s>%s</d:%s></s:Body></s:Envelope>'
            % (DEVICE, TT, operation, inner, operation))


def split_reply(raw):
    """Status line, header message and body bytes of the last answer curl
    printed (a Digest login shows the challenge first)."""
    at = raw.rfind(b"HTTP/1.1 ")
    head, _, rest = raw[at:].partition(b"\r\n\r\n")
    status, _, fields = head.partition(b"\r\n")
    return status.decode(), email.message_from_bytes(fields + b"\r\n\r\n"), rest


def multipart(headers, data):
    """The reply as a MIME message: its parts in order."""
    message = email.message_from_bytes(
        b"Content-Type: " + headers["Content-Type"].encode() + b"\r\n\r\n" + data,
        policy=email.policy.default)
    return message


def mtom_request(operation, files):
    """An MTOM request: the SOAP part, then one attachment per file, each a
    (name, bytes) pair; bytes None leaves the file without its Data."""
    boundary = "MIME_boundary_test_147"
    inner = ""
    parts = []
    for i, (name, data) in enumerate(files):
        if data is None:
            inner += "<d:BackupFiles><tt:Name>%s</tt:Name></d:BackupFiles>" % name
            continue
        cid = "file%d@camera.test" % i
        inner += ('<d:BackupFiles><tt:Name>%s</tt:Name><tt:Data xmlns:xmime="%s" '
                  'xmime:contentType="application/octet-stream"><xop:Include xmlns:xop="%s" '
                  'href="cid:%s"/></tt:Data></d:BackupFiles>' % (name, XMIME, XOP, cid))
        parts.append((cid, data))
    root = body(operation, inner).encode()
    out = io.BytesIO()
    out.write(("--%s\r\nContent-Type: application/xop+xml; charset=UTF-8; "
               'type="application/soap+xml"\r\nContent-Transfer-Encoding: binary\r\n'
               "Content-ID: <root@camera.test>\r\n\r\n" % boundary).encode())
    out.write(root)
    for cid, data in parts:
        out.write(("\r\n--%s\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Transfer-Encoding: binary\r\nContent-ID: <%s>\r\n\r\n"
                   % (boundary, cid)).encode())
        out.write(data)
    out.write(("\r\n--%s--\r\n" % boundary).encode())
    content_type = ('multipart/related; type="application/xop+xml"; boundary="%s"; '
                    'start="<root@camera.test>"; start-info="application/soap+xml"' % boundary)
    return content_type, out.getvalue()


class DeviceMaintenanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(HOSTS)
        d = cls.camera.dir
        os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
        with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
            f.write("<services/>")
        with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
            f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                    "log.level = 6\nlog.stdout = true\n"
                    "[Device/ReadOnly]\nModelName = XYZ\nMacAddress = 00:11:22:33:44:55\n" % d)
        cls.camera.start_services()
        providers = os.path.join(d, "providers.json")
        with open(providers, "w") as f:
            json.dump({}, f)
        cls.providers = cls.camera.start(
            ["/usr/bin/python3", os.path.join(TOP, "platform", "bus-providers", "bus-providers.py"),
             providers], stdout=subprocess.PIPE, text=True)
        assert cls.providers.stdout.readline().strip() == "ready", "no bus providers"
        cls.stub_dir = os.path.join(d, "stub-calls")
        os.makedirs(cls.stub_dir)
        # What the diagnostic archive holds: a folder of logs.
        cls.logs = os.path.join(d, "logs")
        os.makedirs(cls.logs)
        for name, text in (("vorlan.log", "started\n"), ("gatrold.log", "x" * 5000)):
            with open(os.path.join(cls.logs, name), "w") as f:
                f.write(text)
        notify = os.path.join(d, "host-notify")
        with open(os.path.join(d, "host.log"), "w") as out:
            cls.host = cls.camera.start(
                ["env", "PATH=%s:%s" % (os.path.join(TOP, "platform", "stubs"), os.environ["PATH"]),
                 "TAVIK_STUB_DIR=" + cls.stub_dir, "TAVIK_BUGREPORT_DIR=" + cls.logs,
                 "TAVIK_SETTINGS_DATA=" + os.path.join(d, "data"),
                 os.path.join(HOSTS, "vorlan-test-host"), "--foreground"],
                notify, stdout=out, stderr=subprocess.STDOUT)
        assert harness.wait_ready(notify), "vorlan-test-host not ready"
        cls.start_front()

    @classmethod
    def start_front(cls):
        """lighttpd on HTTP and, on a second port, HTTPS."""
        d = cls.camera.dir
        pem = os.path.join(d, "front.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-keyout", pem, "-out", pem + ".crt"],
                       check=True, capture_output=True)
        with open(pem, "a") as out, open(pem + ".crt") as crt:
            out.write(crt.read())
        cls.port = host.free_port()
        cls.https_port = cls.port
        while cls.https_port == cls.port:
            cls.https_port = host.free_port()
        lighttpd = host.start_lighttpd(cls.camera, cls.port)
        cls.camera.end(lighttpd)
        conf = os.path.join(d, "lighttpd.conf")
        with open(conf, "a") as f:
            f.write(HTTPS % (cls.https_port, pem))
        modules = os.path.realpath(os.path.join(HOSTS, "..", "gatrol", "webauth"))
        cls.camera.start(["env", "LUA_CPATH_5_4=" + modules + "/?.so;;", "lighttpd", "-D", "-f",
                          conf])
        assert harness.wait_until(lambda: host.listening(cls.https_port)
                                  and host.listening(cls.port)), "lighttpd not listening"

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def setUp(self):
        for name in os.listdir(self.stub_dir):
            if name.endswith(".status"):
                os.unlink(os.path.join(self.stub_dir, name))

    def post(self, operation, inner="", *args, https=False, content_type=None, data=None,
             auth=True):
        """Status line, header fields and body bytes of one request."""
        url = ("https://127.0.0.1:%d" % self.https_port if https
               else "http://127.0.0.1:%d" % self.port) + "/onvif/device_service"
        if data is None:
            data = body(operation, inner).encode()
        argv = ["curl", "-sS", "-i", "-k", "--http1.1", "--max-time", "30", *args]
        if auth:
            argv += ["--digest", "-u", "admin:" + ADMIN_PASSWORD]
        argv += [url, "-H", "Content-Type: " + (content_type or "application/soap+xml"),
                 "--data-binary", "@-"]
        raw = subprocess.run(argv, input=data, capture_output=True, check=True,
                             timeout=60).stdout
        return split_reply(raw)

    def stub_calls(self):
        try:
            with open(os.path.join(self.stub_dir, "calls")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stub_status(self, name, status):
        with open(os.path.join(self.stub_dir, name + ".status"), "w") as f:
            f.write("%d\n" % status)

    def control(self, member, *args):
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = bus.get_object("com.vantrel.simulation", "/com/vantrel/simulation")
        return proxy.get_dbus_method(member, "com.vantrel.simulation.Control")(*args)

    def restarts(self):
        return [c for c in json.loads(str(self.control("GetCalls")))
                if c["member"] == "RequestRestart"]

    def attachment(self, headers, data, element):
        """The one attachment of an MTOM reply, checked against the SOAP
        part's XOP include inside `element`."""
        self.assertTrue(headers["Content-Type"].startswith("multipart/related"),
                        headers["Content-Type"])
        message = multipart(headers, data)
        self.assertEqual(message.get_content_type(), "multipart/related")
        parts = list(message.iter_parts())
        self.assertEqual(len(parts), 2, [p.get_content_type() for p in parts])
        root, attached = parts
        self.assertEqual(root.get_content_type(), "application/xop+xml")
        xml = root.get_payload(decode=True).decode()
        found = re.search(r"<%s[^>]*>(.*?)</%s>" % (element, element), xml, re.S)
        self.assertIsNotNone(found, xml)
        self.assertRegex(found.group(0), r'xmime5?:contentType="application/octet-stream"')
        include = re.search(r'<xop:Include[^>]*href="cid:([^"]+)"', found.group(1))
        self.assertIsNotNone(include, xml)
        self.assertEqual(attached["Content-ID"].strip("<>"), include.group(1))
        self.assertEqual(attached.get_content_type(), "application/octet-stream")
        return xml, attached.get_payload(decode=True)

    def test_system_log_and_support_information_carry_the_archive(self):
        cases = (("GetSystemLog", "<d:LogType>System</d:LogType>", "Device:SystemLog",
                  "tt:Binary"),
                 ("GetSystemSupportInformation", "", "Device:SupportInformation",
                  "tt:Binary"))
        for operation, inner, record, element in cases:
            with self.subTest(operation):
                before = len(self.stub_calls())
                status, headers, data = self.post(operation, inner)
                self.assertEqual(status, "HTTP/1.1 200 OK", data[:2000])
                xml, archive = self.attachment(headers, data, element)
                self.assertIn("<%s>" % record, xml)
                self.assertNotIn("Device:String", xml)
                self.assertEqual(self.stub_calls()[before:], ["bugreport.sh"])
                with open(os.path.join(self.stub_dir, "bugreport.sh.out"), "rb") as f:
                    self.assertEqual(archive, f.read())
                listed = subprocess.run(["tar", "-tzf", "-"], input=archive, check=True,
                                        capture_output=True).stdout.decode().split()
                self.assertEqual(sorted(listed), ["./", "./gatrold.log", "./vorlan.log"])
                with tarfile.open(fileobj=io.BytesIO(archive)) as t:
                    self.assertEqual(t.extractfile("./gatrold.log").read(), b"x" * 5000)
                self.assertFalse(os.path.exists(ARCHIVE))

    def test_access_log_is_refused_without_running_the_script(self):
        before = len(self.stub_calls())
        status, _, data = self.post("GetSystemLog", "<d:LogType>Access</d:LogType>")
        reply = data.decode()
        self.assertIn("ter:AccesslogUnavailable", reply)
        self.assertIn("There is no access log information available.", reply)
        self.assertEqual(self.stub_calls()[before:], [])

    def test_failing_report_script_gives_action_failed_and_leaves_no_file(self):
        self.stub_status("bugreport.sh", 3)
        for operation, inner in (("GetSystemLog", "<d:LogType>System</d:LogType>"),
                                 ("GetSystemSupportInformation", "")):
            with self.subTest(operation):
                status, headers, data = self.post(operation, inner)
                reply = data.decode()
                self.assertIn("ter:Action<", reply)
                self.assertIn("Action Failed", reply)
                self.assertFalse(headers["Content-Type"].startswith("multipart"))
                # The shell made the file before the script failed.
                self.assertFalse(os.path.exists(ARCHIVE))

    def test_without_credentials_the_client_is_challenged(self):
        for operation in ("GetSystemLog", "GetSystemSupportInformation", "GetSystemBackup",
                          "RestoreSystem", "StartSystemRestore"):
            with self.subTest(operation):
                before = len(self.stub_calls())
                inner = "<d:LogType>System</d:LogType>" if operation == "GetSystemLog" else ""
                status, headers, _ = self.post(operation, inner, auth=False)
                self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
                self.assertEqual(self.stub_calls()[before:], [])

    def test_system_uris_follow_the_scheme_host_and_port(self):
        for https, port in ((False, self.port), (True, self.https_port)):
            with self.subTest(https=https):
                status, _, data = self.post("GetSystemUris", https=https)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                base = "%s://127.0.0.1:%d" % ("https" if https else "http", port)
                reply = data.decode()
                self.assertEqual(re.findall(r"<tt:SystemLog>(.*?)</tt:SystemLog>", reply),
                                 ["<tt:Type>System</tt:Type><tt:Uri>%s/onvif/systemlog/get"
                                  "</tt:Uri>" % base])
                self.assertIn("<Device:SupportInfoUri>%s/onvif/supportlog/get"
                              "</Device:SupportInfoUri>" % base, reply)
                self.assertIn("<Device:SystemBackupUri>%s/onvif/backup/get"
                              "</Device:SystemBackupUri>" % base, reply)

    def test_start_system_restore_names_the_upload_address(self):
        status, _, data = self.post("StartSystemRestore", https=True)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertIn("<Device:UploadUri>https://127.0.0.1:%d/onvif/backup/post</Device:UploadUri>"
                      "<Device:ExpectedDownTime>PT10M</Device:ExpectedDownTime>"
                      % self.https_port, data.decode())

    def backup(self):
        status, headers, data = self.post("GetSystemBackup")
        self.assertEqual(status, "HTTP/1.1 200 OK", data[:2000])
        xml, backup = self.attachment(headers, data, "tt:Data")
        self.assertEqual(re.findall(r"<tt:Name>([^<]*)</tt:Name>", xml),
                         ["XYZ-00:11:22:33:44:55-backup"])
        return backup

    def test_backup_is_the_working_file_and_restores(self):
        before = len(self.stub_calls())
        backup = self.backup()
        self.assertEqual(self.stub_calls()[before:], ["checkpoint.sh\tbackupfile"])
        # The working file stays.
        with open(WORKING_FILE, "rb") as f:
            self.assertEqual(backup, f.read())
        with tarfile.open(fileobj=io.BytesIO(backup)) as t:
            names = t.getnames()
            self.assertIn("backup-model", names)
            self.assertIn("settings/settings.ini", names)
            self.assertEqual(t.extractfile("backup-model").read().decode().strip(), MODEL)

        # A smaller file than the working one left: exactly its bytes are
        # restored, and the restart follows once.
        with open(WORKING_FILE, "ab") as f:
            f.write(b"\0" * 100000)
        os.chmod(WORKING_FILE, 0o644)
        small = io.BytesIO()
        with tarfile.open(fileobj=small, mode="w") as t:
            info = tarfile.TarInfo("backup-model")
            info.size = len(MODEL)
            t.addfile(info, io.BytesIO(MODEL.encode()))
        uploaded = small.getvalue()
        self.assertLess(len(uploaded), os.path.getsize(WORKING_FILE))
        self.control("ClearCalls")
        before = len(self.stub_calls())
        content_type, request = mtom_request("RestoreSystem", [("mine", uploaded)])
        status, _, data = self.post("", content_type=content_type, data=request)
        self.assertEqual(status, "HTTP/1.1 200 OK", data.decode())
        self.assertIn("<Device:RestoreSystemResponse", data.decode())
        self.assertEqual(self.stub_calls()[before:], ["restore.sh\tbackupfile"])
        with open(os.path.join(self.stub_dir, "restore.sh.file"), "rb") as f:
            self.assertEqual(f.read(), uploaded)
        with open(WORKING_FILE, "rb") as f:
            self.assertEqual(f.read(), uploaded)
        # The settings it holds are the owner's alone.
        self.assertEqual(os.stat(WORKING_FILE).st_mode & 0o777, 0o600)
        self.assertEqual(len(self.restarts()), 1)

        # The whole backup back.
        self.control("ClearCalls")
        content_type, request = mtom_request("RestoreSystem", [("all", backup)])
        status, _, data = self.post("", content_type=content_type, data=request)
        self.assertEqual(status, "HTTP/1.1 200 OK", data.decode())
        self.assertEqual(len(self.restarts()), 1)

    def test_backup_script_without_a_file_gives_action_failed(self):
        for status_code in (0, 1):
            with self.subTest(status=status_code):
                # The stand-in records and leaves with that status, writing nothing.
                self.stub_status("checkpoint.sh", status_code)
                status, _, data = self.post("GetSystemBackup")
                self.assertIn("Action Failed", data.decode())
                self.assertFalse(os.path.exists(WORKING_FILE))

    def test_refused_restores_request_no_restart(self):
        foreign = io.BytesIO()
        with tarfile.open(fileobj=foreign, mode="w") as t:
            info = tarfile.TarInfo("settings/settings.ini")
            info.size = 3
            t.addfile(info, io.BytesIO(b"[a]"))
        other_model = io.BytesIO()
        with tarfile.open(fileobj=other_model, mode="w") as t:
            info = tarfile.TarInfo("backup-model")
            info.size = 5
            t.addfile(info, io.BytesIO(b"OTHER"))
        invalid = ("ter:InvalidBackupFile", "The backup file(s) are invalid.")
        cases = [
            ("a file of another system", [("f", foreign.getvalue())], invalid, True),
            ("another model's backup", [("f", other_model.getvalue())], invalid, True),
            ("not an archive", [("f", b"plain text")], invalid, True),
            ("two files", [("a", b"1"), ("b", b"2")], invalid, False),
            ("no file", [], invalid, False),
            ("an empty attachment", [("e", b"")], invalid, False),
            ("a file without its data", [("n", None)], ("Data", "No Tag"), False),
        ]
        for name, files, (subcode, reason), script_runs in cases:
            with self.subTest(name):
                self.control("ClearCalls")
                before = len(self.stub_calls())
                content_type, request = mtom_request("RestoreSystem", files)
                status, _, data = self.post("", content_type=content_type, data=request)
                reply = data.decode()
                self.assertIn(subcode, reply)
                self.assertIn(reason, reply)
                self.assertEqual(self.stub_calls()[before:],
                                 ["restore.sh\tbackupfile"] if script_runs else [])
                self.assertEqual(self.restarts(), [])


if __name__ == "__main__":
    HOSTS = sys.argv.pop(1)
    host.HOSTS = HOSTS
    unittest.main(verbosity=2)
