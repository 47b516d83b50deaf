#!/usr/bin/env python3
"""Draws the tray icons as .ico files (16 x 16 and 32 x 32, 32-bit with alpha) under an output
folder, named by their resource numbers. The build runs it before compiling the program's
resource script (VOReduRozoGUI/SyncDiskGUI/TrayIcons.rc).

    draw_tray_icons.py <output folder>

    224.ico  the drive with a green check mark (in step, at rest)
    225.ico to 228.ico  the drive with a turning transfer badge (the animation's four frames)
    229.ico  the plain drive (after a stop, and beside balloons)
"""

import math
import os
import struct
import sys

from draw_images import Canvas, BLUE, WHITE, GREEN

BODY = (74, 130, 200, 255)
BODY_DARK = (40, 84, 150, 255)
SLOT = (205, 224, 246, 255)
LED = (120, 230, 140, 255)
BADGE = (242, 160, 40, 255)


def drive(c, k):
    """The drive picture on a canvas `k` times the 16-pixel grid."""
    c.rounded_rect(0.5 * k, 4 * k, 15.5 * k, 13 * k, 2 * k, BODY_DARK)
    c.rounded_rect(1.3 * k, 4.8 * k, 14.7 * k, 12.2 * k, 1.5 * k, BODY)
    c.rounded_rect(2.5 * k, 9 * k, 10 * k, 10.4 * k, 0.6 * k, SLOT)
    c.circle(12.4 * k, 9.7 * k, 1.0 * k, LED)


def check_badge(c, k):
    c.circle(11.5 * k, 11.5 * k, 4.4 * k, WHITE)
    c.circle(11.5 * k, 11.5 * k, 3.7 * k, GREEN)
    c.segment(9.6 * k, 11.6 * k, 11.0 * k, 13.0 * k, 1.3 * k, WHITE)
    c.segment(11.0 * k, 13.0 * k, 13.5 * k, 10.1 * k, 1.3 * k, WHITE)


def transfer_badge(c, k, frame):
    """Two arrows around a circle, turned a quarter further in each frame."""
    cx, cy, r = 11.5 * k, 11.5 * k, 4.4 * k
    c.circle(cx, cy, r, WHITE)
    c.circle(cx, cy, r - 0.7 * k, BADGE)
    turn = frame * math.pi / 4
    for half in (0, math.pi):
        start = turn + half + 0.35
        end = start + 2.1
        steps = 8
        ring = 2.3 * k
        points = [(cx + ring * math.cos(start + (end - start) * i / steps),
                   cy + ring * math.sin(start + (end - start) * i / steps)) for i in range(steps + 1)]
        for a, b in zip(points, points[1:]):
            c.segment(a[0], a[1], b[0], b[1], 1.1 * k, WHITE)
        tip = points[-1]
        tangent = end + math.pi / 2
        head = 1.5 * k
        c.polygon([(tip[0] + head * math.cos(tangent), tip[1] + head * math.sin(tangent)),
                   (tip[0] + head * math.cos(end), tip[1] + head * math.sin(end)),
                   (tip[0] - head * math.cos(end), tip[1] - head * math.sin(end))], WHITE)


def icon(kind, size):
    k = size / 16.0
    c = Canvas(size, size)
    drive(c, k)
    if kind == "rest":
        check_badge(c, k)
    elif kind.startswith("frame"):
        transfer_badge(c, k, int(kind[5:]))
    return c


def ico(canvases):
    """An .ico file of 32-bit images with their AND masks (transparent where alpha is 0)."""
    images = []
    for c in canvases:
        xor = bytearray()
        for y in reversed(range(c.height)):
            for x in range(c.width):
                r, g, b, a = (max(0, min(255, int(round(v)))) for v in c.pixels[y * c.width + x])
                xor += bytes((b, g, r, a))
        stride = ((c.width + 31) // 32) * 4
        mask = bytearray()
        for y in reversed(range(c.height)):
            row = bytearray(stride)
            for x in range(c.width):
                if c.pixels[y * c.width + x][3] < 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        header = struct.pack("<IiiHHIIiiII", 40, c.width, c.height * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((c.width, c.height, header + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, data in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return out


ICONS = {224: "rest", 225: "frame0", 226: "frame1", 227: "frame2", 228: "frame3", 229: "plain"}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for number, kind in ICONS.items():
        with open(os.path.join(out, "%d.ico" % number), "wb") as f:
            f.write(ico([icon(kind, 16), icon(kind, 32)]))


if __name__ == "__main__":
    main()
