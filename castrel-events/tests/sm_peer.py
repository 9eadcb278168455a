"""A VMS system manager for the tests of the camera's SOAP clients.

Serves the device registry, system log, locator and video analytics control
paths on 127.0.0.1 (an ephemeral port, printed as "port N" on the first line
of standard output). Each request is parsed with xml.etree and checked: the
SOAPAction, the namespace table of the envelope, the "evHeader", the order of
the elements and the absence of unset optional ones. One JSON line per
request goes to the record file: the operation, what was sent, and "errors"
(empty when the request is as the VMS expects).

The answer of each operation comes from the answers file, read again for each
request: {"Op": {"kind": "result", "body": "<inner XML>"}} answers a result,
{"kind": "fault", "string": "...", "detail": "..."} a fault (either may be
left out), {"kind": "silent"} nothing at all (the connection is held).
"""
import json
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
NAMESPACES = {
    "SOAP-ENV": ENV,
    "SOAP-ENC": "http://schemas.xmlsoap.org/soap/encoding/",
    "xsi": "http://www.w3.org/2001/XMLSchema-instance",
    "xsd": "http://www.w3.org/2001/XMLSchema",
    "DeviceRegistry": "urn:schemas-vantrel-com:service:DeviceRegistry:1",
    "SystemLog": "urn:schemas-vantrel-com:service:SystemLog:1",
    "SystemManagerLocator": "urn:schemas-vantrel-com:service:SystemManagerLocator:1",
    "VideoAnalytics": "urn:schemas-vantrel-com:service:VideoAnalytics:2",
}
PATHS = {
    "/control/DeviceRegistry-1": "DeviceRegistry",
    "/control/SystemLog-1": "SystemLog",
    "/control/SystemManagerLocator-1": "SystemManagerLocator",
    "/control/VideoAnalytics-2": "VideoAnalytics",
}
OPERATIONS = {
    "DeviceRegistry": ("GetDevices", "DeviceAlive2", "DeviceByeBye"),
    "SystemLog": ("Log",),
    "SystemManagerLocator": ("GetLocation",),
    "VideoAnalytics": ("GetProfileList",),
}

answers_file = sys.argv[1]
record_file = sys.argv[2]
record_lock = threading.Lock()


def names(element):
    return [child.tag for child in element]


def text(element, name):
    found = element.find(name)
    return None if found is None else (found.text or "")


class Checker:
    def __init__(self):
        self.errors = []

    def expect(self, condition, message):
        if not condition:
            self.errors.append(message)

    def order(self, element, expected, where):
        self.expect(names(element) == expected, "%s holds %s, not %s" % (where, names(element), expected))


def check_get_devices(body, c, out):
    c.order(body, ["upnpDvcQuery", "pageReq"], "GetDevices")
    query = body.find("upnpDvcQuery")
    if query is not None:
        c.order(query, ["upnpStates", "attrQueryStrs", "dvcTypeQueryStrs"], "upnpDvcQuery")
        out["upnpState"] = [s.text for s in query.iterfind("upnpStates/upnpState")]
        out["attrQueryStrs"] = [s.text for s in query.iterfind("attrQueryStrs/item/str")]
        out["dvcTypeQueryStrs"] = [s.text for s in query.iterfind("dvcTypeQueryStrs/item/str")]
    page = body.find("pageReq")
    if page is not None:
        c.expect(all(n == "dontKnow" for n in names(page)), "pageReq holds %s" % names(page))
        out["dontKnow"] = [d.text or "" for d in page]


def check_alive(body, c, out):
    c.order(body, ["renewal", "pageReq"], "DeviceAlive2")
    renewal = body.find("renewal")
    if renewal is not None:
        c.order(renewal, ["flags", "udn", "devDescUrl", "timeout", "sysCfgQuery"], "renewal")
        for name in ("flags", "timeout"):
            value = text(renewal, name)
            out[name] = int(value) if value is not None else None
        out["udn"] = text(renewal, "udn")
        out["devDescUrl"] = text(renewal, "devDescUrl")
        out["sysCfgQuery"] = [s.text for s in renewal.iterfind("sysCfgQuery/item/str")]
    out["pageReq"] = text(body, "pageReq")


