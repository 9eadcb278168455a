#!/usr/bin/python3
"""A client of the camera's VideoAnalytics SOAP service (python3 standard
library only), over the service's local socket or an HTTP URL.

As a program:
  videoanalytics_client.py [--socket PATH | --url URL] [--soap12] OPERATION [NAME=VALUE]...
e.g.
  videoanalytics_client.py GetProfileList
  videoanalytics_client.py CreateProfile name=Front
  videoanalytics_client.py SetProfileScene profileId=0 scene=@scene.xml   (@ reads a file)
  videoanalytics_client.py GetBehaviorAvailability profileId=0
GetProfileList prints one line per profile ("ID<TAB>NAME", then "active" and
"preset=P" when so); other operations print each child of the response as
NAME=VALUE (a scene or a behaviour's config as its text; availability lists
as one line per behaviour: "behavior" or "hiddenBehavior", the maker id, the
availability number and the name, tab-separated). A fault prints "fault CODE: TEXT" (and the
detail) and exits 1; a closed connection without an answer exits 2.

As a module: Client(socket_path or url).get_profile_list() and the other
operations; faults raise Fault, an unanswered request raises NoReply."""

import argparse
import http.client
import socket
import sys
import urllib.parse
import xml.etree.ElementTree as ET

SOCKET = "/tmp/sockets/sorvik-server"
PATH = "/control/VideoAnalytics-2"
NS = "urn:schemas-vantrel-com:service:VideoAnalytics:2"
ENV11 = "http://schemas.xmlsoap.org/soap/envelope/"
ENV12 = "http://www.w3.org/2003/05/soap-envelope"


class Fault(Exception):
    """A SOAP fault: code (without its prefix: Client, Server, Sender or
    Receiver), text, detail (may be empty) and the HTTP status."""

    def __init__(self, code, text, detail, status):
        super().__init__("%s: %s" % (code, text))
        self.code, self.text, self.detail, self.status = code, text, detail, status


class NoReply(Exception):
    """The service closed the connection without an answer."""


class _UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self._path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self._path)


def _local(tag):
    return tag.rsplit("}", 1)[-1]


class _Raw(str):
    """Markup that call() writes as it is (an element's child elements)."""


def _escape(text):
    if isinstance(text, _Raw):
        return str(text)
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))


