"""The device service's user operations in the web service's host program.

GatroldUsersTest: behind lighttpd with the login step, against the real
authentication service (strict password rules that keep a history), through
the npm onvif client: what the service answers becomes the ONVIF answer, a
created user logs in and a deleted one no longer does.

StandInUsersTest: straight to the host's socket (no login), against a
python3-dbus stand-in of the security interface that records what it is sent
and answers the statuses the real service does not produce here.

Run inside scripts/isolate: argv[1] is the folder of the host programs, argv[2]
the test class to run."""
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vorlan", "testing", "onvif-client"))
import onvif_client  # noqa: E402
import vorlan_host_test as base  # noqa: E402
from vorlan_host_test import harness  # noqa: E402

DEVICE = "http://www.onvif.org/ver10/device/wsdl"
SCHEMA = "http://www.onvif.org/ver10/schema"

# Strict rules: 14 characters of four kinds, a history of old passwords, and
# passwords that may change again at once.
STRICT_RULES = ("[Security/PasswordRules]\nMode = Strict\n"
                "[Security/PasswordRules/Strict]\nMinDaysPasswordUnchangeable = 0\n"
                "NumOldPasswordsKept = 5\n")
PW = ["Camera-User-Pw1", "Camera-User-Pw2", "Camera-User-Pw3"]


def envelope(body):
    return ('<s:Envelope xmlns:s="%s" xmlns:d="%s" xmlns:t="%s"><s:Body>%s</s:Body></s:Envelope>'
            % (base.ENV12, DEVICE, SCHEMA, body))


def user_xml(name, password, level):
    return ("<d:User>%s%s%s</d:User>"
            % ("<t:Username>%s</t:Username>" % name if name is not None else "",
               "<t:Password>%s</t:Password>" % password if password is not None else "",
               "<t:UserLevel>%s</t:UserLevel>" % level if level is not None else ""))


def fault(reply):
    """"Sender|ter:A|ter:B|reason" of a fault reply, "" for an answer."""
    if ":Fault>" not in reply:
        return ""
    values = [v.split(":", 1)[1] if v.startswith("SOAP-ENV:") else v
              for v in re.findall(r"<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>", reply)]
    reason = re.search(r"<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>", reply)
    return "|".join(values + [reason.group(1) if reason else ""])


def write_host_settings(camera, level):
    d = camera.dir
    os.makedirs(os.path.join(d, "defaults"), exist_ok=True)
    with open(os.path.join(d, "VantrelServices.xml"), "w") as f:
        f.write("<services/>")
    with open(os.path.join(d, "defaults", "vorlan.ini"), "w") as f:
        f.write("[Applications/vorlan]\nServicesFile = %s/VantrelServices.xml\n"
                "log.level = %d\nlog.stdout = true\n" % (d, level))


