"""Plays an RTSP replay with GStreamer's rtspsrc, seeks and prints the times
of the frames it decodes after the seek.

  gst_rtsp_seek.py URL PROTOCOLS SEEK_SECONDS COUNT
      Decodes a few frames, seeks (flushing, to the key unit) to SEEK_SECONDS
      and prints the stream time in seconds of each of the next COUNT decoded
      frames, one a line; exits 0 when COUNT came within 20 s.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)


def main():
    url, protocols = sys.argv[1], sys.argv[2]
    seek, count = float(sys.argv[3]), int(sys.argv[4])
    pipeline = Gst.Pipeline.new("seek")
    src = Gst.ElementFactory.make("rtspsrc", "src")
    src.set_property("location", url)
    src.set_property("protocols", protocols)
    src.set_property("latency", 0)
    video = Gst.parse_bin_from_description(
        "rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! "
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
    for _ in range(3):
        if sink.emit("try-pull-sample", 20 * Gst.SECOND) is None:
            print("no frames before the seek", file=sys.stderr)
            pipeline.set_state(Gst.State.NULL)
            sys.exit(1)
    if not pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT,
                                int(seek * Gst.SECOND)):
        print("seek refused", file=sys.stderr)
        pipeline.set_state(Gst.State.NULL)
        sys.exit(1)
    frames = 0
    while frames < count:
        sample = sink.emit("try-pull-sample", 20 * Gst.SECOND)
        if sample is None:
            break
        pts = sample.get_buffer().pts
        stream_time = sample.get_segment().to_stream_time(Gst.Format.TIME, pts)
        print("%.3f" % (stream_time / Gst.SECOND))
        frames += 1
    pipeline.set_state(Gst.State.NULL)
    sys.exit(0 if frames >= count else 1)


main()
