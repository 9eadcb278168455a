"""Plays an SDP file with GStreamer (sdpdemux, decodebin) and reports what
it decodes.

  gst_sdp_receive.py video SDP COUNT
      prints the MD5 of each decoded frame (I420) until COUNT frames or 20 s.
  gst_sdp_receive.py audio SDP BYTES OUT
      writes the decoded samples (S16LE mono) to OUT until BYTES or 20 s.
  gst_sdp_receive.py jpeg FILE...
      prints the MD5 of each JPEG file decoded the same way (a reference).
Then prints "DONE".
"""
import hashlib
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)


def pull(pipeline, enough, seconds=20):
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    while not enough():
        sample = sink.emit("try-pull-sample", seconds * Gst.SECOND)
        if sample is None:
            break
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        yield bytes(info.data)
        buf.unmap(info)
    pipeline.set_state(Gst.State.NULL)


def main():
    mode = sys.argv[1]
    if mode == "video":
        sdp, count = sys.argv[2], int(sys.argv[3])
        pipeline = Gst.parse_launch(
            f'filesrc location="{sdp}" ! sdpdemux latency=300 ! decodebin ! videoconvert ! '
            "video/x-raw,format=I420 ! appsink name=sink sync=false max-buffers=1000")
        got = [0]
        for frame in pull(pipeline, lambda: got[0] >= count):
            print(hashlib.md5(frame).hexdigest(), flush=True)
            got[0] += 1
    elif mode == "audio":
        sdp, total, out = sys.argv[2], int(sys.argv[3]), sys.argv[4]
        pipeline = Gst.parse_launch(
            f'filesrc location="{sdp}" ! sdpdemux latency=300 ! decodebin ! audioconvert ! '
            "audio/x-raw,format=S16LE,channels=1 ! appsink name=sink sync=false "
            "max-buffers=10000")
        data = bytearray()
        for chunk in pull(pipeline, lambda: len(data) >= total):
            data += chunk
        with open(out, "wb") as f:
            f.write(bytes(data))
    else:
        for path in sys.argv[2:]:
            pipeline = Gst.parse_launch(
                f'filesrc location="{path}" ! jpegdec ! videoconvert ! '
                "video/x-raw,format=I420 ! appsink name=sink sync=false")
            got = [0]
            for frame in pull(pipeline, lambda: got[0] >= 1, 5):
                print(hashlib.md5(frame).hexdigest(), flush=True)
                got[0] += 1
    print("DONE", flush=True)


main()
