"""Checks decoded pictures of the simulated chip against what was drawn.

Reads a JSON list of pictures on the command line: each with "path",
"format" ("nv12" or "yuv420p"), "width", "height", "tolerance" and "rects",
the shapes in the order they were painted (later ones cover earlier ones):
  {"kind": "fill", "x0", "y0", "x1", "y1", "y", "cb", "cr"}  solid colour
  {"kind": "text", ...}     black band with white letters
  {"kind": "outline", ..., "y"}  a frame of two-pixel lines in luma y
Prints one line per mismatch; exits 1 when there is any.
"""
import json
import sys

import numpy as np


def planes(picture):
    w, h = picture["width"], picture["height"]
    raw = np.fromfile(picture["path"], dtype=np.uint8)
    luma = raw[: w * h].reshape(h, w).astype(int)
    if picture["format"] == "nv12":
        chroma = raw[w * h : w * h * 3 // 2].reshape(h // 2, w // 2, 2).astype(int)
        cb, cr = chroma[:, :, 0], chroma[:, :, 1]
    else:
        q = (w // 2) * (h // 2)
        cb = raw[w * h : w * h + q].reshape(h // 2, w // 2).astype(int)
        cr = raw[w * h + q : w * h + 2 * q].reshape(h // 2, w // 2).astype(int)
    return luma, cb, cr


def main():
    pictures = json.load(open(sys.argv[1]))
    failures = []
    checked = 0
    for picture in pictures:
        luma, cb, cr = planes(picture)
        h, w = luma.shape
        tol = picture["tolerance"]
        rects = picture["rects"]
        for i, r in enumerate(rects):
            m = 3  # keep off edges: scaling and compression smear them
            inside = np.zeros((h, w), bool)
            x0, y0 = max(0, r["x0"] + m), max(0, r["y0"] + m)
            x1, y1 = min(w, r["x1"] - m), min(h, r["y1"] - m)
            if x1 <= x0 or y1 <= y0:
                continue
            inside[y0:y1, x0:x1] = True
            if r["kind"] == "outline":
                # The top line only: two pixel rows, away from the corners.
                inside[:, :] = False
                inside[r["y0"] : r["y0"] + 2, x0 + m : x1 - m] = True
            for later in rects[i + 1 :]:
                inside[
                    max(0, later["y0"] - m) : later["y1"] + m,
                    max(0, later["x0"] - m) : later["x1"] + m,
                ] = False
            if inside.sum() < 16:
                continue
            checked += 1
            name = "%s %s %d,%d-%d,%d" % (
                picture["path"].rsplit("/", 1)[-1], r["kind"], r["x0"], r["y0"], r["x1"], r["y1"])
            values = luma[inside]
            if r["kind"] == "text":
                dark = (values < 60).mean()
                bright = (values > 180).mean()
                if dark < 0.3 or bright < 0.05:
                    failures.append("%s: dark %.2f bright %.2f" % (name, dark, bright))
                continue
            got = float(np.median(values))
            if abs(got - r["y"]) > tol:
                failures.append("%s: luma %.1f, expected %d" % (name, got, r["y"]))
            if r["kind"] == "fill":
                half = inside[::2, ::2][: h // 2, : w // 2]
                if half.sum() >= 4:
                    for plane, key in ((cb, "cb"), (cr, "cr")):
                        got = float(np.median(plane[half]))
                        if abs(got - r[key]) > tol:
                            failures.append("%s: %s %.1f, expected %d" % (name, key, got, r[key]))
    for f in failures:
        print(f)
    print("checked %d shapes" % checked)
    sys.exit(1 if failures or checked == 0 else 0)


if __name__ == "__main__":
    main()
