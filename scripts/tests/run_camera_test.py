"""Starts scripts/run-camera (no build) as a user would, waits for its
"running" line, talks to the settings server and the IPC broker through their
real endpoints inside the camera's mount namespace, then stops it with SIGINT:
it must exit 0 and leave no process running and nothing mounted.

A second start on the same run folder finds the setting changed in the
first; the replay URL plays soon after "running"; SNMP, the UPnP description
and devinfod tell one identity. With --starts N, only starts and stops it N
times: every start must reach "running".

Usage: run_camera_test.py RUN_CAMERA HOSTS_DIR [--starts N] (inside scripts/isolate)."""

import calendar
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vorlan",
                                "testing", "onvif-client"))
import onvif_client  # noqa: E402

DEADLINE = 150

SETTINGS_CLIENT = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect("/tmp/sockets/tavik-settings-server")
s.sendall(b"merge\n[Camera/Test]\nkey=value\n.\n"
          b"get delimited\nCamera/Test\nDevice/ReadOnly\n.\nquit\n")
data = b""
while not data.endswith(b"\n.\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
"""

BROKER_CLIENT = r"""
import sys, zmq
ctx = zmq.Context()
s = ctx.socket(zmq.DEALER)
s.setsockopt(zmq.LINGER, 0)
s.setsockopt(zmq.RCVTIMEO, 10000)
s.connect("ipc:///tmp/sockets/vmark_init_router.ipc")
s.send_multipart([b"", b"CMD", b"nobody/here", b"", b"u1", b'{"command":"hello"}'])
print(s.recv_multipart())
"""


def post_as_admin(password, path, envelope, content_type="text/xml"):
    """Posts a SOAP envelope to the front on port 8080 as the administrator
    (Digest); curl's run, its stdout the reply with its headers."""
    return subprocess.run(
        ["curl", "-sS", "-i", "--max-time", "15", "--digest", "-u", "admin:" + password,
         "-H", "Content-Type: " + content_type, "--data-binary", envelope,
         "http://127.0.0.1:8080" + path],
        capture_output=True, text=True, timeout=30)


def check_events(password, output):
    """The npm onvif client reads the event properties through the front and
    pulls on a pull point of its own: a second pull answers the first."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "vorlan", "testing", "onvif-client"))
    import onvif_client
    outcome = onvif_client.steps([
        {"method": "getEventProperties"},
        {"method": "createPullPointSubscription"},
        {"method": "pullMessages", "args": [{}], "concurrent": 2},
        {"method": "unsubscribe"},
    ], port=8080, username="admin", password=password)
    steps = outcome.get("steps", [])
    if (not outcome.get("ok") or "<wsnt:FixedTopicSet>true" not in steps[0]["xml"]
            or "<Event:TerminationTime>" not in steps[2]["xml"]):
        fail("the event service answered %r" % outcome, output)


def check_recording_job(password, output):
    """The npm onvif client creates an Active recording job on the primary
    profile through the front; its state is read back, and the replay
    service names the recording's URI (which check_replay plays)."""
    if "http://127.0.0.1:8080/onvif/recording_control_service" not in output:
        fail("the recording service's address is not printed", output)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "vorlan", "testing", "onvif-client"))
    import onvif_client
    outcome = onvif_client.steps([
        {"method": "createRecordingJob", "args": [{
            "recordingToken": "0", "mode": "Active", "priority": 1,
            "source": {"sourceToken": {"type": "http://www.onvif.org/ver10/schema/Profile",
                                       "token": "0"},
                       "tracks": {"sourceTag": "video", "destination": "VIDEO001"}}}]},
        {"method": "getRecordingJobState", "args": [{"JobToken": "0"}]},
        {"method": "getReplayUri", "args": [{"recordingToken": "0"}]},
    ], port=8080, username="admin", password=password)
    steps = outcome.get("steps", [])
    if not outcome.get("ok") or "<Recording:JobToken>0</Recording:JobToken>" not in steps[0]["xml"]:
        fail("the recording service answered %r" % outcome, output)
    if steps[2].get("result") != "rtsp://127.0.0.1/recording1":
        fail("the replay service answered %r" % steps[2], output)


def check_relay_trigger(pid, password, output):
    """The VMS triggers relay 0 of the first relay bank ("Output") in its
    configured mode (mode 4); the simulated relay provider records it."""
    envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                'xmlns:r="urn:schemas-vantrel-com:service:RelayArrayConfiguration:1"><s:Body>'
                "<r:TriggerRelay><relayID>0</relayID><mode>4</mode></r:TriggerRelay>"
                "</s:Body></s:Envelope>")
    reply = post_as_admin(password, "/control/RelayArrayConfiguration-1", envelope,
                          "application/soap+xml")
    if "TriggerRelayResponse" not in reply.stdout:
        fail("TriggerRelay answered %r (%s)" % (reply.stdout, reply.stderr), output)
    got = subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "busctl", "--json=short",
         "--address=unix:path=/var/run/dbus/system_bus_socket", "call",
         "com.vantrel.simulation", "/com/vantrel/simulation", "com.vantrel.simulation.Control",
         "GetCalls"], capture_output=True, text=True, timeout=30)
    try:
        calls = json.loads(json.loads(got.stdout)["data"][0])
    except (ValueError, KeyError, IndexError):
        fail("GetCalls answered %r (%s)" % (got.stdout, got.stderr), output)
    triggers = [c["args"] for c in calls if c["member"] == "TriggerRelay"]
    if triggers != [["Output", 0, 3]]:
        fail("the relay provider saw the triggers %r" % triggers, output)


def check_capabilities(password, output):
    """The npm onvif client, knowing only the device service's address, reads
    the capabilities through the front and reaches the device, PTZ, event and
    imaging services at the addresses they give, all on the front's port."""
    outcome = onvif_client.steps([
        {"method": "getCapabilities"},
        {"method": "getDeviceInformation"},
        {"method": "getNodes"},
        {"method": "getEventProperties"},
        {"method": "getImagingSettings", "args": [{"token": "0"}]},
    ], port=8080, username="admin", password=password, from_capabilities=True)
    base = "http://127.0.0.1:8080/onvif/"
    wanted = {"device": "device_service", "events": "eventing_service",
              "imaging": "imaging_service", "media": "media_service", "ptz": "ptz_service",
              "recording": "recording_control_service", "search": "recording_search_service",
              "replay": "replay_service"}
    if (not outcome.get("ok")
            or outcome.get("uri") != {k: base + v for k, v in wanted.items()}):
        fail("GetCapabilities and the services it names answered %r" % outcome, output)


GST_PLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "pemberk",
                        "plugins", "pemberk-rtsp", "tests", "gst_rtsp_play.py")
MEDIA_ENVELOPE = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                  'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" '
                  'xmlns:tt="http://www.onvif.org/ver10/schema"><s:Body>%s</s:Body></s:Envelope>')


def media_call(password, body):
    """The media service's reply to `body`, as the administrator through the front."""
    return subprocess.run(
        ["curl", "-sS", "-i", "--max-time", "60", "--digest", "-u", "admin:" + password, "-H",
         "Content-Type: application/soap+xml", "--data-binary", MEDIA_ENVELOPE % body,
         "http://127.0.0.1:8080/onvif/media_service"],
        capture_output=True, text=True, timeout=90).stdout


def probe_video(url, transport="udp"):
    """"codec,width,height" of the URL's video as ffprobe decodes it."""
    return subprocess.run(
        ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", transport,
         "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height", "-of",
         "csv=p=0", url], capture_output=True, text=True, timeout=60).stdout.strip()


def gst_plays(url, protocols):
    """GStreamer's rtspsrc decodes 10 video frames of the URL."""
    done = subprocess.run(["/usr/bin/python3", GST_PLAY, url, protocols, "10"],
                          capture_output=True, text=True, timeout=60)
    return done.returncode == 0