class Client:
    """One request per connection, as the service serves them."""

    def __init__(self, where=SOCKET, soap12=False, timeout=30):
        self.where, self.soap12, self.timeout = where, soap12, timeout

    def _connection(self):
        if self.where.startswith("/"):
            return _UnixConnection(self.where, self.timeout), PATH
        url = urllib.parse.urlsplit(self.where)
        connection = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=self.timeout)
        return connection, url.path or PATH

    def call(self, operation, children=()):
        """Posts the operation with its children ((name, value) pairs, in
        order; a value None is left out) and returns the response element."""
        env = ENV12 if self.soap12 else ENV11
        body = "".join("<%s>%s</%s>" % (n, _escape(v), n) for n, v in children if v is not None)
        envelope = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<s:Envelope xmlns:s="%s" xmlns:va="%s"><s:Body><va:%s>%s</va:%s>'
                    "</s:Body></s:Envelope>" % (env, NS, operation, body, operation))
        content_type = ("application/soap+xml; charset=utf-8" if self.soap12
                        else "text/xml; charset=utf-8")
        connection, path = self._connection()
        try:
            connection.request("POST", path, envelope.encode("utf-8"),
                               {"Content-Type": content_type})
            try:
                response = connection.getresponse()
            except (http.client.RemoteDisconnected, ConnectionResetError) as e:
                raise NoReply(str(e)) from e
            data = response.read()
            status = response.status
        finally:
            connection.close()
        root = ET.fromstring(data)
        body = next((c for c in root if _local(c.tag) == "Body"), None)
        if body is None or len(body) == 0:
            raise ValueError("no SOAP body in the answer (HTTP %d)" % status)
        element = body[0]
        if _local(element.tag) == "Fault":
            raise self._fault(element, status)
        return element

    @staticmethod
    def _fault(element, status):
        def find(*names):
            node = element
            for name in names:
                node = next((c for c in node if _local(c.tag) == name), None)
                if node is None:
                    return None
            return node

        def text(node):
            return "" if node is None else "".join(node.itertext())

        if find("faultcode") is not None:  # SOAP 1.1
            code, reason, detail = text(find("faultcode")), find("faultstring"), find("detail")
        else:
            code, reason, detail = text(find("Code", "Value")), find("Reason", "Text"), \
                find("Detail")
        return Fault(code.split(":")[-1], text(reason), text(detail), status)

    @staticmethod
    def _child(element, name, default=""):
        node = next((c for c in element if _local(c.tag) == name), None)
        return default if node is None else (node.text or "")

    # ---- the profile operations

    def get_profile_list(self):
        """[{"id", "name", "active", "preset"}] in the service's order."""
        element = self.call("GetProfileList")
        profiles = []
        for listed in (c for c in element if _local(c.tag) == "profileList"):
            for p in listed:
                profiles.append({"id": int(p.get("id")), "name": p.text or "",
                                 "active": p.get("active") == "true",
                                 "preset": p.get("preset")})
        return profiles

    def get_active_profile(self):
        return int(self._child(self.call("GetActiveProfile"), "profileId", "-1"))

    def create_profile(self, name):
        return int(self._child(self.call("CreateProfile", [("name", name)]), "profileId"))

    def delete_profile(self, profile_id):
        self.call("DeleteProfile", [("profileId", profile_id)])

    def execute_profile(self, profile_id):
        self.call("ExecuteProfile", [("id", profile_id)])

    def stop_profile(self, profile_id):
        self.call("StopProfile", [("profileId", profile_id)])

    def algorithm_control(self, command):
        self.call("AlgorithmControl", [("command", command)])

    def get_profile_scene(self, profile_id):
        return self._child(self.call("GetProfileScene", [("profileId", profile_id)]), "scene")

    def set_profile_scene(self, profile_id, scene):
        self.call("SetProfileScene", [("profileId", profile_id), ("scene", scene)])

    def get_default_scene(self):
        return self._child(self.call("GetDefaultScene"), "scene")

    # ---- the behaviour operations

    @staticmethod
    def _behaviors(element):
        """{"behavior": [...], "hiddenBehavior": [...]}: each entry a dict of
        "type", "userName", "availability" (int), "supportAdvanceMode",
        "fixedPosition" (bools) and "uiFile", "presentationURL" (None when
        absent); None when the answer has no `behaviors`."""
        listed = next((c for c in element if _local(c.tag) == "behaviors"), None)
        if listed is None:
            return None
        lists = {"behavior": [], "hiddenBehavior": []}
        for entry in listed:
            fields = {_local(c.tag): c.text or "" for c in entry}
            lists.setdefault(_local(entry.tag), []).append({
                "type": fields.get("type"), "userName": fields.get("userName"),
                "availability": int(fields.get("availability", "-1")),
                "supportAdvanceMode": fields.get("supportAdvanceMode") == "true",
                "fixedPosition": fields.get("fixedPosition") == "true",
                "uiFile": fields.get("uiFile"), "presentationURL": fields.get("presentationURL")})
        return lists

    def get_behavior_availability(self, profile_id):
        return self._behaviors(self.call("GetBehaviorAvailability",
                                         [("profileId", profile_id)]))

    def get_behavior_availability2(self, active=None):
        """`active` a list of behaviour ids, or None to leave out
        `activeBehaviors`."""
        element = "".join("<behavior>%s</behavior>" % _escape(b) for b in active or ())
        children = [] if active is None else [("activeBehaviors", _Raw(element))]
        return self._behaviors(self.call("GetBehaviorAvailability2", children))

    def get_profile_behavior(self, profile_id, behavior_id):
        return self._child(self.call("GetProfileBehavior", [("profileId", profile_id),
                                                            ("behaviorId", behavior_id)]),
                           "config")

    def set_profile_behavior(self, profile_id, behavior_id, config):
        self.call("SetProfileBehavior", [("profileId", profile_id), ("behaviorId", behavior_id),
                                         ("config", config)])

    def delete_profile_behavior(self, profile_id, behavior_id):
        self.call("DeleteProfileBehavior", [("profileId", profile_id),
                                            ("behaviorId", behavior_id)])

    def get_default_configuration(self, behavior_id):
        """The maker default document, or None when the answer has no
        `config`."""
        element = self.call("GetDefaultConfiguration", [("behaviorId", behavior_id)])
        node = next((c for c in element if _local(c.tag) == "config"), None)
        return None if node is None else (node.text or "")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--socket", default=SOCKET, help="the service's local socket")
    where.add_argument("--url", help="an HTTP URL instead of the socket")
    parser.add_argument("--soap12", action="store_true", help="send SOAP 1.2 envelopes")
    parser.add_argument("operation")
    parser.add_argument("children", nargs="*", metavar="NAME=VALUE")
    args = parser.parse_args(argv)
    children = []
    for item in args.children:
        name, sep, value = item.partition("=")
        if not sep:
            parser.error("not NAME=VALUE: %s" % item)
        if value.startswith("@"):
            with open(value[1:], encoding="utf-8") as f:
                value = f.read()
        children.append((name, value))
    client = Client(args.url or args.socket, args.soap12)
    try:
        if args.operation == "GetProfileList" and not children:
            for p in client.get_profile_list():
                line = "%d\t%s" % (p["id"], p["name"])
                if p["active"]:
                    line += "\tactive"
                if p["preset"] is not None:
                    line += "\tpreset=%s" % p["preset"]
                print(line)
            return 0
        if args.operation in ("GetBehaviorAvailability", "GetBehaviorAvailability2"):
            if args.operation == "GetBehaviorAvailability":
                lists = client.get_behavior_availability(dict(children).get("profileId", -1))
            else:
                active = [v for n, v in children if n == "behavior"]
                lists = client.get_behavior_availability2(active)
            for kind, entries in (lists or {}).items():
                for b in entries:
                    print("%s\t%s\t%d\t%s" % (kind, b["type"], b["availability"], b["userName"]))
            return 0
        element = client.call(args.operation, children)
    except Fault as fault:
        print("fault %s: %s" % (fault.code, fault.text))
        if fault.detail:
            print("detail: %s" % fault.detail)
        return 1
    except NoReply:
        print("no reply: the service closed the connection")
        return 2
    for child in element:
        if len(child):
            print("%s=%s" % (_local(child.tag), ET.tostring(child, encoding="unicode")))
        elif _local(child.tag) in ("scene", "config"):
            print(child.text or "")
        else:
            print("%s=%s" % (_local(child.tag), child.text or ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
