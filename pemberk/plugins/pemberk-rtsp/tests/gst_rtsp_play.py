"""Plays an RTSP presentation with GStreamer's rtspsrc and counts the video
frames it decodes.

  gst_rtsp_play.py URL PROTOCOLS COUNT [onvif]
      PROTOCOLS is rtspsrc's "udp", "tcp" or "udp-mcast"; "onvif" plays a
      replay in rtspsrc's ONVIF mode through rtponvifparse. Prints the number
      of decoded frames once COUNT are through or after 20 s; exits 0 when
      COUNT were decoded.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)


def main():
    url, protocols, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    onvif = len(sys.argv) > 4 and sys.argv[4] == "onvif"
    pipeline = Gst.Pipeline.new("play")
    src = Gst.ElementFactory.make("rtspsrc", "src")
    src.set_property("location", url)
    src.set_property("protocols", protocols)
    src.set_property("latency", 0)
    if onvif:
        src.set_property("onvif-mode", True)
    video = Gst.parse_bin_from_description(
        ("rtponvifparse ! " if onvif else "") + "rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! "
        "appsink name=sink sync=false max-buffers=100", True)
    pipeline.add(src)
    pipeline.add(video)

    def on_pad(_src, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        media = caps.get_structure(0).get_string("media")
        if media == "video":
            pad.link(video.get_static_pad("sink"))
        else:
            sink = Gst.ElementFactory.make("fakesink", None)
            pipeline.add(sink)
            sink.sync_state_with_parent()
            pad.link(sink.get_static_pad("sink"))

    src.connect("pad-added", on_pad)
    sink = video.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    frames = 0
    while frames < count:
        sample = sink.emit("try-pull-sample", 20 * Gst.SECOND)
        if sample is None:
            break
        frames += 1
    pipeline.set_state(Gst.State.NULL)
    print(frames)
    sys.exit(0 if frames >= count else 1)


main()
