#!/usr/bin/env python3
"""Draws the windows' pictures (avatars, navigation marks, slides, menu icons, the warning
icon) as PNG files under an output folder. The build runs it before packing the resources.

    draw_images.py <output folder>

Shapes are drawn with analytic anti-aliasing (coverage from signed distances), so the script
needs nothing beyond the standard library.
"""

import math
import os
import struct
import sys
import zlib


class Canvas:
    """Premultiplied-free RGBA canvas with 'over' compositing of shapes given as distance
    functions."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(background) for _ in range(width * height)]

    def blend(self, x, y, color, coverage):
        if coverage <= 0:
            return
        r, g, b, a = color
        alpha = a / 255.0 * min(1.0, coverage)
        p = self.pixels[y * self.width + x]
        dest_alpha = p[3] / 255.0
        out_alpha = alpha + dest_alpha * (1 - alpha)
        if out_alpha <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = (c * alpha + p[i] * dest_alpha * (1 - alpha)) / out_alpha
        p[3] = out_alpha * 255.0

    def fill(self, distance, color, box=None):
        """Fills where distance(x, y) < 0; `box` (x0, y0, x1, y1) bounds the work."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.width, int(x1) + 2), min(self.height, int(y1) + 2)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = distance(x + 0.5, y + 0.5)
                self.blend(x, y, color, 0.5 - d)

    def circle(self, cx, cy, radius, color):
        self.fill(lambda x, y: math.hypot(x - cx, y - cy) - radius, color,
                  (cx - radius, cy - radius, cx + radius, cy + radius))

    def ring(self, cx, cy, radius, width, color):
        self.fill(lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2.0, color,
                  (cx - radius - width, cy - radius - width, cx + radius + width, cy + radius + width))

    def rounded_rect(self, x0, y0, x1, y1, radius, color):
        cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
        hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

        def distance(x, y):
            qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
            outside = math.hypot(max(qx, 0), max(qy, 0))
            return outside + min(max(qx, qy), 0) - radius

        self.fill(distance, color, (x0, y0, x1, y1))

    def segment(self, ax, ay, bx, by, width, color):
        def distance(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2.0

        pad = width
        self.fill(distance, color, (min(ax, bx) - pad, min(ay, by) - pad, max(ax, bx) + pad, max(ay, by) + pad))

    def polygon(self, points, color):
        def distance(x, y):
            inside = False
            best = float("inf")
            n = len(points)
            for i in range(n):
                ax, ay = points[i]
                bx, by = points[(i + 1) % n]
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    inside = not inside
                dx, dy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
                best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
            return -best if inside else best

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(distance, color, (min(xs), min(ys), max(xs), max(ys)))

    def vertical_gradient(self, top, bottom):
        for y in range(self.height):
            t = y / max(1, self.height - 1)
            color = [top[i] + (bottom[i] - top[i]) * t for i in range(4)]
            for x in range(self.width):
                self.pixels[y * self.width + x] = list(color)

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                p = self.pixels[y * self.width + x]
                rows.extend(max(0, min(255, int(round(c)))) for c in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                chunk(b"IEND", b""))


BLUE = (45, 123, 214, 255)
LIGHT_BLUE = (206, 226, 248, 255)
WHITE = (255, 255, 255, 255)
GREY = (170, 176, 186, 255)
DARK = (80, 88, 100, 255)
GREEN = (62, 175, 100, 255)
ORANGE = (242, 160, 40, 255)


def avatar(offline):
    c = Canvas(64, 64)
    back = (222, 226, 232, 255) if offline else LIGHT_BLUE
    figure = GREY if offline else (120, 160, 210, 255)
    c.circle(32, 32, 31, back)
    c.circle(32, 25, 11, figure)
    c.fill(lambda x, y: max(math.hypot(x - 32, y - 58) - 21, 38 - y), figure, (10, 36, 54, 64))
    c.ring(32, 32, 30.5, 1.2, (255, 255, 255, 200))
    return c


def nav_mark(highlight):
    c = Canvas(24, 24)
    c.circle(12, 12, 11, BLUE if highlight else (200, 204, 210, 255))
    return c


def tick():
    c = Canvas(24, 24)
    c.circle(12, 12, 11, GREEN)
    c.segment(7, 12.5, 10.5, 16, 2.4, WHITE)
    c.segment(10.5, 16, 17, 8.5, 2.4, WHITE)
    return c


def arrow(left):
    c = Canvas(32, 48)
    c.rounded_rect(0, 0, 32, 48, 6, (0, 0, 0, 70))
    if left:
        c.segment(19, 14, 11, 24, 3, WHITE)
        c.segment(11, 24, 19, 34, 3, WHITE)
    else:
        c.segment(13, 14, 21, 24, 3, WHITE)
        c.segment(21, 24, 13, 34, 3, WHITE)
    return c


def go_mark():
    c = Canvas(48, 48)
    c.circle(24, 24, 23, ORANGE)
    c.polygon([(18, 13), (35, 24), (18, 35)], WHITE)
    return c


def folder(c, x, y, scale, color):
    c.rounded_rect(x, y, x + 40 * scale, y + 10 * scale, 3 * scale, color)
    c.rounded_rect(x, y + 6 * scale, x + 90 * scale, y + 66 * scale, 5 * scale, color)


def cloud(c, x, y, scale, color):
    c.circle(x + 30 * scale, y + 40 * scale, 22 * scale, color)
    c.circle(x + 62 * scale, y + 30 * scale, 30 * scale, color)
    c.circle(x + 95 * scale, y + 42 * scale, 20 * scale, color)
    c.rounded_rect(x + 30 * scale, y + 38 * scale, x + 96 * scale, y + 62 * scale, 4 * scale, color)


def slide(number):
    c = Canvas(600, 340)
    tops = [(229, 240, 252, 255), (232, 247, 238, 255), (252, 243, 229, 255), (240, 235, 252, 255),
            (229, 246, 250, 255)]
    c.vertical_gradient(tops[number - 1], WHITE)
    if number == 1:  # a folder that lives in the cloud
        cloud(c, 200, 60, 1.6, (190, 214, 242, 255))
        folder(c, 255, 150, 1.0, BLUE)
    elif number == 2:  # two computers kept in step
        for x in (150, 350):
            c.rounded_rect(x, 110, x + 110, 180, 6, DARK)
            c.rounded_rect(x + 6, 116, x + 104, 172, 3, (150, 200, 240, 255))
            c.rounded_rect(x + 40, 182, x + 70, 196, 2, DARK)
        c.segment(270, 135, 340, 135, 4, GREEN)
        c.polygon([(340, 127), (352, 135), (340, 143)], GREEN)
        c.segment(260, 160, 330, 160, 4, GREEN)
        c.polygon([(272, 152), (260, 160), (272, 168)], GREEN)
    elif number == 3:  # arrows up and down
        c.circle(300, 150, 80, (255, 236, 204, 255))
        c.segment(270, 200, 270, 110, 10, ORANGE)
        c.polygon([(250, 115), (270, 90), (290, 115)], ORANGE)
        c.segment(330, 100, 330, 190, 10, BLUE)
        c.polygon([(310, 185), (330, 210), (350, 185)], BLUE)
    elif number == 4:  # the files are safe: a shield with a tick
        c.polygon([(300, 70), (370, 100), (360, 190), (300, 240), (240, 190), (230, 100)], (150, 120, 210, 255))
        c.segment(268, 155, 292, 180, 10, WHITE)
        c.segment(292, 180, 336, 128, 10, WHITE)
    else:  # ready to start
        folder(c, 240, 110, 1.3, BLUE)
        c.circle(360, 200, 34, GREEN)
        c.segment(345, 200, 356, 212, 6, WHITE)
        c.segment(356, 212, 377, 188, 6, WHITE)
    return c


def menu_icon(kind):
    c = Canvas(16, 16)
    if kind == "play":
        c.polygon([(4, 2.5), (13, 8), (4, 13.5)], GREEN)
    elif kind == "pause":
        c.rounded_rect(3, 2.5, 6.5, 13.5, 1, ORANGE)
        c.rounded_rect(9.5, 2.5, 13, 13.5, 1, ORANGE)
    else:  # settings: a cog
        c.circle(8, 8, 5.2, DARK)
        for i in range(8):
            angle = i * math.pi / 4
            c.segment(8 + 4.5 * math.cos(angle), 8 + 4.5 * math.sin(angle), 8 + 7 * math.cos(angle),
                      8 + 7 * math.sin(angle), 2.2, DARK)
        c.circle(8, 8, 2.2, WHITE)
    return c


def warning_icon():
    c = Canvas(48, 48)
    c.polygon([(24, 3), (46, 43), (2, 43)], ORANGE)
    c.rounded_rect(21.5, 15, 26.5, 32, 2.2, WHITE)
    c.circle(24, 37.5, 2.8, WHITE)
    return c


def pictures():
    yield "platform/avatar-default.png", avatar(False)
    yield "platform/avatar-default-offline.png", avatar(True)
    yield "platform/Main/main-nav-highlight.png", nav_mark(True)
    yield "platform/Main/main-nav-normal.png", nav_mark(False)
    yield "platform/Main/tick.png", tick()
    yield "platform/Main/arrow-left.png", arrow(True)
    yield "platform/Main/arrow-right.png", arrow(False)
    yield "platform/Main/go.png", go_mark()
    for number in range(1, 6):
        yield "platform/Main/%d.png" % number, slide(number)
    yield "platform/TrayMenu/manu-icon-play.png", menu_icon("play")
    yield "platform/TrayMenu/manu-icon-pause.png", menu_icon("pause")
    yield "platform/TrayMenu/manu-icon-setting.png", menu_icon("setting")
    yield "common/Icon/icon_warn(big).png", warning_icon()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for name, canvas in pictures():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(canvas.png())


if __name__ == "__main__":
    main()