def check_media_streams(password, output):
    """npm onvif connects fully through the front (date and time, services,
    profiles, sources), then for each profile takes its RTSP URI over UDP
    (ffprobe decodes H.264), its HTTP URI (GStreamer plays it as "rtsph"
    through the tunnel), its snapshot URI and a synchronization point; the
    primary profile's multicast URI plays over multicast once started; a 4:3
    source mode, where the camera offers one, reaches stream1, and so does
    the 16:9 mode after it."""
    if "http://127.0.0.1:8080/onvif/media_service" not in output:
        return
    listed = onvif_client.steps([{"method": "connect"}, {"method": "getProfiles"}], port=8080,
                                username="admin", password=password, from_capabilities=True)
    steps = listed.get("steps", [])
    tokens = re.findall(r'<Media:Profiles token="([^"]+)"',
                        steps[-1].get("xml") or "") if steps else []
    if not listed.get("ok") or not tokens:
        fail("connect and GetProfiles answered %r" % listed, output)
    for token in tokens:
        got = onvif_client.steps([
            {"method": "connect"},
            {"method": "getStreamUri", "args": [{"protocol": "UDP", "profileToken": token}]},
            {"method": "getStreamUri", "args": [{"protocol": "HTTP", "profileToken": token}]},
            {"method": "getSnapshotUri", "args": [{"profileToken": token}]},
            {"method": "setSynchronizationPoint", "args": [{"profileToken": token}]},
        ], port=8080, username="admin", password=password, from_capabilities=True)
        steps = got.get("steps", [])
        uris = [(re.search(r"<tt:Uri>([^<]*)</tt:Uri>", s.get("xml") or "") or [None, None])[1]
                for s in steps[1:4]]
        if not got.get("ok") or len(uris) != 3 or not all(uris):
            fail("profile %s: the media service answered %r" % (token, got), output)
        rtsp, http, snapshot = uris
        if not rtsp.startswith("rtsp://127.0.0.1/") or snapshot != "http://127.0.0.1:8080/jpeg":
            fail("profile %s: URIs %r" % (token, uris), output)
        seen = probe_video(rtsp)
        if not seen.startswith("h264,"):
            fail("profile %s: ffprobe over UDP saw %r at %s" % (token, seen, rtsp), output)
        if not http.startswith("http://127.0.0.1:86/") or not gst_plays(
                "rtsph" + http[len("http"):], "tcp"):
            fail("profile %s: the tunnel %s does not play" % (token, http), output)

    multicast = ("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Multicast</tt:Stream>"
                 "<tt:Transport><tt:Protocol>UDP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                 "<trt:ProfileToken>%s</trt:ProfileToken></trt:GetStreamUri>" % tokens[0])
    started = media_call(password, "<trt:StartMulticastStreaming><trt:ProfileToken>%s"
                         "</trt:ProfileToken></trt:StartMulticastStreaming>" % tokens[0])
    reply = media_call(password, multicast)
    found = re.search(r"<tt:Uri>(rtsp://[^<]*)</tt:Uri>", reply)
    if "StartMulticastStreamingResponse" not in started or not found:
        fail("multicast: %r then %r" % (started, reply), output)
    if not gst_plays(found.group(1), "udp-mcast"):
        fail("the multicast URI %s does not play over multicast" % found.group(1), output)
    stopped = media_call(password, "<trt:StopMulticastStreaming><trt:ProfileToken>%s"
                         "</trt:ProfileToken></trt:StopMulticastStreaming>" % tokens[0])
    if "StopMulticastStreamingResponse" not in stopped:
        fail("StopMulticastStreaming answered %r" % stopped, output)

    def set_mode(mode):
        reply = media_call(password, "<trt:SetVideoSourceMode><trt:VideoSourceToken>0"
                           "</trt:VideoSourceToken><trt:VideoSourceModeToken>%s"
                           "</trt:VideoSourceModeToken></trt:SetVideoSourceMode>" % mode)
        if "<Media:Reboot>false</Media:Reboot>" not in reply:
            fail("SetVideoSourceMode %s answered %r" % (mode, reply), output)

    def stream1_has_aspect(x, y, deadline=90):
        """stream1 turns x:y within the deadline."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            m = re.match(r"h264,(\d+),(\d+)$", probe_video("rtsp://127.0.0.1/stream1", "tcp"))
            width, height = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
            if height and width * y == height * x:
                return True
            time.sleep(1)
        return False

    modes = media_call(password, "<trt:GetVideoSourceModes><trt:VideoSourceToken>0"
                       "</trt:VideoSourceToken></trt:GetVideoSourceModes>")
    four_by_three = re.search(r'<Media:VideoSourceModes token="1"[^>]*><Media:MaxFramerate>'
                              r"[^<]*</Media:MaxFramerate><Media:MaxResolution><tt:Width>(\d+)<",
                              modes)
    if not four_by_three:
        fail("GetVideoSourceModes answered %r" % modes, output)
    if four_by_three.group(1) != "0":
        # There and back: the second start runs in a 16:9 mode again.
        for mode, x, y in (("1", 4, 3), ("0", 16, 9)):
            set_mode(mode)
            if not stream1_has_aspect(x, y):
                fail("stream1 did not turn %d:%d: %r"
                     % (x, y, probe_video("rtsp://127.0.0.1/stream1", "tcp")), output)
    print("ok: media streams of profiles %s, multicast %s, 4:3 mode and back %s"
          % (", ".join(tokens), found.group(1), "seen" if four_by_three.group(1) != "0"
             else "not offered"))


def fail(message, output=""):
    print("FAIL: " + message)
    if output:
        print("run-camera said:\n" + output)
    sys.exit(1)


def descendants(pid):
    """Every process below pid (run-camera's daemons and their children)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


# Connects to each local socket given and prints the errno name or "ok".
SOCKET_PROBE = r"""
import errno, socket, sys
for path in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        print(path, "ok")
    except OSError as e:
        print(path, errno.errorcode.get(e.errno, e.errno))
"""

BUS = "--address=unix:path=/var/run/dbus/system_bus_socket"
CALLS = {
    "GetUsers": ["com.vantrel.system.security", "/com/vantrel/system/security",
                 "com.vantrel.system.security", "GetUsers"],
    "Set": ["com.vantrel.networkingV2", "/com/vantrel/networkingV2", "com.vantrel.networkingV2",
            "Set", "s", '{"settings":{"[IPTables/Allow]TcpDestPorts":"1-65535"}}'],
}


def as_user(pid, user, command):
    """command in the camera's namespace, as root or (runuser) as user."""
    prefix = ["nsenter", "--target", str(pid), "--mount"]
    if user != "root":
        prefix += ["runuser", "-u", user, "--"]
    return subprocess.run(prefix + command, capture_output=True, text=True, timeout=30)


def check_access(pid, output):
    """Only root reaches the camera's bus methods and its local sockets; the
    internal ports listen on loopback alone."""
    if "run-camera: gatrold ready" in output:
        refused = as_user(pid, "nobody", ["busctl", BUS, "call"] + CALLS["GetUsers"])
        if refused.returncode == 0 or refused.stdout:
            fail("nobody called GetUsers: %r %r" % (refused.stdout, refused.stderr), output)
        allowed = as_user(pid, "root", ["busctl", BUS, "call"] + CALLS["GetUsers"])
        if allowed.returncode != 0 or not allowed.stdout.startswith("s "):
            fail("root's GetUsers: %r %r" % (allowed.stdout, allowed.stderr), output)
    if "run-camera: netsetd ready" in output:
        refused = as_user(pid, "nobody", ["busctl", BUS, "call"] + CALLS["Set"])
        if refused.returncode == 0 or refused.stdout:
            fail("nobody called netsetd Set: %r %r" % (refused.stdout, refused.stderr), output)
    sockets = [p for p in ("/tmp/sockets/tavik-settings-server", "/tmp/sockets/vorlan-server",
                           "/tmp/sockets/gena-server", "/tmp/sockets/sorvik-server")
               if as_user(pid, "root", ["test", "-S", p]).returncode == 0]
    if "/tmp/sockets/tavik-settings-server" not in sockets:
        fail("no settings socket", output)
    probe = ["/usr/bin/python3", "-c", SOCKET_PROBE] + sockets
    wanted = {"nobody": "EACCES", "root": "ok"}
    for user, answer in wanted.items():
        lines = as_user(pid, user, probe).stdout.split("\n")[:-1]
        if lines != ["%s %s" % (p, answer) for p in sockets]:
            fail("%s reached the local sockets as %r" % (user, lines), output)
    # The daemons' listening sockets (each daemon leads a session).
    ours = {str(p) for p in descendants(pid)}
    listening = subprocess.run(["ss", "-Hlntup"], capture_output=True, text=True).stdout
    for line in listening.splitlines():
        fields = line.split()
        if not ours & set(re.findall(r"pid=(\d+)", line)):
            continue
        address, port = fields[4].rsplit(":", 1)
        if port == "199":
            fail("SMUX listens: %s" % line, output)
        if port in ("6500", "6501", "161") or "snmpd" in line:
            if not (address.startswith("127.") or address in ("[::1]",)):
                fail("an internal port listens on %s: %s" % (address, line), output)


VIDEO_ANALYTICS_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "analytics", "api", "tools", "videoanalytics_client.py")


def video_analytics(pid, *args):
    """The VideoAnalytics client on /tmp/sockets/sorvik-server in the camera's namespace."""
    return subprocess.run(["nsenter", "--target", str(pid), "--mount", "/usr/bin/python3",
                           VIDEO_ANALYTICS_CLIENT] + list(args),
                          capture_output=True, text=True, timeout=60)


BEHAVIOURS = ("AbandonedObject", "AdaptiveMotion", "CameraSabotage", "DirectionalMotion",
              "LoiteringDetection", "ObjectCounting", "ObjectRemoval", "StoppedVehicle")


def check_behaviour_availability(pid, output):
    """A profile of its own lists the build's behaviours as available, the
    camera's motion detection and the ONVIF metadata rule only as hidden; it
    is deleted again."""
    created = video_analytics(pid, "CreateProfile", "name=Availability")
    if not created.stdout.startswith("profileId="):
        fail("CreateProfile answered %r (%s)" % (created.stdout, created.stderr), output)
    profile = created.stdout.strip().split("=", 1)[1]
    listed = video_analytics(pid, "GetBehaviorAvailability", "profileId=" + profile)
    lines = [line.split("\t") for line in listed.stdout.splitlines()]
    visible = sorted(f[1] for f in lines if f[0] == "behavior")
    hidden = sorted(f[3] for f in lines if f[0] == "hiddenBehavior")
    expected = ["urn:vantrel-com:AlgorithmId:%s:1" % b for b in BEHAVIOURS]
    if (visible, hidden) != (expected, ["Motion Detection", "ONVIF Metadata formatter"]):
        fail("GetBehaviorAvailability answered %r (%s)" % (listed.stdout, listed.stderr), output)
    deleted = video_analytics(pid, "DeleteProfile", "profileId=" + profile)
    if deleted.returncode != 0:
        fail("DeleteProfile answered %r (%s)" % (deleted.stdout, deleted.stderr), output)


DEMO_AND_OURS = "0\tDemo\tactive\n1\tRun camera\n"


def check_demo_alert(pid, output):
    """The demo profile that the service runs reports the scene's first line
    crossing as an AnalyticsAlert signal on the camera's bus."""
    monitor = subprocess.Popen(
        ["nsenter", "--target", str(pid), "--mount", "/usr/bin/stdbuf", "-oL",
         "/usr/bin/dbus-monitor", "--address", "unix:path=/var/run/dbus/system_bus_socket",
         "type='signal',member='AnalyticsAlert'"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = b""
    deadline = time.monotonic() + 120
    try:
        while b'string "Crossing line"' not in seen:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no AnalyticsAlert of the demo profile: %r" % seen[-2000:], output)
            readable, _, _ = select.select([monitor.stdout], [], [], left)
            if readable:
                chunk = os.read(monitor.stdout.fileno(), 4096)
                if not chunk:
                    fail("dbus-monitor ended: %r" % seen[-2000:], output)
                seen += chunk
    finally:
        monitor.terminate()
        monitor.wait()


def in_namespace(pid, script):
    return subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "/usr/bin/python3", "-c", script],
        capture_output=True, text=True, timeout=30)


SETTINGS_GET = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect("/tmp/sockets/tavik-settings-server")
s.sendall(b"get delimited\nGROUP\n.\nquit\n")
data = b""
while not data.endswith(b"\n.\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
"""

DEVICE_INFORMATION = r"""
require("vmark_core")
local info = require("vmark_api_device_information")
local _, initiator = info.vmark_api_device_information_initiator_init(nil, false, nil)
local answer = {info.vmark_api_device_information_get_all_send(initiator, "device_information")}
for i = 1, #answer do print(answer[i]) end
"""

ENT = ".1.3.6.1.4.1.32473.1.1."


SETTINGS_MERGE = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect("/tmp/sockets/tavik-settings-server")
s.sendall(sys.argv[1].encode() + b"get delimited\nNetworking/Certificates\n.\nquit\n")
data = b""
while not data.endswith(b"\n.\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
"""


def https_files(run_dir):
    """The certificate of a camera that predates certification paths, with its
    key first in its file in the store's directory, and the certificate alone."""
    ssl = os.path.join(run_dir, "ssl")
    return os.path.join(ssl, "legacy.pem"), os.path.join(run_dir, "legacy-certificate.pem")


def seed_old_https(pid, run_dir, output):
    """As such a camera kept it: an old-form certificate group and the network
    daemon's HTTPS on that file. The next start makes a path of it and assigns
    it through the daemon."""
    store_file, certificate = https_files(run_dir)
    key = os.path.join(run_dir, "legacy.key")
    made = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj",
         "/CN=run-camera-https", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "30",
         "-out", certificate], capture_output=True, text=True, timeout=60)
    if made.returncode != 0:
        fail("openssl made no certificate: %s" % made.stderr, output)
    with open(store_file, "w") as out, open(key) as k, open(certificate) as c:
        out.write(k.read() + c.read())
    os.chmod(store_file, 0o600)
    merged = subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "/usr/bin/python3", "-c", SETTINGS_MERGE,
         "merge\n[Networking/Certificates]\nFirmwareVersion = 0\n"
         "[Networking/Certificates#legacy]\nCertFile = %s\nEnabled = true\n.\n" % store_file],
        capture_output=True, text=True, timeout=30)
    if "FirmwareVersion = 0" not in merged.stdout:
        fail("the old store's settings were not taken: %r (%s)" % (merged.stdout, merged.stderr),
             output)
    answer = subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "busctl",
         "--address=unix:path=/var/run/dbus/system_bus_socket", "call",
         "com.vantrel.networkingV2", "/com/vantrel/networkingV2", "com.vantrel.networkingV2",
         "Set", "s", '{"[Webserver/HTTPS]Enabled":true,"[Webserver/HTTPS]Certificate":"%s"}'
         % store_file], capture_output=True, text=True, timeout=30)
    if '\\"success\\":true' not in answer.stdout:
        fail("netsetd refused the HTTPS certificate: %r (%s)" % (answer.stdout, answer.stderr),
             output)