class GatroldUsersTest(unittest.TestCase):
    gatrol_defaults = STRICT_RULES

    @classmethod
    def setUpClass(cls):
        cls.camera = harness.Camera(base.HOSTS, defaults=STRICT_RULES)
        write_host_settings(cls.camera, 8)
        cls.camera.start_services()
        cls.stubs = os.path.join(cls.camera.dir, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)
        cls.port = base.free_port()
        cls.lighttpd = base.start_lighttpd(cls.camera, cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def onvif(self, method, *args, user=None):
        name, password = user or ("admin", self.camera.admin_password)
        return onvif_client.call(method, *args, port=self.port, username=name,
                                 password=password, timeout=60)

    def ok(self, method, *args, user=None):
        outcome = self.onvif(method, *args, user=user)
        self.assertTrue(outcome["ok"], outcome)
        return outcome

    def names(self):
        return {u["username"]: u["userLevel"] for u in self.ok("getUsers")["result"]}

    def assertRefused(self, outcome, expected):
        self.assertFalse(outcome["ok"], outcome)
        self.assertEqual(fault(outcome.get("xml") or ""), expected, outcome)

    def test_created_user_logs_in_until_deleted(self):
        outcome = self.ok("createUsers", [
            {"username": "zeta-operator", "password": PW[0], "userLevel": "Operator"},
            {"username": "boss", "password": PW[1], "userLevel": "Administrator"}])
        # Sorted by name, without passwords.
        listed = [(u["username"], u["userLevel"]) for u in outcome["result"]]
        self.assertEqual(listed, sorted(listed))
        self.assertIn(("boss", "Administrator"), listed)
        self.assertIn(("zeta-operator", "Operator"), listed)
        self.assertNotIn("<tt:Password>", outcome["xml"])
        self.assertEqual(self.ok("getUsers", user=("boss", PW[1]))["result"], outcome["result"])

        outcome = self.ok("setUsers", [
            {"username": "zeta-operator", "password": PW[2], "userLevel": "User"}])
        self.assertEqual(self.names()["zeta-operator"], "User")

        self.ok("deleteUsers", ["boss"])
        self.assertNotIn("boss", self.names())
        self.assertFalse(self.onvif("getUsers", user=("boss", PW[1]))["ok"])

    def test_refusals_of_the_service(self):
        long_name = "n" * 33
        cases = [
            ("createUsers", [{"username": "a", "password": PW[0], "userLevel": "User"}],
             "Sender|ter:OperationProhibited|The username is too short."),
            ("createUsers", [{"username": long_name, "password": PW[0], "userLevel": "User"}],
             "Sender|ter:OperationProhibited|ter:UsernameTooLong|The username is too long."),
            ("createUsers", [{"username": "admin", "password": PW[0], "userLevel": "User"}],
             "Sender|ter:OperationProhibited|ter:UsernameClash|Username already exists."),
            ("createUsers", [{"username": "bad#name", "password": PW[0], "userLevel": "User"}],
             "Sender|ter:InvalidArgVal|Invalid username"),
            ("createUsers", [{"username": "weakling", "password": "Short-1a", "userLevel": "User"}],
             "Sender|ter:OperationProhibited|ter:PasswordTooWeak|Too weak password."),
            ("createUsers", [{"username": "wordy", "password": "Aa-1" * 17, "userLevel": "User"}],
             "Sender|ter:OperationProhibited|ter:PasswordTooLong|The password is too long."),
            ("setUsers", [{"username": "ghost", "password": PW[0], "userLevel": "User"}],
             "Sender|ter:InvalidArgVal|ter:UsernameMissing|Username not recognized."),
            ("deleteUsers", ["admin"],
             "Sender|ter:InvalidArgVal|ter:FixedUser|Client trying to remove fixed user."),
            ("deleteUsers", ["ghost"],
             "Sender|ter:InvalidArgVal|ter:UsernameMissing|Username not recognized."),
        ]
        before = self.names()
        for method, users, expected in cases:
            with self.subTest(method=method, users=users):
                self.assertRefused(self.onvif(method, users), expected)
        self.assertEqual(self.names(), before)

    def test_reused_password_is_refused(self):
        self.ok("createUsers", [{"username": "rotator", "password": PW[0], "userLevel": "User"}])
        self.ok("setUsers", [{"username": "rotator", "password": PW[1], "userLevel": "User"}])
        self.assertRefused(
            self.onvif("setUsers", [{"username": "rotator", "password": PW[0],
                                     "userLevel": "User"}]),
            "Sender|ter:OperationProhibited|Password has already been used")

    def test_too_many_users(self):
        users = [{"username": "many%04d" % i, "password": PW[0], "userLevel": "User"}
                 for i in range(1025)]
        self.assertRefused(
            self.onvif("createUsers", users),
            "Receiver|ter:Action|ter:TooManyUsers|Maximum number of supported users exceeded.")
        self.assertNotIn("many0000", self.names())

    def test_anonymous_create_is_challenged(self):
        body = envelope("<d:CreateUsers>%s</d:CreateUsers>"
                        % user_xml("intruder", PW[0], "Administrator"))
        status, headers, reply = base.curl(
            "http://127.0.0.1:%d/onvif/device_service" % self.port, body)
        self.assertEqual(status, "HTTP/1.1 401 Unauthorized")
        self.assertTrue(headers[0].startswith('WWW-Authenticate: Digest realm="Frelan"'), headers)
        self.assertIn("ter:NotAuthorized", reply)
        self.assertNotIn("intruder", self.names())

    def test_z_no_password_in_the_logs(self):
        with open(self.log) as f:
            log = f.read()
        for password in PW:
            self.assertNotIn(password, log)


# The security interface's user calls: each records its argument and answers
# the status (or users text) set through the control interface; a status of
# -1 is a failing call.
STAND_IN = r'''
import json
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
NAME = "com.vantrel.system.security"
CONTROL = "com.vantrel.test.SecurityStandIn"

class StandIn(dbus.service.Object):
    status = 0
    users = '{ "Users" : [] }'
    calls = []

    def answer(self, call):
        self.calls.append(call)
        if self.status == -1:
            raise dbus.exceptions.DBusException("the service failed")
        return self.status

    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def GetUsers(self):
        self.answer(["GetUsers"])
        return self.users
    @dbus.service.method(NAME, in_signature="s", out_signature="i")
    def AddUsers(self, users):
        return self.answer(["AddUsers", str(users)])
    @dbus.service.method(NAME, in_signature="s", out_signature="i")
    def ModifyUsers(self, users):
        return self.answer(["ModifyUsers", str(users)])
    @dbus.service.method(NAME, in_signature="as", out_signature="i")
    def DeleteUsers(self, names):
        return self.answer(["DeleteUsers"] + [str(n) for n in names])

    @dbus.service.method(CONTROL, in_signature="is", out_signature="")
    def Answer(self, status, users):
        StandIn.status = int(status)
        StandIn.users = str(users)
    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def TakeCalls(self):
        calls = json.dumps(self.calls)
        del self.calls[:]
        return calls

bus = dbus.SystemBus()
name = dbus.service.BusName(NAME, bus)
stand_in = StandIn(bus, "/com/vantrel/system/security")
print("ready", flush=True)
GLib.MainLoop().run()
'''

ACTION_FAILED = "Receiver|ter:Action|Action Failed"
PROHIBITED = "Sender|ter:OperationProhibited|"
WEAK = "Sender|ter:OperationProhibited|ter:PasswordTooWeak|Too weak password."
LONG_PASSWORD = "Sender|ter:OperationProhibited|ter:PasswordTooLong|The password is too long."
ANONYMOUS = ("Sender|ter:OperationProhibited|ter:AnonymousNotAllowed|"
             "User level anonymous is not allowed.")
UNKNOWN_USER = "Sender|ter:InvalidArgVal|ter:UsernameMissing|Username not recognized."
REQUEST_MISSING = "Sender|ter:Tag|ter:request|No Tag"


class StandInUsersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import dbus
        cls.camera = harness.Camera(base.HOSTS)
        write_host_settings(cls.camera, 8)
        cls.camera.start_services()
        # The stand-in takes the authentication service's place.
        gatrold = cls.camera.services[-1]
        cls.camera.end(gatrold)
        cls.stand_in = cls.camera.start(["/usr/bin/python3", "-c", STAND_IN],
                                        stdout=subprocess.PIPE, text=True)
        assert cls.stand_in.stdout.readline().strip() == "ready", "no stand-in"
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        cls.control = dbus.Interface(
            bus.get_object("com.vantrel.system.security", "/com/vantrel/system/security"),
            "com.vantrel.test.SecurityStandIn")
        cls.stubs = os.path.join(cls.camera.dir, "stubs")
        os.makedirs(cls.stubs)
        cls.host, cls.log = base.VorlanHostTest.start_host.__func__(cls)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()
        cls.stand_in.stdout.close()

    def setUp(self):
        self.answer(0)

    def answer(self, status, users='{ "Users" : [] }'):
        self.control.Answer(status, users)
        self.control.TakeCalls()

    def calls(self):
        return json.loads(str(self.control.TakeCalls()))

    def post(self, body):
        _, _, reply = base.curl("http://camera/onvif/device_service", envelope(body),
                                "--unix-socket", base.SOCKET)
        return reply

    def test_user_lists_reach_the_service_as_json(self):
        cases = [
            ("CreateUsers", user_xml('q"uote\\slash', 'p"ass\\word', "Administrator"),
             ["AddUsers", '{ "Users" : [ { "Name" : "q\\"uote\\\\slash", '
                          '"Password" : "p\\"ass\\\\word", "Group" : 1 } ] }']),
            ("CreateUsers", user_xml("op", "pw-op", "Operator") + user_xml("us", "pw-us", "User")
             + user_xml("an", "pw-an", "Anonymous") + user_xml("ex", "pw-ex", "Extended"),
             ["AddUsers", '{ "Users" : [ { "Name" : "op", "Password" : "pw-op", "Group" : 4 }, '
                          '{ "Name" : "us", "Password" : "pw-us", "Group" : 8 }, '
                          '{ "Name" : "an", "Password" : "pw-an", "Group" : 0 }, '
                          '{ "Name" : "ex", "Password" : "pw-ex", "Group" : 2 } ] }']),
            ("SetUser", user_xml("op", None, "User") + user_xml("ex", "pw-new", "Operator"),
             ["ModifyUsers", '{ "Users" : [ { "Name" : "op", "Group" : 8 }, '
                             '{ "Name" : "ex", "Password" : "pw-new", "Group" : 4 } ] }']),
            ("DeleteUsers", "<d:Username>b</d:Username><d:Username>a</d:Username>",
             ["DeleteUsers", "b", "a"]),
        ]
        for operation, body, call in cases:
            with self.subTest(operation=operation):
                reply = self.post("<d:%s>%s</d:%s>" % (operation, body, operation))
                self.assertEqual(fault(reply), "", reply)
                self.assertIn("<Device:%sResponse></Device:%sResponse>"
                              % (operation, operation), reply)
                self.assertEqual(self.calls(), [call])

    def test_requests_refused_before_any_call(self):
        cases = [
            ("CreateUsers", user_xml("nopass", None, "User"), REQUEST_MISSING),
            ("CreateUsers", user_xml("first", "pw", "User") + user_xml(None, "pw", "User"),
             REQUEST_MISSING),
            ("SetUser", user_xml(None, "pw", "User"), REQUEST_MISSING),
            # Without a level the user would have been made an administrator.
            ("CreateUsers", user_xml("nolevel", "pw", None), REQUEST_MISSING),
            ("SetUser", user_xml("nolevel", "pw", None), REQUEST_MISSING),
            ("DeleteUsers", '<d:Username xmlns:i="http://www.w3.org/2001/XMLSchema-instance" '
                            'i:nil="true"/>', REQUEST_MISSING),
            ("CreateUsers", "", ""),
            ("SetUser", "", ""),
            ("DeleteUsers", "", ""),
            ("GetRemoteUser", "",
             "Receiver|ter:ActionNotSupported|Optional Action Not Implemented"),
            ("SetRemoteUser", "<d:RemoteUser><t:Username>r</t:Username>"
                              "<t:UseDerivedPassword>false</t:UseDerivedPassword></d:RemoteUser>",
             "Receiver|ter:ActionNotSupported|Optional Action Not Implemented"),
        ]
        for operation, body, expected in cases:
            with self.subTest(operation=operation, body=body):
                reply = self.post("<d:%s>%s</d:%s>" % (operation, body, operation))
                self.assertEqual(fault(reply), expected, reply)
                self.assertEqual(self.calls(), [])

    def test_statuses_become_answers(self):
        create = "<d:CreateUsers>%s</d:CreateUsers>" % user_xml("u", "pw", "User")
        modify = "<d:SetUser>%s</d:SetUser>" % user_xml("u", "pw", "User")
        delete = "<d:DeleteUsers><d:Username>u</d:Username></d:DeleteUsers>"
        table = {
            # status: CreateUsers, SetUser, DeleteUsers
            0: ("", "", ""),
            1: (PROHIBITED + "The username is too short.", ACTION_FAILED, ACTION_FAILED),
            2: (PROHIBITED + "ter:UsernameTooLong|The username is too long.", ACTION_FAILED,
                ACTION_FAILED),
            3: ("Sender|ter:InvalidArgVal|Invalid username", ACTION_FAILED, ACTION_FAILED),
            4: (PROHIBITED + "ter:UsernameClash|Username already exists.", ACTION_FAILED,
                ACTION_FAILED),
            5: (WEAK, WEAK, ACTION_FAILED),
            6: (LONG_PASSWORD, LONG_PASSWORD, ACTION_FAILED),
            7: (PROHIBITED + "User level is not allowed.", PROHIBITED + "User level is not allowed.",
                ACTION_FAILED),
            8: (ANONYMOUS, ANONYMOUS, ACTION_FAILED),
            9: ("Receiver|ter:Action|ter:TooManyUsers|Maximum number of supported users exceeded.",
                ACTION_FAILED, ACTION_FAILED),
            10: (ACTION_FAILED, UNKNOWN_USER, UNKNOWN_USER),
            11: (ACTION_FAILED, ACTION_FAILED,
                 "Sender|ter:InvalidArgVal|ter:FixedUser|Client trying to remove fixed user."),
            12: (ACTION_FAILED, ACTION_FAILED, ACTION_FAILED),
            13: (WEAK, WEAK, ACTION_FAILED),
            14: (PROHIBITED + "Password has already been used",
                 PROHIBITED + "Password has already been used", ACTION_FAILED),
            15: (PROHIBITED + "Password has been changed too recently",
                 PROHIBITED + "Password has been changed too recently", ACTION_FAILED),
            99: (ACTION_FAILED, ACTION_FAILED, ACTION_FAILED),
            -1: (ACTION_FAILED, ACTION_FAILED, ACTION_FAILED),  # the call itself fails
        }
        for status, expected in table.items():
            self.answer(status)
            for body, answer in zip((create, modify, delete), expected):
                with self.subTest(status=status, body=body):
                    self.assertEqual(fault(self.post(body)), answer)

    def test_users_answered_by_name(self):
        users = json.dumps({"Users": [
            {"Name": "zed", "Group": 4}, {"Name": "amy", "Group": 1},
            {"Name": "zed", "Group": 8}, {"Name": "odd", "Group": 3},
            {"Name": "sixteen", "Group": 16}, {"Name": "ext", "Group": 2.4}]})
        self.answer(0, users)
        reply = self.post("<d:GetUsers/>")
        self.assertEqual(
            re.findall(r"<Device:User><tt:Username>([^<]*)</tt:Username><tt:UserLevel>(\w+)"
                       r"</tt:UserLevel></Device:User>", reply),
            [("amy", "Administrator"), ("ext", "Extended"), ("odd", "Anonymous"),
             ("sixteen", "Anonymous"), ("zed", "User")])

        cases = [
            ('{ "Users" : 7 }', ""),
            ('{ "Other" : [] }', ""),
            ('{ "Users" : [ { "Name" : "x" } ] }', ACTION_FAILED),
            ('{ "Users" : [ { "Group" : 1 } ] }', ACTION_FAILED),
        ]
        for text, expected in cases:
            with self.subTest(answer=text):
                self.answer(0, text)
                reply = self.post("<d:GetUsers/>")
                self.assertEqual(fault(reply), expected, reply)
                self.assertNotIn("<Device:User>", reply)
        # Answers the facade cannot read take the general fault path.
        for text in ('{ "Users" : [ 5 ] }', "not json", '{ "Users" : [ { "Name" : 1, '
                                                         '"Group" : 1 } ] }'):
            with self.subTest(answer=text):
                self.answer(0, text)
                self.assertTrue(fault(self.post("<d:GetUsers/>")).startswith("Receiver|"))
        self.answer(-1)
        self.assertEqual(fault(self.post("<d:GetUsers/>")), ACTION_FAILED)

    def test_z_no_password_in_the_log(self):
        with open(self.log) as f:
            log = f.read()
        for password in ('p"ass', "pw-op", "pw-new"):
            self.assertNotIn(password, log)


if __name__ == "__main__":
    base.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
