"""Decodes frames with GStreamer and prints the MD5 of each decoded frame.

  gst_receive.py rtp CAPS DEPAY DECODER FORMAT COUNT
      listens on a UDP port of 127.0.0.1 chosen by the system, prints
      "PORT <n>", then one MD5 per frame until COUNT frames or 20 s.
  gst_receive.py jpeg FORMAT FILE...
      decodes each JPEG file the same way.
Then prints "DONE".
"""
import hashlib
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, Gst  # noqa: E402,F401

Gst.init(None)


def frames(pipeline, sink, count, seconds):
    got = 0
    pipeline.set_state(Gst.State.PLAYING)
    while got < count:
        sample = sink.emit("try-pull-sample", seconds * Gst.SECOND)
        if sample is None:
            break
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        print(hashlib.md5(bytes(info.data)).hexdigest(), flush=True)
        buf.unmap(info)
        got += 1
    pipeline.set_state(Gst.State.NULL)


def main():
    mode = sys.argv[1]
    if mode == "rtp":
        caps, depay, decoder, fmt, count = sys.argv[2:7]
        pipeline = Gst.parse_launch(
            f'udpsrc name=src address=127.0.0.1 port=0 caps="{caps}" ! rtpjitterbuffer latency=200 ! '
            f"{depay} ! {decoder} ! videoconvert ! video/x-raw,format={fmt} ! "
            "appsink name=sink sync=false max-buffers=1000")
        pipeline.set_state(Gst.State.PAUSED)
        pipeline.get_state(5 * Gst.SECOND)
        sock = pipeline.get_by_name("src").get_property("used-socket")
        print("PORT", sock.get_local_address().get_port(), flush=True)
        frames(pipeline, pipeline.get_by_name("sink"), int(count), 20)
    else:
        fmt = sys.argv[2]
        for path in sys.argv[3:]:
            pipeline = Gst.parse_launch(
                f'filesrc location="{path}" ! jpegdec ! videoconvert ! '
                f"video/x-raw,format={fmt} ! appsink name=sink sync=false")
            frames(pipeline, pipeline.get_by_name("sink"), 1, 5)
    print("DONE", flush=True)


main()
