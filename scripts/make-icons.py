#!/usr/bin/env python3
"""Draws the Korvel Connector logo as PNG icons (32, 128, 256 px), the scalable icon and the
page favicon.

Pure Python (zlib only), so it runs anywhere. The same shapes stand in ui/logo.svg.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOP = (0x4F, 0x46, 0xE5)     # indigo
BOTTOM = (0x0E, 0xA5, 0xA9)  # teal


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded(x, y, r):
    # Unit square [0,1] with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return math.hypot(x - cx, y - cy) <= r


# The "K" strokes plus a link dot, in unit coordinates (thickness is the half-width).
STROKES = [((0.34, 0.26), (0.34, 0.74)), ((0.36, 0.52), (0.66, 0.26)), ((0.45, 0.45), (0.68, 0.74))]
HALF = 0.065


def sample(x, y):
    if not inside_rounded(x, y, 0.22):
        return None
    if any(seg_dist(x, y, *a, *b) <= HALF for a, b in STROKES):
        return (255, 255, 255)
    t = y
    return tuple(round(TOP[i] * (1 - t) + BOTTOM[i] * t) for i in range(3))


def pixels(size, ss=4):
    """The icon at `size` pixels as rows of RGBA bytes, top first; ss x ss samples a pixel."""
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(ss):
                for si in range(ss):
                    c = sample((i + (si + 0.5) / ss) / size, (j + (sj + 0.5) / ss) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = acc[3]
            if n:
                row += bytes([round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / (ss * ss))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def render(size):
    raw = b"".join(b"\0" + row for row in pixels(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    # The unit square scaled to 100, as in ui/logo.svg.
    path = "".join(f"M{a[0] * 100:g} {a[1] * 100:g}L{b[0] * 100:g} {b[1] * 100:g}" for a, b in STROKES)
    hex_colour = lambda c: "#%02x%02x%02x" % c
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 100 100">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{hex_colour(TOP)}"/>
      <stop offset="1" stop-color="{hex_colour(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect width="100" height="100" rx="22" fill="url(#g)"/>
  <path d="{path}" stroke="#fff" stroke-width="{HALF * 200:g}" stroke-linecap="round" fill="none"/>
</svg>
"""


def main():
    (ROOT / "packaging/icons/korvel.svg").write_text(svg())
    for size in (32, 128, 256):
        (ROOT / "packaging/icons" / f"korvel-{size}.png").write_bytes(render(size))
    (ROOT / "ui/favicon.png").write_bytes(render(64))
    return 0


if __name__ == "__main__":
    sys.exit(main())