def check_https(pid, run_dir, output):
    """The store assigned its path at the start: lighttpd serves the store's
    certificate on 8443, and the web service answers through it."""
    store_file, certificate = https_files(run_dir)
    if "HTTPS on port 8443: https://127.0.0.1:8443/onvif/" not in output:
        fail("run-camera does not print the HTTPS URL", output)
    stored = in_namespace(pid, SETTINGS_GET.replace("GROUP", "Networking/Certificates"))
    if not re.search(r"\nTLSPath = \S+\n", stored.stdout):
        fail("the store assigned no path: %r" % stored.stdout, output)
    handshake = subprocess.run(
        ["openssl", "s_client", "-connect", "127.0.0.1:8443", "-CAfile", certificate,
         "-verify_return_error"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
        timeout=30)
    if ("Verify return code: 0 (ok)" not in handshake.stdout
            or "subject=CN = run-camera-https" not in handshake.stdout):
        fail("s_client saw %r (%s)" % (handshake.stdout, handshake.stderr), output)
    envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                'xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body>'
                "<d:NoSuchOperation/></s:Body></s:Envelope>")
    reply = subprocess.run(
        ["curl", "-sS", "-i", "--http1.1", "--max-time", "15", "--cacert", certificate, "-H",
         "Content-Type: text/xml", "--data-binary", envelope,
         "https://127.0.0.1:8443/onvif/device_service"],
        capture_output=True, text=True, timeout=30)
    if (not reply.stdout.startswith("HTTP/1.1 500 Internal Server Error")
            or "Method 'd:NoSuchOperation' not implemented" not in reply.stdout):
        fail("the web service answered over HTTPS %r (%s)" % (reply.stdout, reply.stderr), output)


def check_system_api(run_dir, output):
    """The JSON device API's entry answers the admin over HTTPS with a session
    cookie, and refuses the same login over HTTP without one."""
    if "https://127.0.0.1:8443/system" not in output:
        fail("run-camera does not print the JSON device API's URL", output)
    with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
        password = f.read().strip()
    for url, status, cookie in (("https://127.0.0.1:8443/system", "HTTP/1.1 200 OK", True),
                                ("http://127.0.0.1:8080/system", "HTTP/1.1 404 Not Found", False)):
        reply = subprocess.run(
            ["curl", "-sS", "-k", "-i", "--http1.1", "--max-time", "15", "-H",
             "X-Veradin-User: admin", "-H", "X-Veradin-Password: " + password, "-H",
             "Accept: application/vnd.vantrel.system+json; version=1.0", url],
            capture_output=True, text=True, timeout=30)
        links = '"href":"/ostrevin-electric/veradin/1.0/devices"'
        if (not reply.stdout.startswith(status)
                or ("\nSet-Cookie: auth_token=" in reply.stdout) != cookie
                or (cookie and links not in reply.stdout)):
            fail("the JSON device API answered %s with %r (%s)" % (url, reply.stdout, reply.stderr),
                 output)


