"""GStreamer RTSP server for the RTSP proxy tests (python3-gi): a JPEG video
presentation at /video (unicast), or with the argument "multicast" the same
at /mcast offered only as multicast from 239.255.42.1-10, ports 5000-5010,
its port in the SDP. Listens on 127.0.0.1 at a
port chosen by the system, prints it on the first line and serves until
killed."""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gio, GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

# The test source's own caps: a caps filter here stalls the preparation.
LAUNCH = "( videotestsrc is-live=true ! jpegenc ! rtpjpegpay name=pay0 pt=26 )"


# Before the subclass below: its type is registered over the initialised
# library.
Gst.init(None)


class MulticastMedia(GstRtspServer.RTSPMedia):
    """Announces each stream's multicast port in the SDP, as multicast-only
    presentations of the camera do (the server's own SDP says port 0)."""

    def do_setup_sdp(self, sdp, info):
        ok = GstRtspServer.RTSPMedia.do_setup_sdp(self, sdp, info)
        for i in range(sdp.medias_len()):
            address = self.get_stream(i).get_multicast_address(Gio.SocketFamily.IPV4)
            sdp.get_media(i).set_port_info(address.port, 1)
        return ok


server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")

if sys.argv[1:] == ["multicast"]:
    pool = GstRtspServer.RTSPAddressPool()
    pool.add_range("239.255.42.1", "239.255.42.10", 5000, 5010, 1)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(LAUNCH)
    factory.set_shared(True)
    factory.set_address_pool(pool)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
    factory.set_media_gtype(MulticastMedia)
    server.get_mount_points().add_factory("/mcast", factory)
else:
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(LAUNCH)
    factory.set_shared(True)
    server.get_mount_points().add_factory("/video", factory)

server.attach(None)
print(server.get_bound_port(), flush=True)
GLib.MainLoop().run()
