"""The event service of the web service's test host behind lighttpd with the
login step: the npm onvif client, exact envelopes by curl, and push consumers
of the test's own. Run inside scripts/isolate: argv[1] is the folder of the
host programs."""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "hosts", "gatrold", "tests"))
sys.path.insert(0, os.path.join(TOP, "vorlan", "testing", "onvif-client"))
import harness  # noqa: E402
import onvif_client  # noqa: E402
import vorlan_host_test as front  # noqa: E402

ADMIN = "admin"
PASSWORD = "Harness-Admin-Pw1"
OPERATOR = "events-operator"
OPERATOR_PASSWORD = "Operator-Pw-1"
SECURITY = "com.vantrel.system.security"
NS = ('xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
      'xmlns:a="http://www.w3.org/2005/08/addressing" '
      'xmlns:tev="http://www.onvif.org/ver10/events/wsdl" '
      'xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2" '
      'xmlns:v="urn:schemas-vantrel-com:addressing:1" '
      'xmlns:t="urn:schemas-vantrel-com:service:Test:1"')
# The subscription id in the address of a reference.
ID = re.compile(r"\?id=(urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")


def envelope(body, header=""):
    return "<s:Envelope %s><s:Header>%s</s:Header><s:Body>%s</s:Body></s:Envelope>" % (
        NS, header, body)


def by_id(subscription):
    return "<v:SubscriptionId>%s</v:SubscriptionId>" % subscription


def publish(text):
    return "<t:Publish><text>%s</text></t:Publish>" % text