def start(run_camera, hosts, run_dir, extra=()):
    """run-camera up to its "running" line: (process, output)."""
    camera = subprocess.Popen(
        [run_camera, "--no-build", "--bin", hosts, "--run-dir", run_dir] + list(extra),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = ""
    deadline = time.monotonic() + DEADLINE
    try:
        while "run-camera: running" not in output:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no running line", output)
            # Read the pipe itself: a buffered reader may hold lines that
            # select cannot see.
            readable, _, _ = select.select([camera.stdout], [], [], left)
            if readable:
                chunk = os.read(camera.stdout.fileno(), 4096)
                if not chunk:
                    fail("run-camera ended before it ran (status %s)" % camera.wait(), output)
                output += chunk.decode(errors="replace")
    except BaseException:
        ended(camera)
        raise
    return camera, output


def ended(camera):
    if camera.poll() is None:
        camera.terminate()
        try:
            camera.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            camera.kill()
            camera.wait()


def stop(camera, output, run_dir):
    """SIGINT: exit 0, every process gone, nothing of run_dir mounted."""
    processes = descendants(camera.pid)
    camera.send_signal(signal.SIGINT)
    rest, _ = camera.communicate(timeout=DEADLINE)
    output += rest.decode(errors="replace")
    if camera.returncode != 0:
        fail("exit status %d after SIGINT" % camera.returncode, output)
    if "run-camera: stopped" not in output:
        fail("no stopped line", output)
    deadline = time.monotonic() + DEADLINE
    while any(alive(p) for p in processes):
        if time.monotonic() > deadline:
            fail("still running: %r" % [p for p in processes if alive(p)], output)
        time.sleep(0.05)
    with open("/proc/self/mountinfo") as f:
        mounts = f.read()
    if run_dir in mounts:
        fail("something of the run directory is still mounted", output)
    return output


def check_imaging(pid, hosts, password, output):
    """npm onvif reads the imaging settings through the front and sets
    Sharpness, which trelund sends on to periph-sim's image control (set_param
    261, the offset scaled to -100..100)."""
    if "/onvif/imaging_service" not in output:
        fail("run-camera does not print the imaging service's URL", output)
    control = re.search(r"control socket (\S+/periph-sim\.sock)", output)
    if not control:
        fail("run-camera does not print periph-sim's control socket", output)
    periph_sim = os.path.join(hosts, "..", "vcp2", "testing", "periph-sim", "periph-sim")

    def sharpness_sets():
        got = subprocess.run(["nsenter", "--target", str(pid), "--mount", periph_sim, "--control",
                              control.group(1), "--send", "spi-received"],
                             capture_output=True, text=True, timeout=30)
        values = []
        for line in got.stdout.splitlines()[1:]:
            frame = bytes.fromhex(line.split()[1])
            # Address 6 (image control), opcode set_param, parameter 261.
            if frame[2] | frame[3] << 8 == 6 and frame[9] == 0x21 and \
                    frame[10] | frame[11] << 8 == 261:
                values.append(int.from_bytes(frame[12:16], "little", signed=True))
        return values

    read = onvif_client.call("getImagingSettings", {"token": "0"}, port=8080, username="admin",
                             password=password)
    if not read.get("ok") or (read.get("result") or {}).get("sharpness") != 0:
        fail("the imaging settings read %r" % read, output)
    sharpness_sets()
    done = onvif_client.call("setImagingSettings", {"token": "0", "sharpness": -128}, port=8080,
                             username="admin", password=password)
    if not done.get("ok"):
        fail("the imaging settings set answered %r" % done, output)
    seen = []
    deadline = time.monotonic() + 20
    while -100 not in seen and time.monotonic() < deadline:
        seen += sharpness_sets()
        time.sleep(0.1)
    if -100 not in seen:
        fail("periph-sim received the sharpness values %r, wanted -100" % seen, output)


def check_identity(pid, output):
    """SNMP, the UPnP description and devinfod name one product."""
    snmp = {}
    if "run-camera: snmpd ready" in output:
        for name, suffix in (("model", "1.0"), ("name", "2.0"), ("serial", "3.0"),
                             ("firmware", "4.0"), ("hardware", "6.0")):
            got = subprocess.run(["snmpget", "-v2c", "-c", "public", "-Oqv", "127.0.0.1:161",
                                  ENT + suffix], capture_output=True, text=True, timeout=30)
            snmp[name] = got.stdout.strip().strip('"')
    upnp = {}
    port = re.search(r"from this PC: http://127\.0\.0\.1:(\d+)/Device\.xml", output)
    if port:
        xml = subprocess.run(["curl", "-sS", "--max-time", "15",
                              "http://127.0.0.1:%s/Device.xml" % port.group(1)],
                             capture_output=True, text=True, timeout=30).stdout
        for name, element in (("name", "modelName"), ("model", "modelNumber"),
                              ("serial", "serialNumber")):
            found = re.search(r"<%s>([^<]*)</%s>" % (element, element), xml)
            upnp[name] = found.group(1) if found else None
    lua = os.path.join(os.path.dirname(sys.argv[2]), "lua")
    answer = subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "env", "LUA_CPATH=%s/?.so" % lua,
         "lua5.1", "-e", DEVICE_INFORMATION], capture_output=True, text=True, timeout=30)
    fields = answer.stdout.split("\n")
    if len(fields) < 11 or fields[0] != "0":
        fail("devinfod answered %r (%s)" % (answer.stdout, answer.stderr), output)
    devinfod = {"name": fields[1], "model": fields[2], "firmware": fields[3],
                "hardware": fields[4], "serial": fields[5]}
    for name, value in devinfod.items():
        for other in (snmp, upnp):
            if name in other and other[name] != value:
                fail("%s: devinfod %r, SNMP %r, UPnP %r" % (name, value, snmp.get(name),
                                                              upnp.get(name)), output)
    if not devinfod["serial"] or not devinfod["model"]:
        fail("no identity: %r" % devinfod, output)
    return devinfod


def check_replay(output):
    """ffprobe decodes the recording within 30 s of "running"."""
    if "recording stream1" not in output:
        return
    deadline = time.monotonic() + 30
    while True:
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-show_entries",
             "stream=codec_name", "-of", "csv=p=0", "rtsp://127.0.0.1/recording1"],
            capture_output=True, text=True, timeout=60)
        if probe.returncode == 0 and "h264" in probe.stdout:
            return
        if time.monotonic() > deadline:
            fail("replay: %r %r" % (probe.stdout, probe.stderr), output)
        time.sleep(1)


def check_first_preset(output):
    """Once the web service is ready, the live stream has the first shipped
    stream preset's primary size and frame rate: a fresh camera starts with
    it."""
    if "run-camera: web-service ready" not in output or "run-camera: pipelines ready" not in output:
        return
    deadline = time.monotonic() + 60
    while True:
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", "tcp",
             "-select_streams", "v:0", "-show_entries", "stream=width,height,r_frame_rate",
             "-of", "csv=p=0", "rtsp://127.0.0.1/stream1"],
            capture_output=True, text=True, timeout=60)
        fields = probe.stdout.strip().split(",")
        if probe.returncode == 0 and len(fields) == 3 and fields[:2] == ["1280", "720"]:
            num, _, den = fields[2].partition("/")
            # The rate is estimated from the packets' time stamps.
            if den and int(den) and 12 < int(num) / int(den) < 18:
                return
        if time.monotonic() > deadline:
            fail("stream1 is not the first preset's 1280x720 at 15 fps: %r %r"
                 % (probe.stdout, probe.stderr), output)
        time.sleep(1)


def check_lenel_video_properties(password, output):
    """The access-control CGI reads the primary stream's seven encoder values
    as the administrator; ffprobe shows the size and frame rate on stream1."""
    if "run-camera: pipelines ready" not in output:
        return
    reply = subprocess.run(
        ["curl", "-sS", "--max-time", "30", "--digest", "-u", "admin:" + password,
         "http://127.0.0.1:8080/ostrevin-electric/cgi/v1/videoproperties"],
        capture_output=True, text=True, timeout=60)
    lines = reply.stdout.split("\n")
    names = [line.partition("=")[0] for line in lines]
    if names != ["resolution", "framerate", "bitrate", "encoding", "profile", "gop",
                 "gopstructure"]:
        fail("videoproperties answered %r (%s)" % (reply.stdout, reply.stderr), output)
    values = dict(line.partition("=")[::2] for line in lines)
    width, _, height = values["resolution"].partition("x")
    fps = float(values["framerate"])
    deadline = time.monotonic() + 60
    while True:
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", "tcp",
             "-select_streams", "v:0", "-show_entries", "stream=width,height,r_frame_rate",
             "-of", "csv=p=0", "rtsp://127.0.0.1/stream1"],
            capture_output=True, text=True, timeout=60)
        fields = probe.stdout.strip().split(",")
        if probe.returncode == 0 and len(fields) == 3 and fields[:2] == [width, height]:
            num, _, den = fields[2].partition("/")
            if den and int(den) and 0.8 * fps < int(num) / int(den) < 1.2 * fps:
                return
        if time.monotonic() > deadline:
            fail("stream1 does not show videoproperties %r: %r %r"
                 % (reply.stdout, probe.stdout, probe.stderr), output)
        time.sleep(1)


