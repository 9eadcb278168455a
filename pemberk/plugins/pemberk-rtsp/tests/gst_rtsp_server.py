"""GStreamer RTSP server for the client source's tests. Serves, on a port of
--address (127.0.0.1 by default) chosen by the system (or the one given by
--port):
  /pcmu   PCMU 8000 Hz mono
  /l16    L16 16000 Hz mono (the client source takes mono only)
  /h264   H.264 video
  /av     H.264 video and L16 audio
each also under /mc/... over an any-source multicast group and under /ssm/...
over a source-specific group whose description names the server's address as
its only source (a=source-filter). The groups are numbered in the order above,
two to a name: /mc/pcmu 224.3.0.1, /ssm/pcmu 232.3.0.2, /mc/l16 224.3.0.3, ...
/mc/av 224.3.0.7, /ssm/av 232.3.0.8; group N takes the ports 5000 + 10 N to
5009 + 10 N, one pair per medium from the lowest.
--timeout N sets the session time-out the server announces and enforces.
Prints the port on the first line of standard output and serves until killed;
with --log-requests it then prints "SETUP <path>", "PLAY <path>" and
"TEARDOWN <path>" for each such request."""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--port", default="0")
parser.add_argument("--address", default="127.0.0.1")
parser.add_argument("--timeout", type=int, default=60)
parser.add_argument("--log-requests", action="store_true")
args = parser.parse_args()

Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address(args.address)
server.set_service(args.port)

# White noise: no two audio payloads are alike, so a receiver's output can be
# matched packet by packet.
PCMU = ("audiotestsrc is-live=true wave=white-noise ! audio/x-raw,rate=8000,channels=1 ! "
        "mulawenc ! rtppcmupay name=pay{n} pt=0")
L16 = ("audiotestsrc is-live=true wave=white-noise ! "
       "audio/x-raw,format=S16BE,rate=16000,channels=1 ! rtpL16pay name=pay{n} pt=97")
H264 = ("videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! "
        "openh264enc gop-size=10 ! h264parse ! "
        "rtph264pay name=pay{n} pt=96 config-interval=1")
MEDIA = {
    "pcmu": [PCMU],
    "l16": [L16],
    "h264": [H264],
    "av": [H264, L16],
}


def launch(parts):
    return "( " + " ".join(p.format(n=i) for i, p in enumerate(parts)) + " )"


group = [0]


class SourceSpecificMedia(GstRtspServer.RTSPMedia):
    """A presentation whose description names the server as the group's only
    source, as a receiver needs for a source-specific join."""

    def do_setup_sdp(self, sdp, info):
        done = GstRtspServer.RTSPMedia.do_setup_sdp(self, sdp, info)
        family = "IP6" if ":" in args.address else "IP4"
        sdp.add_attribute("source-filter", " incl IN %s * %s" % (family, args.address))
        return done


def add(path, parts, multicast=None):
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch(parts))
    factory.set_shared(True)
    if multicast is not None:
        pool = GstRtspServer.RTSPAddressPool()
        group[0] += 1
        address = "%s.%d" % (multicast, group[0])
        pool.add_range(address, address, 5000 + 10 * group[0], 5009 + 10 * group[0], 4)
        factory.set_address_pool(pool)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        if multicast.startswith("232."):
            factory.set_media_gtype(SourceSpecificMedia)
    server.get_mount_points().add_factory(path, factory)


for name, parts in MEDIA.items():
    add("/" + name, parts)
    add("/mc/" + name, parts, "224.3.0")
    add("/ssm/" + name, parts, "232.3.0")


def on_client(_server, client):
    def on_setup(_client, context):
        if context.session is not None:
            context.session.set_timeout(args.timeout)
    client.connect("new-session", lambda c, s: s.set_timeout(args.timeout))
    client.connect("setup-request", on_setup)
    if args.log_requests:
        for method in ("setup", "play", "teardown"):
            client.connect(method + "-request",
                           lambda _c, context, m=method.upper(): print(m, context.uri.abspath,
                                                                      flush=True))


server.connect("client-connected", on_client)
server.attach(None)
# Sessions are checked for expiry every second.
GLib.timeout_add_seconds(1, lambda: server.get_session_pool().cleanup() >= 0)
print(server.get_bound_port(), flush=True)
if not args.log_requests:
    sys.stdout.close()
GLib.MainLoop().run()