def check_log(body, c, out):
    c.order(body, ["logEntry", "logId"], "Log")
    entry = body.find("logEntry")
    if entry is not None:
        expected = ["time", "deviceUDN", "deviceURN"]
        if entry.find("serviceURN") is not None:
            expected.append("serviceURN")
        expected.append("logMessage")
        c.order(entry, expected, "logEntry")
        out["time"] = text(entry, "time")
        out["deviceUDN"] = text(entry, "deviceUDN")
        out["deviceURN"] = text(entry, "deviceURN")
        out["serviceURN"] = text(entry, "serviceURN")
        message = entry.find("logMessage")
        if message is not None:
            has_params = message.find("params") is not None
            c.order(message, ["fileId", "identifier"] + (["params"] if has_params else []), "logMessage")
            if has_params:
                params = message.find("params")
                c.expect(len(params) > 0, "params without param")
                c.expect(all(n == "param" for n in names(params)), "params holds %s" % names(params))
            out["fileId"] = text(message, "fileId")
            out["identifier"] = int(text(message, "identifier") or -1)
            out["params"] = [p.text or "" for p in message.iterfind("params/param")] if has_params else None
    log_id = body.find("logId")
    if log_id is not None:
        c.expect(len(log_id) == 0, "logId holds %s" % names(log_id))


def check_empty(body, c, out):
    c.expect(len(body) == 0, "%s holds %s" % (body.tag, names(body)))
    c.expect((body.text or "").strip() == "", "%s has text %r" % (body.tag, body.text))


CHECKS = {
    "GetDevices": check_get_devices,
    "DeviceAlive2": check_alive,
    "DeviceByeBye": lambda body, c, out: (c.order(body, ["deviceUdn"], "DeviceByeBye"),
                                          out.update(deviceUdn=text(body, "deviceUdn"))),
    "Log": check_log,
    "GetLocation": check_empty,
    "GetProfileList": check_empty,
}


def all_unqualified(element, c):
    for child in element.iter():
        if child is element:
            continue
        c.expect(not child.tag.startswith("{"), "qualified inner element %s" % child.tag)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8", "replace")
        c = Checker()
        out = {"path": self.path}
        service = next((s for p, s in PATHS.items() if self.path.endswith(p)), None)
        c.expect(service is not None, "unknown path %s" % self.path)
        operation = None
        try:
            root = ET.fromstring(raw)
        except ET.ParseError as error:
            c.errors.append("not XML: %s" % error)
            root = None
        if root is not None and service is not None:
            for prefix, uri in NAMESPACES.items():
                c.expect('xmlns:%s="%s"' % (prefix, uri) in raw, "no xmlns:%s" % prefix)
            c.expect(root.tag == "{%s}Envelope" % ENV, "root %s" % root.tag)
            c.expect(root.get("{%s}encodingStyle" % ENV) is None, "encodingStyle set")
            header = root.find("{%s}Header" % ENV)
            body = root.find("{%s}Body" % ENV)
            namespace = NAMESPACES[service]
            if service == "VideoAnalytics":
                c.expect(header is None or len(header) == 0, "header on GetProfileList")
            else:
                c.expect(header is not None and names(header) == ["{%s}evHeader" % namespace],
                         "header %s" % (names(header) if header is not None else None))
                if header is not None and len(header):
                    ev = header[0]
                    c.order(ev, ["userID", "UCN"], "evHeader")
                    c.expect(text(ev, "userID") == "0", "userID %s" % text(ev, "userID"))
                    out["ucn"] = text(ev, "UCN")
            if body is not None and len(body) == 1:
                element = body[0]
                for name in OPERATIONS[service]:
                    if element.tag == "{%s}%s" % (namespace, name):
                        operation = name
                c.expect(operation is not None, "body element %s" % element.tag)
                if operation is not None:
                    action = "%s#%s" % (namespace, operation)
                    got = (self.headers.get("SOAPAction") or "").strip('"')
                    c.expect(got == action, "SOAPAction %s" % got)
                    all_unqualified(element, c)
                    CHECKS[operation](element, c, out)
            else:
                c.errors.append("body holds %s" % (names(body) if body is not None else None))
        out["op"] = operation
        out["errors"] = c.errors
        with record_lock, open(record_file, "a") as f:
            f.write(json.dumps(out) + "\n")
        try:
            with open(answers_file) as f:
                answers = json.load(f)
        except (OSError, ValueError):
            answers = {}
        answer = answers.get(operation or "", {"kind": "result", "body": ""})
        kind = answer.get("kind")
        if kind == "silent":
            time.sleep(answer.get("seconds", 5))
            self.close_connection = True
            return
        status = 200
        if kind == "fault":
            status = 500
            inner = "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
            if "string" in answer:
                inner += "<faultstring>%s</faultstring>" % answer["string"]
            if "detail" in answer:
                inner += "<detail>%s</detail>" % answer["detail"]
            inner += "</SOAP-ENV:Fault>"
        else:
            inner = answer.get("body", "")
        declarations = " ".join('xmlns:%s="%s"' % item for item in NAMESPACES.items())
        reply = ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope %s><SOAP-ENV:Body>%s'
                 "</SOAP-ENV:Body></SOAP-ENV:Envelope>" % (declarations, inner)).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