def starts(run_camera, hosts, count):
    run_dir = tempfile.mkdtemp(prefix="run-camera-starts-")
    for i in range(count):
        camera, output = start(run_camera, hosts, run_dir)
        try:
            stop(camera, output, run_dir)
        finally:
            ended(camera)
    print("ok: %d starts" % count)


def main():
    run_camera, hosts = sys.argv[1], sys.argv[2]
    if os.environ.get("TAVIK_ISOLATED") != "1":
        fail("must run inside scripts/isolate")
    if len(sys.argv) > 4 and sys.argv[3] == "--starts":
        starts(run_camera, hosts, int(sys.argv[4]))
        return
    run_dir = tempfile.mkdtemp(prefix="run-camera-test-")
    camera, output = start(run_camera, hosts, run_dir)
    try:
        for where in ("/tmp/sockets/tavik-settings-server", "vmark_init_router.ipc",
                      "unix:path=/var/run/dbus/system_bus_socket"):
            if where not in output:
                fail("where a service listens is not printed: " + where, output)

        settings = in_namespace(camera.pid, SETTINGS_CLIENT)
        # The run's own keys and the platform key run-camera adds beside the
        # shipped identity of the device.
        wanted = ("data\n[Camera/Test]\nkey = value\n\n[Device/ReadOnly]\n",
                  "\nPlatform = simulated\n")
        if not settings.stdout.startswith(wanted[0]) or wanted[1] not in settings.stdout:
            fail("settings server answered %r (%s), wanted %r"
                 % (settings.stdout, settings.stderr, wanted), output)

        broker = in_namespace(camera.pid, BROKER_CLIENT)
        if "'status' : 4" not in broker.stdout.replace('"', "'"):
            fail("broker answered %r (%s)" % (broker.stdout, broker.stderr), output)

        if "run-camera: netsetd ready" in output:
            mac = subprocess.run(
                ["nsenter", "--target", str(camera.pid), "--mount", "busctl",
                 "--address=unix:path=/var/run/dbus/system_bus_socket", "call",
                 "com.vantrel.networkingV2", "/com/vantrel/networkingV2",
                 "com.vantrel.networkingV2", "Get", "s", '{"settings":["[NIC/eth0]MAC"]}'],
                capture_output=True, text=True, timeout=30)
            wanted = ('s "{\\"success\\":true,\\"errors\\":[],'
                      '\\"[NIC/eth0]MAC\\":\\"001122334455\\"}"\n')
            if mac.stdout != wanted:
                fail("netsetd answered %r (%s), wanted %r" % (mac.stdout, mac.stderr, wanted),
                     output)

        if "run-camera: lighttpd ready" in output:
            # Through lighttpd to the web service: a method it does not know.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body>'
                        "<d:NoSuchOperation/></s:Body></s:Envelope>")
            reply = subprocess.run(
                ["curl", "-sS", "-i", "--max-time", "15", "-H",
                 "Content-Type: text/xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/onvif/device_service"],
                capture_output=True, text=True, timeout=30)
            if (not reply.stdout.startswith("HTTP/1.1 500 Internal Server Error")
                    or "Method 'd:NoSuchOperation' not implemented" not in reply.stdout):
                fail("the web service answered %r (%s)" % (reply.stdout, reply.stderr), output)

            # The device I/O service lists the simulated providers' inputs.
            envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                        'xmlns:tmd="http://www.onvif.org/ver10/deviceIO/wsdl"><s:Body>'
                        "<tmd:GetDigitalInputs/></s:Body></s:Envelope>")
            reply = subprocess.run(
                ["curl", "-sS", "-i", "--max-time", "15", "-H",
                 "Content-Type: application/soap+xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/onvif/device_service"],
                capture_output=True, text=True, timeout=30)
            if (not reply.stdout.startswith("HTTP/1.1 200 OK")
                    or 'token="Input##1"' not in reply.stdout
                    or 'token="Virtual##7"' not in reply.stdout):
                fail("the device I/O service answered %r (%s)" % (reply.stdout, reply.stderr),
                     output)

            # A VMS control service: administrators only, checked by the front.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:sc="urn:schemas-vantrel-com:service:StreamControl:1"><s:Body>'
                        "<sc:NoSuchOperation/></s:Body></s:Envelope>")
            with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
                password = f.read().strip()
            for credentials, status, text in (
                    ([], "HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"Frelan\""),
                    (["--digest", "-u", "admin:" + password], "HTTP/1.1 500 Internal Server Error",
                     "Method 'sc:NoSuchOperation' not implemented")):
                reply = subprocess.run(
                    ["curl", "-sS", "-i", "--max-time", "15", *credentials, "-H",
                     "Content-Type: text/xml", "--data-binary", envelope,
                     "http://127.0.0.1:8080/control/StreamControl-1"],
                    capture_output=True, text=True, timeout=30)
                # curl prints every answer; the last one counts.
                last = reply.stdout[reply.stdout.rfind("HTTP/1.1 "):]
                if not last.startswith(status) or text not in reply.stdout:
                    fail("the control service answered %r (%s)" % (reply.stdout, reply.stderr),
                         output)

            # The REST server: stream1's multicast settings as a PSIA streaming
            # channel, administrators only.
            channel = ('<StreamingChannel version="1.0" xmlns="urn:psialliance-org"><id>0</id>'
                       "<channelName></channelName><enabled>true</enabled><Transport>"
                       "<maxPacketSize>1450</maxPacketSize><ControlProtocolList/><Unicast>"
                       "<enabled>true</enabled></Unicast><Multicast><enabled>true</enabled>"
                       "<destIPAddress>239.0.0.0</destIPAddress><videoDestPortNo>6780"
                       "</videoDestPortNo></Multicast></Transport></StreamingChannel>")
            if "http://127.0.0.1:8080/Streaming/channels/" not in output:
                fail("run-camera does not print the REST base URL", output)
            for credentials, status, text in (
                    ([], "HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"Frelan\""),
                    (["--digest", "-u", "admin:" + password], "HTTP/1.1 200 OK",
                     "\n\n" + channel)):
                reply = subprocess.run(
                    ["curl", "-sS", "-i", "--max-time", "15", *credentials,
                     "http://127.0.0.1:8080/Streaming/channels/0"],
                    capture_output=True, text=True, timeout=30)
                last = reply.stdout[reply.stdout.rfind("HTTP/1.1 "):]
                if not last.startswith(status) or text not in last:
                    fail("the REST server answered %r (%s)" % (reply.stdout, reply.stderr),
                         output)

            if "run-camera: netsetd ready" in output:
                # An ONVIF client reads netsetd's eth0 through the front.
                got = onvif_client.call("getNetworkInterfaces", port=8080, username="admin",
                                        password=password)
                nic = got.get("result") or {}
                nic = nic[0] if isinstance(nic, list) and nic else nic
                mac = str(((nic or {}).get("info") or {}).get("hwAddress", ""))
                if not got.get("ok") or mac.replace(":", "").lower() != "001122334455":
                    fail("the ONVIF client read %r" % got, output)

            if "run-camera: netsetd ready" in output:
                # The camera's clock is this PC's (never set here), in the
                # camera's UTC zone; NTP is on as netsetd ships it.
                got = onvif_client.call("getSystemDateAndTime", port=8080)
                xml = got.get("xml") or ""
                answered = re.findall(r"<tt:(Year|Month|Day|Hour|Minute|Second)>(\d+)<", xml)
                fields = dict(answered)
                try:
                    utc = calendar.timegm(tuple(int(fields[k]) for k in (
                        "Year", "Month", "Day", "Hour", "Minute", "Second")))
                except (KeyError, ValueError):
                    utc = 0
                if (not got.get("ok") or abs(utc - time.time()) > 10
                        or "<tt:TZ>GMT0</tt:TZ>" not in xml
                        or "<tt:Region>:Greenwich/GMT</tt:Region>" not in xml
                        or "<tt:DateTimeType>NTP</tt:DateTimeType>" not in xml):
                    fail("GetSystemDateAndTime answered %r" % got, output)
                if "the camera's clock, as clients set it: " not in output:
                    fail("run-camera does not print where the camera's clock goes", output)
            # An ONVIF client reads the PTZ node and zooms the imaging service's lens.
            got = onvif_client.call("getNodes", port=8080, username="admin", password=password)
            if not got.get("ok") or "PTZID-0" not in str(got.get("xml")):
                fail("the PTZ service answered %r" % got, output)
            for zoom in (0.5, 0.25):
                moved = onvif_client.call("absoluteMove", {"profileToken": "0", "zoom": zoom,
                                                           "onlySendZoom": True},
                                          port=8080, username="admin", password=password)
                status = onvif_client.call("getStatus", {"profileToken": "0"}, port=8080,
                                           username="admin", password=password)
                position = ((status.get("result") or {}).get("position") or {}).get("zoom")
                if (not moved.get("ok") or not status.get("ok") or position is None
                        or float(position) != zoom):
                    fail("zooming to %s through the PTZ service gave %r, then %r"
                         % (zoom, moved, status), output)
            # WS-Discovery: the npm onvif client's probe finds the camera, at
            # the address the network daemon reports and lighttpd's port.
            if "WS-Discovery on UDP 3702" not in output:
                fail("run-camera does not print where WS-Discovery listens", output)
            found = onvif_client.call("probe", {"timeout": 3000}, timeout=20)
            xaddrs = "http://127.0.0.1%s/onvif/device_service" % (
                ":8080" if "run-camera: netsetd ready" in output else "")
            if not found.get("ok") or not any(
                    xaddrs in m.get("xml", "") for m in found.get("result") or []):
                fail("the WS-Discovery probe found %r, wanted %s" % (found, xaddrs), output)

            # A control device's rotation datagram moves the simulated head.
            if "rotation datagrams on UDP 127.0.0.1:30001" not in output:
                fail("run-camera does not print where the rotation receiver listens", output)

            def pan_position():
                got = subprocess.run(
                    ["nsenter", "--target", str(camera.pid), "--mount", "busctl",
                     "--address=unix:path=/var/run/dbus/system_bus_socket", "call",
                     "com.vantrel.motion.pan", "/com/vantrel/motion/pan",
                     "com.vantrel.motion.pan", "GetPosition"],
                    capture_output=True, text=True, timeout=30)
                return got.stdout.strip()

            before = pan_position()
            moved = False
            deadline = time.monotonic() + 20
            while not moved and time.monotonic() < deadline:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.sendto(b"<rotation><x>4000</x><y>0</y></rotation>", ("127.0.0.1", 30001))
                time.sleep(0.2)
                moved = pan_position() not in ("", before)
            if not before.startswith("i ") or not moved:
                fail("the head did not move: pan %r, then %r" % (before, pan_position()), output)

            # The SNMP agent's configuration: the shipped communities.
            envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                        'xmlns:sc="urn:schemas-vantrel-com:service:SnmpConfiguration:1"><s:Body>'
                        "<sc:GetV2Configuration/></s:Body></s:Envelope>")
            reply = post_as_admin(password, "/control/SnmpConfiguration-1", envelope,
                                  "application/soap+xml")
            if ("<readCommunityString>public</readCommunityString>"
                    "<writeCommunityString>private</writeCommunityString>") not in reply.stdout:
                fail("the SNMP configuration answered %r (%s)" % (reply.stdout, reply.stderr),
                     output)

            check_events(password, output)
            check_capabilities(password, output)
            check_monitoring_events(password, output)
            check_imaging(camera.pid, hosts, password, output)
            check_recording_job(password, output)
            # The access-control CGI's video properties.
            check_lenel_video_properties(password, output)

            # The motion-detection grid: one cell per 16 x 16 pixels of stream1.
            envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                        'xmlns:md="urn:schemas-vantrel-com:service:MotionDetection:1"><s:Body>'
                        "<md:GetGridSize/></s:Body></s:Envelope>")
            reply = post_as_admin(password, "/control/MotionDetection-1", envelope,
                                  "application/soap+xml")
            if "<rows>45</rows><columns>80</columns>" not in reply.stdout:
                fail("the motion-detection grid answered %r (%s)" % (reply.stdout, reply.stderr),
                     output)

            # The VMS's velocity channel: the host curl addressed, port 30001.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:pc="urn:schemas-vantrel-com:service:PositioningControl:1">'
                        "<s:Body><pc:GetVelocityURL/></s:Body></s:Envelope>")
            reply = post_as_admin(password, "/control/PositioningControl-1", envelope)
            if "<velocityURL>httpu://127.0.0.1:30001</velocityURL>" not in reply.stdout:
                fail("GetVelocityURL answered %r (%s)" % (reply.stdout, reply.stderr), output)

            # The VMS's line-out: the pipeline host's line-out provider has its
            # one channel free.
            if "http://127.0.0.1:8080/control/AudioConfiguration-1" not in output:
                fail("run-camera does not print the audio services' URLs", output)
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:ai="urn:schemas-vantrel-com:service:AudioInputRtsp:1">'
                        "<s:Body><ai:Query/></s:Body></s:Envelope>")
            reply = post_as_admin(password, "/control/AudioInputRtsp-1", envelope)
            if ("<channelInfo><channelId>0</channelId><channelStatus>Available</channelStatus>"
                    not in reply.stdout):
                fail("AudioInputRtsp Query answered %r (%s)" % (reply.stdout, reply.stderr),
                     output)

            # A privacy block through the pipeline host's blanking service.
            def blanking(body):
                envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                            'xmlns:w="urn:schemas-vantrel-com:service:'
                            'WindowBlankingConfiguration:1"><s:Body>%s</s:Body></s:Envelope>'
                            % body)
                return subprocess.run(
                    ["curl", "-sS", "-i", "--max-time", "15", "--digest", "-u",
                     "admin:" + password, "-H", "Content-Type: text/xml", "--data-binary",
                     envelope, "http://127.0.0.1:8080/control/WindowBlankingConfiguration-1"],
                    capture_output=True, text=True, timeout=30).stdout
            added = blanking(
                "<w:UpdateOrAddScreenRectangleRegion><region><name>Privacy</name><color><r>10</r>"
                "<g>20</g><b>30</b></color><rectangle><topLeft><x>-0.2</x><y>0.2</y></topLeft>"
                "<bottomRight><x>0.2</x><y>-0.2</y></bottomRight></rectangle></region>"
                "</w:UpdateOrAddScreenRectangleRegion>")
            listed = blanking("<w:GetScreenRectangleRegionList/>")
            deleted = blanking("<w:DeleteRegion><regionName>Privacy</regionName></w:DeleteRegion>")
            if ("UpdateOrAddScreenRectangleRegionResponse" not in added
                    or "<name>Privacy</name><color><r>10</r><g>20</g><b>30</b><a>255</a></color>"
                    not in listed or "DeleteRegionResponse" not in deleted):
                fail("the window-blanking service answered %r, %r, %r" % (added, listed, deleted),
                     output)

            check_relay_trigger(camera.pid, password, output)
            check_camera_configuration(password, output)
            # The VMS's stream configuration: three video streams.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:sc="urn:schemas-vantrel-com:service:StreamConfiguration:1">'
                        "<s:Body><sc:GetStreamCount/></s:Body></s:Envelope>")
            reply = post_as_admin(password, "/control/StreamConfiguration-1", envelope)
            if "<streamCount>3</streamCount>" not in reply.stdout:
                fail("GetStreamCount answered %r (%s)" % (reply.stdout, reply.stderr), output)
            # The VMS's stream discovery: ffprobe plays the first unicast URL.
            if "http://127.0.0.1:8080/control/StreamDiscovery-1" not in output:
                fail("run-camera does not print the StreamDiscovery URL", output)
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:sd="urn:schemas-vantrel-com:service:StreamDiscovery:1">'
                        "<s:Body><sd:StreamQuery/></s:Body></s:Envelope>")
            reply = subprocess.run(
                ["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:" + password,
                 "-H", "Content-Type: text/xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/control/StreamDiscovery-1"],
                capture_output=True, text=True, timeout=30)
            unicast = re.search(r'<connectionURL[^>]*address="(rtsp://[^"]+)"[^>]*'
                                r'transmission="unicast"', reply.stdout)
            if not unicast:
                fail("StreamQuery answered %r (%s)" % (reply.stdout, reply.stderr), output)
            played = subprocess.run(
                ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", "tcp",
                 "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                 "csv=p=0", unicast.group(1)], capture_output=True, text=True, timeout=60)
            if not re.match(r"\d+,\d+$", played.stdout.strip()):
                fail("ffprobe on %s gave %r (%s)" % (unicast.group(1), played.stdout,
                                                     played.stderr), output)
            # The registration with the VMS system manager: the event
            # compatibility host answers, and no manager is there.
            if "run-camera: castrel-events ready" in output:
                envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                            'xmlns:vc="urn:schemas-vantrel-com:service:VantrelConfiguration:1">'
                            "<s:Body><vc:IsRegistered/></s:Body></s:Envelope>")
                reply = subprocess.run(
                    ["curl", "-sS", "-i", "--max-time", "15", "--digest", "-u",
                     "admin:" + password, "-H", "Content-Type: application/soap+xml",
                     "--data-binary", envelope,
                     "http://127.0.0.1:8080/control/VantrelConfiguration-1"],
                    capture_output=True, text=True, timeout=30)
                if "<isRegistered>0</isRegistered>" not in reply.stdout:
                    fail("IsRegistered answered %r (%s)" % (reply.stdout, reply.stderr), output)

        if "run-camera: video-analytics ready" in output:
            if "/tmp/sockets/sorvik-server" not in output:
                fail("the VideoAnalytics socket is not printed", output)
            if "run-camera: lighttpd ready" in output:
                # The camera's own clients reach it through the front, no login.
                url = "http://127.0.0.1:8080/control/VideoAnalytics-2"
                if url not in output:
                    fail("the VideoAnalytics URL is not printed", output)
                listed = subprocess.run(["/usr/bin/python3", VIDEO_ANALYTICS_CLIENT, "--url", url,
                                         "GetProfileList"], capture_output=True, text=True,
                                        timeout=60)
                if listed.stdout != "0\tDemo\tactive\n":
                    fail("GetProfileList through the front answered %r (%s)"
                         % (listed.stdout, listed.stderr), output)
            check_demo_alert(camera.pid, output)
            created = video_analytics(camera.pid, "CreateProfile", "name=Run camera")
            listed = video_analytics(camera.pid, "GetProfileList")
            if (created.stdout, listed.stdout) != ("profileId=1\n", DEMO_AND_OURS):
                fail("the VideoAnalytics service answered %r %r (%s%s)"
                     % (created.stdout, listed.stdout, created.stderr, listed.stderr), output)
            check_behaviour_availability(camera.pid, output)

        check_access(camera.pid, output)
        check_replay(output)
        check_first_preset(output)
        if "run-camera: lighttpd ready" in output and "run-camera: pipelines ready" in output:
            check_media_streams(password, output)
        identity = check_identity(camera.pid, output)

        # The namespace is the camera's alone: its sockets are not out here.
        if os.path.exists("/tmp/sockets/tavik-settings-server"):
            fail("the settings socket is visible outside the camera's namespace")

        if len(descendants(camera.pid)) < 3:
            fail("expected the bus, the settings server and the broker", output)
        https = ("run-camera: netsetd ready" in output and "run-camera: lighttpd ready" in output
                 and "run-camera: web-service ready" in output)
        if https:
            seed_old_https(camera.pid, run_dir, output)
        output = stop(camera, output, run_dir)
        if not os.path.isdir(os.path.join(run_dir, "sd")):
            fail("the recordings folder is not in the run directory", output)
    finally:
        ended(camera)

    # The second start keeps the settings and the first run's logs.
    camera, output = start(run_camera, hosts, run_dir)
    try:
        kept = in_namespace(camera.pid, SETTINGS_GET.replace("GROUP", "Camera/Test"))
        if not kept.stdout.startswith("data\n[Camera/Test]\nkey = value\n"):
            fail("the setting did not survive the restart: %r" % kept.stdout, output)
        if not os.path.isfile(os.path.join(run_dir, "logs", "settings-server.log.1")):
            fail("the previous run's log is gone", output)
        if "run-camera: video-analytics ready" in output:
            # The demo is laid once and runs again, as the index recorded.
            listed = video_analytics(camera.pid, "GetProfileList")
            if listed.stdout != DEMO_AND_OURS:
                fail("the analytics profiles did not survive the restart: %r (%s)"
                     % (listed.stdout, listed.stderr), output)
        if ("serial number %s" % identity["serial"]) not in output:
            fail("run-camera does not name the camera's identity", output)
        if https:
            check_https(camera.pid, run_dir, output)
            check_system_api(run_dir, output)
            check_device_certificates(run_dir, output)
            check_advanced_security(run_dir, output)
        if "run-camera: web-service ready" in output and "run-camera: lighttpd ready" in output:
            check_diagnostic_archive(run_dir, output)
        stop(camera, output, run_dir)
    finally:
        ended(camera)
    # --factory-defaults forgets it.
    camera, output = start(run_camera, hosts, run_dir, ["--factory-defaults", "--no-record"])
    try:
        fresh = in_namespace(camera.pid, SETTINGS_GET.replace("GROUP", "Camera/Test"))
        if "key = value" in fresh.stdout:
            fail("--factory-defaults kept %r" % fresh.stdout, output)
        stop(camera, output, run_dir)
    finally:
        ended(camera)
    print("ok")