class Consumer:
    """A push consumer: an HTTP server on loopback that keeps every request
    (its connection number, headers and body) and answers 202."""

    def __init__(self):
        self.requests = []
        self.connections = 0
        self.lock = threading.Lock()
        consumer = self

        class Handler(BaseHTTPRequestHandler):
            def setup(self):
                super().setup()
                with consumer.lock:
                    consumer.connections += 1
                    self.number = consumer.connections

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with consumer.lock:
                    consumer.requests.append((self.number, dict(self.headers),
                                              body.decode(errors="replace")))
                self.send_response(202)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/consumer" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class EventServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        host_test = front.VorlanHostTest
        host_test.setUpClass()
        cls.host_test = host_test
        cls.camera = host_test.camera
        cls.port = host_test.port
        cls.url = "http://127.0.0.1:%d/onvif/eventing_service" % cls.port
        import dbus
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        proxy = dbus.Interface(bus.get_object(SECURITY, "/" + SECURITY.replace(".", "/")),
                               SECURITY)
        answer = proxy.AddUsers(json.dumps({"Users": [
            {"Name": OPERATOR, "Password": OPERATOR_PASSWORD, "Group": 4}]}))
        bus.close()
        assert int(answer) == 0, answer
        # The test topic exists once something was published on it.
        status, _ = cls.post_to("/control/Test-1", envelope(publish("first")), None)
        assert status == 200, status

    @classmethod
    def tearDownClass(cls):
        if cls.host_test.host.poll() is not None:
            with open(cls.host_test.log, errors="replace") as f:
                sys.stderr.write("the host ended (%s); its log ends:\n%s\n"
                                 % (cls.host_test.host.returncode, f.read()[-4000:]))
        cls.host_test.tearDownClass()

    @classmethod
    def post_to(cls, path, body, user=(ADMIN, PASSWORD)):
        args = ["-u", "%s:%s" % user] if user else []
        out = subprocess.run(
            ["curl", "-sS", "--max-time", "30", "-o", "-", "-w", "\n%{http_code}", *args,
             "-H", "Content-Type: application/soap+xml", "--data-binary", body,
             "http://127.0.0.1:%d%s" % (cls.port, path)],
            capture_output=True, check=True, timeout=40).stdout.decode()
        reply, _, status = out.rpartition("\n")
        return int(status), reply

    def post(self, body, header="", user=(ADMIN, PASSWORD)):
        return self.post_to("/onvif/eventing_service", envelope(body, header), user)

    def publish(self, text):
        status, reply = self.post_to("/control/Test-1", envelope(publish(text)), None)
        self.assertEqual(status, 200, reply)

    def create_pull_point(self, time="PT60S"):
        status, reply = self.post("<tev:CreatePullPointSubscription><tev:InitialTerminationTime>"
                                  "%s</tev:InitialTerminationTime>"
                                  "</tev:CreatePullPointSubscription>" % time)
        self.assertEqual(status, 200, reply)
        return ID.search(reply).group(1)

    def subscribe(self, address, header=""):
        status, reply = self.post(
            "<wsnt:Subscribe><wsnt:ConsumerReference><a:Address>%s</a:Address>"
            "</wsnt:ConsumerReference><wsnt:InitialTerminationTime>PT60S"
            "</wsnt:InitialTerminationTime></wsnt:Subscribe>" % address, header)
        self.assertEqual(status, 200, reply)
        return ID.search(reply).group(1)

    def take_states(self, subscription):
        """Pulls the monitoring states every new subscription gets first."""
        status, reply = self.pull(by_id(subscription))
        self.assertEqual(status, 200, reply)
        self.assertIn("tns1:Monitoring/OperatingTime/LastClockSynchronization", reply)

    def pull(self, header, timeout="PT1S", limit=10):
        return self.post("<tev:PullMessages><tev:Timeout>%s</tev:Timeout><tev:MessageLimit>%d"
                         "</tev:MessageLimit></tev:PullMessages>" % (timeout, limit), header)

    def log(self):
        with open(self.host_test.log, errors="replace") as f:
            return f.read()

    def onvif(self, steps, user=(ADMIN, PASSWORD)):
        return onvif_client.steps(steps, port=self.port, username=user[0], password=user[1])

    # ------------------------------------------------------- the onvif client

    def test_onvif_client_reads_properties_and_capabilities(self):
        outcome = self.onvif([{"method": "getEventProperties"},
                              {"method": "getEventServiceCapabilities"}])
        self.assertTrue(outcome["ok"], outcome)
        properties, capabilities = outcome["steps"]
        xml = properties["xml"]
        self.assertRegex(xml, r'<tns1:Test\s*><Published\s+wstop:topic="true">')
        for text in ("http://www.onvif.org/onvif/ver10/topics/topicns.xml",
                     "<wsnt:FixedTopicSet>true</wsnt:FixedTopicSet>",
                     "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                     "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete",
                     "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter",
                     "http://www.onvif.org/ver10/schema/onvif.xsd"):
            self.assertIn(text, xml)
        self.assertRegex(capabilities["xml"], r'WSPullPointSupport="true"[^>]*MaxPullPoints="25"')

    def test_onvif_client_pulls_renews_and_unsubscribes(self):
        outcome = self.onvif([
            {"method": "createPullPointSubscription"},
            {"post": "/control/Test-1", "body": envelope(publish("pulled-by-client"))},
            {"method": "pullMessages", "args": [{}]},
            {"method": "renew", "args": [{}]},
            {"method": "unsubscribe"},
        ])
        self.assertTrue(outcome["ok"], outcome)
        created, _, pulled, renewed, _ = outcome["steps"]
        self.assertRegex(created["xml"], r"<wsnt:TerminationTime>\d{4}-")
        self.assertIn('Value="pulled-by-client"', pulled["xml"])
        self.assertIn("tns1:Test/Published", pulled["xml"])
        self.assertRegex(renewed["xml"], r"<wsnt:TerminationTime>\d{4}-")

    def test_onvif_client_second_pull_answers_the_first_empty(self):
        outcome = self.onvif([
            {"method": "createPullPointSubscription"},
            {"method": "pullMessages", "args": [{}]},  # the monitoring states
            {"method": "pullMessages", "args": [{}], "concurrent": 2},
            {"method": "unsubscribe"},
        ])
        self.assertTrue(outcome["ok"], outcome)
        self.assertIn("tns1:Monitoring/ProcessorUsage", outcome["steps"][1]["xml"])
        pulled = outcome["steps"][2]["xml"]
        self.assertRegex(pulled, r"<Event:CurrentTime>\d{4}-.*<Event:TerminationTime>\d{4}-")
        self.assertNotIn("NotificationMessage", pulled)

    def test_onvif_client_subscribes_a_push_consumer(self):
        consumer = Consumer()
        try:
            outcome = self.onvif([
                {"method": "subscribe", "args": [{"url": consumer.url}]},
                {"post": "/control/Test-1", "body": envelope(publish("pushed-to-client"))},
            ])
            self.assertTrue(outcome["ok"], outcome)
            # The monitoring states come first, in a Notify of their own.
            self.assertTrue(harness.wait_until(lambda: len(consumer.requests) >= 2))
            self.assertIn("tns1:Monitoring/", consumer.requests[0][2])
            self.assertIn('Value="pushed-to-client"', consumer.requests[1][2])
        finally:
            consumer.close()

    # ------------------------------------------------------------- pull points

    def test_pull_without_messages_answers_after_its_timeout(self):
        subscription = self.create_pull_point()
        self.take_states(subscription)
        status, reply = self.pull(by_id(subscription), "PT1S")
        self.assertEqual(status, 200, reply)
        self.assertRegex(reply, r"<Event:CurrentTime>\d{4}-.*</Event:CurrentTime>"
                                r"<Event:TerminationTime>\d{4}-")
        self.assertNotIn("NotificationMessage", reply)

    def test_messages_carry_the_reference_of_a_header_id_only(self):
        for addressed_by_query in (False, True):
            subscription = self.create_pull_point()
            self.publish("queued")
            header = ("<a:To>%s?id=%s</a:To>" % (self.url, subscription) if addressed_by_query
                      else by_id(subscription))
            status, reply = self.pull(header)
            self.assertEqual(status, 200, reply)
            self.assertIn('Value="queued"', reply)
            self.assertEqual("SubscriptionReference" in reply, not addressed_by_query)

    def test_second_pull_answers_the_first_empty(self):
        subscription = self.create_pull_point()
        self.take_states(subscription)
        first = {}

        def long_pull():
            first["answer"] = self.pull(by_id(subscription), "PT60S")

        thread = threading.Thread(target=long_pull)
        thread.start()
        # Each short pull either answers the waiting long one or, when it came
        # first, ends after its own second.
        self.assertTrue(harness.wait_until(
            lambda: self.pull(by_id(subscription), "PT1S") and not thread.is_alive(), 30))
        thread.join()
        status, reply = first["answer"]
        self.assertEqual(status, 200, reply)
        self.assertIn("<Event:TerminationTime>", reply)
        self.assertNotIn("NotificationMessage", reply)

    # ------------------------------------------------------------------- push

    def test_push_consumer_gets_one_connection_per_batch(self):
        consumer = Consumer()
        try:
            header = ("<a:MessageID>urn:uuid:11111111-2222-3333-4444-555555555555</a:MessageID>"
                      "<a:ReplyTo><a:Address>http://client.example/reply</a:Address></a:ReplyTo>")
            subscription = self.subscribe(consumer.url, header)
            self.publish("push-one")
            self.publish("push-two")
            # After the Notify of the monitoring states.
            self.assertTrue(harness.wait_until(lambda: len(consumer.requests) >= 3))
            self.assertIn("tns1:Monitoring/", consumer.requests[0][2])
            (c1, h1, b1), (c2, h2, b2) = consumer.requests[1:3]
            self.assertNotEqual(c1, c2)
            ids = [re.search(r"<wsa5:MessageID[^>]*>(.*?)</wsa5:MessageID>", b).group(1)
                   for b in (b1, b2)]
            self.assertNotEqual(ids[0], ids[1])
            for body, text in ((b1, "push-one"), (b2, "push-two")):
                self.assertRegex(body, r"<wsa5:Action[^>]*>http://docs.oasis-open.org/wsn/bw-2/"
                                       r"NotificationConsumer/Notify</wsa5:Action>")
                self.assertRegex(body, r"<wsa5:RelatesTo[^>]*>urn:uuid:11111111-2222-3333-4444-"
                                       r"555555555555</wsa5:RelatesTo>")
                self.assertRegex(body, r"<wsa5:To[^>]*>http://client.example/reply</wsa5:To>")
                self.assertIn("<wsnt:Notify>", body)
                self.assertIn('Value="%s"' % text, body)
                self.assertIn(subscription, body)
        finally:
            consumer.close()

    def test_refusing_consumer_is_logged_and_kept(self):
        port = front.free_port()  # nothing listens there
        subscription = self.subscribe("http://127.0.0.1:%d/gone" % port)
        self.publish("to-nobody")
        self.assertTrue(harness.wait_until(
            lambda: "Connect: unable to create new socket" in self.log()))
        status, reply = self.post("<wsnt:Renew><wsnt:TerminationTime>PT30S</wsnt:TerminationTime>"
                                  "</wsnt:Renew>", by_id(subscription))
        self.assertEqual(status, 200, reply)
        self.assertIn(subscription, reply)  # the reference parameters of the reply header

    def test_consumer_name_never_reaches_a_local_socket(self):
        trap = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        path = "/tmp/sockets/event-trap"
        trap.bind(path)
        trap.listen(4)
        trap.setblocking(False)
        try:
            for name in ("event-trap", "tavik-settings-server", "user:Secret-Pw@event-trap"):
                self.subscribe("http://%s/" % name)
            self.publish("to-a-name")
            self.assertTrue(harness.wait_until(
                lambda: "Notify to http://tavik-settings-server/ dropped" in self.log()))
            self.assertNotIn("Secret-Pw", self.log())
            with self.assertRaises(BlockingIOError):
                trap.accept()
        finally:
            trap.close()
            os.unlink(path)

    # ------------------------------------------------------ exact envelopes

    def test_refusals(self):
        pull_point = self.create_pull_point()
        push = self.subscribe("http://127.0.0.1:9/")
        removed = self.create_pull_point()
        status, _ = self.post("<wsnt:Unsubscribe/>", by_id(removed))
        self.assertEqual(status, 200)

        def pull(timeout, limit, header=by_id(pull_point)):
            return ("<tev:PullMessages><tev:Timeout>%s</tev:Timeout><tev:MessageLimit>%s"
                    "</tev:MessageLimit></tev:PullMessages>" % (timeout, limit), header)

        def create(time, extra=""):
            return ("<tev:CreatePullPointSubscription><tev:InitialTerminationTime>%s"
                    "</tev:InitialTerminationTime>%s</tev:CreatePullPointSubscription>"
                    % (time, extra), "")

        cases = [
            (pull("soon", 1), 400, "Invalid timeout"),
            (pull("PT0S", 1), 400, "Timeout non-positive"),
            (pull("PT91S", 1), 400, "Timeout exceeds maximum"),
            (pull("PT1S", 0), 400, "Non-positive message limit"),
            (pull("PT1S", 1, ""), 400, "Invalid endpoint reference"),
            (pull("PT1S", 1, by_id(push)), 400, "Failed to retrieve message"),
            (pull("PT1S", 1, by_id(removed)), 400, "Failed to retrieve message"),
            (create("PT901S"), 400, "Requested timeout exceeds maximum of "),
            (create("2001-01-01T00:00:00Z"), 400, "Requested timeout is in the past"),
            (create("sometime"), 400, "Invalid specification"),
            (create("PT10S", "<tev:SubscriptionPolicy><tev:ChangedOnly/></tev:SubscriptionPolicy>"),
             400, "UnrecognizedPolicyRequestFault"),
            (("<wsnt:Renew/>", by_id(pull_point)), 400, "Invalid specification"),
            (("<wsnt:Renew><wsnt:TerminationTime>PT10S</wsnt:TerminationTime></wsnt:Renew>",
              by_id(removed)), 400, "Unknown subscription id " + removed),
            (("<wsnt:Unsubscribe/>", by_id(removed)), 500, "Nonexistent subscription"),
            (("<tev:SetSynchronizationPoint/>", by_id(removed)), 200,
             "SetSynchronizationPointResponse"),
            (("<tev:Seek><tev:UtcTime>2020-01-01T00:00:00Z</tev:UtcTime></tev:Seek>", ""), 500,
             "Optional Action Not Implemented"),
            (("<wsnt:Subscribe><wsnt:ConsumerReference/></wsnt:Subscribe>", ""), 500,
             "consumerReference-&gt;Address"),
        ]
        for element in ("<wsnt:GetCurrentMessage><wsnt:Topic Dialect=\"x\">tns1:A</wsnt:Topic>"
                        "</wsnt:GetCurrentMessage>", "<wsnt:CreatePullPoint/>",
                        "<wsnt:DestroyPullPoint/>", "<wsnt:GetMessages/>",
                        "<wsnt:Notify/>", "<wsnt:PauseSubscription/>",
                        "<wsnt:ResumeSubscription/>"):
            cases.append(((element, by_id(pull_point)), 500, "ResourceUnavailableFault"))
        for (body, header), code, text in cases:
            with self.subTest(body=body, header=header):
                status, reply = self.post(body, header)
                self.assertEqual(status, code, reply)
                self.assertIn(text, reply)
        # Nothing refused above made a subscription.
        status, reply = self.post("<tev:PullMessages><tev:Timeout>PT1S</tev:Timeout>"
                                  "<tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>",
                                  by_id(pull_point))
        self.assertEqual(status, 200, reply)

    def test_subscription_limit(self):
        made = []
        body = ("<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT900S"
                "</tev:InitialTerminationTime></tev:CreatePullPointSubscription>")
        try:
            for _ in range(26):
                status, reply = self.post(body)
                if status != 200:
                    break
                made.append(ID.search(reply).group(1))
            self.assertEqual(status, 500, reply)
            self.assertIn("SubscribeCreationFailedFault", reply)
            self.assertIn("Reached limit of 25 subscriptions", reply)
            status, reply = self.post(
                "<wsnt:Subscribe><wsnt:ConsumerReference><a:Address>http://127.0.0.1:9/"
                "</a:Address></wsnt:ConsumerReference></wsnt:Subscribe>")
            self.assertEqual(status, 500, reply)
            self.assertIn("Reached limit of 25 subscriptions", reply)
            self.assertNotIn("SubscribeCreationFailedFault", reply)
        finally:
            for subscription in made:
                self.post("<wsnt:Unsubscribe/>", by_id(subscription))

    def test_event_permission(self):
        status, reply = self.post("<tev:CreatePullPointSubscription/>", "",
                                  (OPERATOR, OPERATOR_PASSWORD))
        self.assertEqual(status, 401, reply)
        self.assertIn("Sender not authorized", reply)
        for body in ("<tev:GetEventProperties/>", "<tev:GetServiceCapabilities/>"):
            status, reply = self.post(body, "", (OPERATOR, OPERATOR_PASSWORD))
            self.assertEqual(status, 200, reply)


if __name__ == "__main__":
    front.HOSTS = sys.argv.pop(1)
    unittest.main(verbosity=2)
