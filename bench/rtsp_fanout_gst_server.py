"""GStreamer RTSP server for the fan-out benchmark: one shared H.264
presentation at /clip, played at the pace of the clip's time stamps from the
MP4 file given, on a loopback port chosen by the system. Prints the port on the
first line of standard output and serves until killed.

  rtsp_fanout_gst_server.py CLIP.mp4
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    "( filesrc location=%s ! qtdemux ! h264parse config-interval=-1 ! "
    "rtph264pay name=pay0 pt=96 config-interval=-1 )" % sys.argv[1])
factory.set_shared(True)
server.get_mount_points().add_factory("/clip", factory)
server.attach(None)
print(server.get_bound_port(), flush=True)
sys.stdout.close()
GLib.MainLoop().run()