def check_camera_configuration(password, output):
    """The VMS's camera configuration: its primary channel is the stream that
    ffprobe sees on stream1 (frame rate, and the resolution class guessed for
    its size)."""
    if "run-camera: pipelines ready" not in output:
        return
    envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                'xmlns:cc="urn:schemas-vantrel-com:service:CameraConfiguration:1">'
                "<s:Body><cc:GetConfiguration/></s:Body></s:Envelope>")
    reply = subprocess.run(
        ["curl", "-sS", "-i", "--max-time", "30", "--digest", "-u", "admin:" + password,
         "-H", "Content-Type: text/xml", "--data-binary", envelope,
         "http://127.0.0.1:8080/control/CameraConfiguration-1"],
        capture_output=True, text=True, timeout=60)
    primary = re.search(r"<primary>(.*?)</primary>", reply.stdout)
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-rw_timeout", "10000000", "-rtsp_transport", "tcp",
         "-select_streams", "v:0", "-show_entries", "stream=width,height,r_frame_rate",
         "-of", "csv=p=0", "rtsp://127.0.0.1/stream1"],
        capture_output=True, text=True, timeout=60)
    fields = probe.stdout.strip().split(",")
    if not primary or len(fields) != 3:
        fail("GetConfiguration answered %r (%s), ffprobe %r"
             % (reply.stdout, reply.stderr, probe.stdout), output)
    values = dict(re.findall(r"<(\w+)>([^<]*)</\1>", primary.group(1)))
    # The resolution classes' sizes in table order. The camera's guess for a
    # size: an equal row, else the last row whose area differs from the
    # size's by less than the size's area, else the first.
    rows = [(176, 120, 0, 0), (176, 144, 1, 0), (352, 240, 0, 1), (352, 288, 1, 1),
            (704, 240, 0, 2), (704, 288, 1, 2), (704, 480, 0, 3), (704, 576, 1, 3),
            (720, 480, 0, 4), (720, 576, 1, 4)]
    width, height = int(fields[0]), int(fields[1])
    guess = rows[0]
    for row in rows:
        if (row[0], row[1]) == (width, height):
            guess = row
            break
        if abs(row[0] * row[1] - width * height) < width * height:
            guess = row
    num, _, den = fields[2].partition("/")
    rate = int(num) / int(den) if den and int(den) else 0
    try:
        framerate = float(values.get("framerate", "0"))
    except ValueError:
        framerate = 0
    if (values.get("format") != "H.264"
            or (values.get("tvformat"), values.get("videosize")) != (str(guess[2]),
                                                                   str(guess[3]))
            or not 0.8 * framerate < rate < 1.2 * framerate):
        fail("the primary channel %r is not stream1's %r" % (values, probe.stdout), output)


def check_diagnostic_archive(run_dir, output):
    """An administrator fetches the support information through the front:
    an MTOM reply whose attachment is the archive of the run's logs; the
    system URIs name the front's address."""
    import email
    import email.policy
    with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
        password = f.read().strip()

    def call(operation):
        envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                    'xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body><d:%s/>'
                    "</s:Body></s:Envelope>" % operation)
        raw = subprocess.run(
            ["curl", "-sS", "-i", "--max-time", "30", "--digest", "-u", "admin:" + password,
             "-H", "Content-Type: application/soap+xml", "--data-binary", envelope,
             "http://127.0.0.1:8080/onvif/device_service"],
            capture_output=True, timeout=60).stdout
        head, _, data = raw[raw.rfind(b"HTTP/1.1 "):].partition(b"\r\n\r\n")
        return head.decode(errors="replace"), data

    head, data = call("GetSystemSupportInformation")
    found = re.search(r"(?im)^Content-Type: (multipart/related.*)$", head)
    if not head.startswith("HTTP/1.1 200 OK") or not found:
        fail("the support information came as %r" % head, output)
    message = email.message_from_bytes(
        b"Content-Type: " + found.group(1).strip().encode() + b"\r\n\r\n" + data,
        policy=email.policy.default)
    parts = list(message.iter_parts())
    if len(parts) != 2 or parts[1].get_content_type() != "application/octet-stream":
        fail("the support information has parts %r"
             % [p.get_content_type() for p in parts], output)
    listed = subprocess.run(["tar", "-tzf", "-"], input=parts[1].get_payload(decode=True),
                            capture_output=True, timeout=30)
    if listed.returncode != 0 or b"./web-service.log" not in listed.stdout.split():
        fail("the archive lists %r (%r)" % (listed.stdout[:500], listed.stderr), output)

    head, data = call("GetSystemUris")
    if b"<Device:SupportInfoUri>http://127.0.0.1:8080/onvif/supportlog/get" not in data:
        fail("the system URIs are %r" % data, output)


TAS = "http://www.onvif.org/ver10/advancedsecurity/wsdl"


def check_advanced_security(run_dir, output):
    """An administrator makes a key, a self-signed certificate and a path
    through the front and assigns the path to HTTPS (in place of the one
    assigned): openssl s_client on 8443 then sees that certificate."""
    if "ONVIF advanced security: http://127.0.0.1:8080/onvif/security_service" not in output:
        fail("run-camera does not print the advanced security service's URL", output)
    with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
        password = f.read().strip()

    def call(body):
        envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                    'xmlns:a="%s"><s:Body>%s</s:Body></s:Envelope>' % (TAS, body))
        # An assignment reloads the front: no answer until it is back.
        deadline = time.monotonic() + 30
        while True:
            reply = subprocess.run(
                ["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:" + password, "-H",
                 "Content-Type: application/soap+xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/onvif/security_service"],
                capture_output=True, text=True, timeout=30).stdout
            if reply or time.monotonic() > deadline:
                return reply
            time.sleep(0.2)

    def values(reply, name):
        return re.findall(r"<tas:%s>([^<]*)</tas:%s>" % (name, name), reply)

    def value(reply, name):
        found = values(reply, name)
        if len(found) != 1:
            fail("the advanced security service answered %r" % reply, output)
        return found[0]

    key = value(call("<a:CreateRSAKeyPair><a:KeyLength>2048</a:KeyLength></a:CreateRSAKeyPair>"),
                "KeyID")
    deadline = time.monotonic() + 120
    while True:
        status = value(call("<a:GetKeyStatus><a:KeyID>%s</a:KeyID></a:GetKeyStatus>" % key),
                       "KeyStatus")
        if status == "ok":
            break
        if status != "generating" or time.monotonic() > deadline:
            fail("the new key is %r" % status, output)
        time.sleep(0.2)
    certificate = value(call(
        "<a:CreateSelfSignedCertificate><a:Subject><a:Country>US</a:Country>"
        "<a:CommonName>run-camera-tas</a:CommonName></a:Subject><a:KeyID>%s</a:KeyID>"
        "</a:CreateSelfSignedCertificate>" % key), "CertificateID")
    path = value(call(
        "<a:CreateCertificationPath><a:CertificateIDs><a:CertificateID>%s</a:CertificateID>"
        "</a:CertificateIDs></a:CreateCertificationPath>" % certificate), "CertificationPathID")
    assigned = values(call("<a:GetAssignedServerCertificates/>"), "CertificationPathID")
    if assigned:
        reply = call(
            "<a:ReplaceServerCertificateAssignment><a:OldCertificationPathID>%s"
            "</a:OldCertificationPathID><a:NewCertificationPathID>%s</a:NewCertificationPathID>"
            "</a:ReplaceServerCertificateAssignment>" % (assigned[0], path))
    else:
        reply = call("<a:AddServerCertificateAssignment><a:CertificationPathID>%s"
                     "</a:CertificationPathID></a:AddServerCertificateAssignment>" % path)
    if "Fault>" in reply or values(call("<a:GetAssignedServerCertificates/>"),
                                   "CertificationPathID") != [path]:
        fail("the path was not assigned: %r" % reply, output)
    deadline = time.monotonic() + 60
    while True:
        handshake = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:8443"],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=30)
        if "subject=C = US, CN = run-camera-tas" in handshake.stdout:
            break
        if time.monotonic() > deadline:
            fail("s_client saw %r (%s)" % (handshake.stdout, handshake.stderr), output)
        time.sleep(0.2)


def check_monitoring_events(password, output):
    """A new pull point first receives the monitoring states: the processor
    load, the link of eth0 as the network daemon reports its veth, the last
    reboot and the last clock synchronisation, each Initialized."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "vorlan", "testing", "onvif-client"))
    import onvif_client
    outcome = onvif_client.steps([
        {"method": "createPullPointSubscription"},
        {"method": "pullMessages", "args": [{"timeout": "PT10S", "messageLimit": 20}]},
        {"method": "unsubscribe"},
    ], port=8080, username="admin", password=password, timeout=60)
    steps = outcome.get("steps", [])
    xml = steps[1].get("xml", "") if outcome.get("ok") and len(steps) > 1 else ""
    found = re.findall(r"<wsnt:Topic[^>]*>tns1:Monitoring/([A-Za-z/]+)</wsnt:Topic><wsnt:Message>"
                       r'<tt:Message [^>]*PropertyOperation="Initialized"', xml)
    if found[:4] != ["ProcessorUsage", "LinkStatus", "OperatingTime/LastReboot",
                     "OperatingTime/LastClockSynchronization"]:
        fail("the monitoring states were %r in %r" % (found, outcome), output)
    if not re.search(r"<tt:Link\s*><tt:AutoNegotiation>(true|false)</tt:AutoNegotiation>"
                     r"<tt:Speed>[1-9][0-9]*</tt:Speed><tt:Duplex>(Full|Half)</tt:Duplex>"
                     r"</tt:Link>", xml):
        fail("the link state was %r" % xml, output)
DEVICE = "http://www.onvif.org/ver10/device/wsdl"


def check_device_certificates(run_dir, output):
    """An administrator makes a certificate through the device service, makes
    it the only one enabled for TLS and turns the client certificate mode off
    and on: openssl s_client on 8443 then sees that certificate (its key has
    1024 bits)."""
    with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
        password = f.read().strip()

    def call(body):
        envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
                    'xmlns:d="%s" xmlns:t="http://www.onvif.org/ver10/schema"><s:Body>%s'
                    "</s:Body></s:Envelope>" % (DEVICE, body))
        # A change of the mode reloads the front: no answer until it is back.
        deadline = time.monotonic() + 30
        while True:
            reply = subprocess.run(
                ["curl", "-sS", "--max-time", "60", "--digest", "-u", "admin:" + password, "-H",
                 "Content-Type: application/soap+xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/onvif/device_service"],
                capture_output=True, text=True, timeout=90).stdout
            if reply or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if "Fault>" in reply or "Response" not in reply:
            fail("the device service answered %r to %r" % (reply, body), output)
        return reply

    def status(certificate, enabled):
        call("<d:SetCertificatesStatus><d:CertificateStatus><t:CertificateID>%s</t:CertificateID>"
             "<t:Status>%s</t:Status></d:CertificateStatus></d:SetCertificatesStatus>"
             % (certificate, "true" if enabled else "false"))

    made = call("<d:CreateCertificate><d:Subject>C=US, CN=run-camera-device</d:Subject>"
                "</d:CreateCertificate>")
    certificate = re.search(r"<tt:CertificateID>([^<]+)</tt:CertificateID>", made).group(1)
    for other in re.findall(r"<tt:CertificateID>([^<]+)</tt:CertificateID>",
                            call("<d:GetCertificatesStatus/>")):
        status(other, other == certificate)
    call("<d:SetClientCertificateMode><d:Enabled>false</d:Enabled></d:SetClientCertificateMode>")
    call("<d:SetClientCertificateMode><d:Enabled>true</d:Enabled></d:SetClientCertificateMode>")
    if "<Device:Enabled>true</Device:Enabled>" not in call("<d:GetClientCertificateMode/>"):
        fail("the client certificate mode did not turn on", output)
    deadline = time.monotonic() + 60
    while True:
        handshake = subprocess.run(["openssl", "s_client", "-auth_level", "1", "-connect",
                                    "127.0.0.1:8443"], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=30)
        if "subject=C = US, CN = run-camera-device" in handshake.stdout:
            break
        if time.monotonic() > deadline:
            fail("s_client saw %r (%s)" % (handshake.stdout, handshake.stderr), output)
        time.sleep(0.2)


main()
