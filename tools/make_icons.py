#!/usr/bin/env python3
"""Draws the program's icons and writes them to res/icon/<id>-<size>.png.

128  the program: an envelope with a red pencil across it
133  the tray: a red pencil over a small yellow and white pad
141  the composer: a white page with lines of text and a folded corner

The larger images (up to 256 x 256, and 128.svg, the program's icon for any size)
are drawn on a 16 x 16 design grid and scaled, with edges
snapped to whole pixels, so each size is a sharp drawing of its own rather than
an enlarged bitmap. The 16 x 16 images are drawn pixel by pixel; those of 133
and 141 use the classic 16-colour palette, as small tray and dialog icons do.

Usage: make_icons.py [output folder]   (default: res/icon beside this script)
"""

import math
import os
import sys

from raster import Canvas, SvgCanvas, line, oriented, png_indexed, png_rgba, rect, transform

OUTLINE = (40, 40, 48)
RED = (214, 32, 32)
RED_DARK = (140, 16, 16)
RED_LIGHT = (246, 96, 80)
WOOD = (236, 200, 140)
LEAD = (48, 48, 48)
METAL = (176, 176, 184)
METAL_DARK = (112, 112, 120)
ERASER = (232, 120, 150)
YELLOW = (252, 220, 40)
YELLOW_DARK = (200, 160, 0)
WHITE = (255, 255, 255)
PAPER = (250, 250, 244)
LINE_GREY = (150, 160, 176)
TEXT = (72, 80, 96)
ENVELOPE = (252, 248, 232)
ENVELOPE_SHADE = (222, 214, 190)
BLUE_EDGE = (52, 84, 150)
FOLD = (208, 208, 212)

# The 16 x 16 images, drawn pixel by pixel in the 16-colour palette.
# K black, m maroon, o olive, n navy, s silver, G grey, R red, Y yellow, W white,
# B the envelope's blue, e envelope, f flap (program icon only), . clear.
PIXEL_COLOURS = {"K": (0, 0, 0), "m": (128, 0, 0), "o": (128, 128, 0), "n": (0, 0, 128), "s": (192, 192, 192),
                 "G": (128, 128, 128), "R": (255, 0, 0), "Y": (255, 255, 0), "W": (255, 255, 255),
                 "B": BLUE_EDGE, "e": ENVELOPE, "f": ENVELOPE_SHADE}

PENCIL_16 = """\
.............KK.
............KsKK
...........KRsGK
..........KRRRGK
.........KRRRmK.
........KRRRmK..
.......KRRRmK...
......KRRRmK....
.....KRRRmK.....
....KYRRmK......
....KYYoK.......
...KYYK.........
...KK...........
..K.............
................
................"""

TRAY_16 = """\
................
................
................
KKKKKKKKKKKK....
KYYYYYYYYYYK....
KYYYYYYYYYYK....
KooooooooooK....
KWWWWWWWWWWK....
KWGGGGGGGGWK....
KWWWWWWWWWWK....
KWGGGGGGGGWK....
KWWWWWWWWWWK....
KWGGGGGGGGWK....
KWWWWWWWWWWK....
KWWWWWWWWWWK....
KKKKKKKKKKKK...."""

COMPOSER_16 = """\
..KKKKKKKK......
..KWWWWWWKK.....
..KWWWWWWKsK....
..KWGGGGWKssK...
..KWWWWWWKKKKK..
..KWWWWWWWWWWK..
..KWGGGGGGGGWK..
..KWWWWWWWWWWK..
..KWGGGGGGGGWK..
..KWWWWWWWWWWK..
..KWGGGGGGGWWK..
..KWWWWWWWWWWK..
..KWGGGGGWWWWK..
..KWWWWWWWWWWK..
..KWWWWWWWWWWK..
..KKKKKKKKKKKK.."""

ENVELOPE_16 = """\
................
................
................
BBBBBBBBBBBBBBBB
BBffffffffffffBB
BeBffffffffffBeB
BeeBffffffffBeeB
BeeeBffffffBeeeB
BeeeeBffffBeeeeB
BeeeeeBffBeeeeeB
BeeeeeeBBeeeeeeB
BeeeeeeeeeeeeeeB
BeeeeeeeeeeeeeeB
BBBBBBBBBBBBBBBB
................
................"""


def grid(text):
    return [list(row) for row in text.split("\n")]


def overlay(base, top, dx=0, dy=0):
    out = [row[:] for row in base]
    for y, row in enumerate(top):
        for x, c in enumerate(row):
            if c != "." and 0 <= y + dy < 16 and 0 <= x + dx < 16:
                out[y + dy][x + dx] = c
    return out


PIXEL_ART = {
    (128, 16): overlay(grid(ENVELOPE_16), grid(PENCIL_16), 1, 1),
    (133, 16): overlay(grid(TRAY_16), grid(PENCIL_16)),
    (141, 16): grid(COMPOSER_16),
}


def png_from_pixels(cells):
    keys = ["."] + sorted({c for row in cells for c in row} - {"."})
    palette = [(255, 0, 255)] + [PIXEL_COLOURS[k] for k in keys[1:]]
    rows = [[keys.index(c) for c in row] for row in cells]
    return png_indexed(len(cells[0]), len(cells), rows, palette, transparent=0)



class Pen:
    """Draws in 16-unit design coordinates on a canvas of any size."""

    def __init__(self, canvas):
        self.c = canvas
        self.k = canvas.w / 16.0

    def snap(self, v):
        return round(v * self.k)

    def px(self, units):
        # A stroke never gets thinner than one pixel.
        return max(1.0, round(units * self.k))

    def box(self, x0, y0, x1, y1, colour):
        self.c.fill(rect(self.snap(x0), self.snap(y0), self.snap(x1), self.snap(y1)), colour)

    def poly(self, pts, colour, alpha=1.0):
        self.c.fill([(x * self.k, y * self.k) for x, y in pts], colour, alpha)

    def framed_box(self, x0, y0, x1, y1, edge, inside, width=1.0):
        a, b, c, d = self.snap(x0), self.snap(y0), self.snap(x1), self.snap(y1)
        w = self.px(width)
        self.c.fill(rect(a, b, c, d), edge)
        self.c.fill(rect(a + w, b + w, c - w, d - w), inside)
        return a + w, b + w, c - w, d - w


def pencil(pen, tail, tip, width):
    """A red pencil from tail to tip (design units), with its outline."""
    (tx, ty), (px, py) = tail, tip
    length = math.hypot(px - tx, py - ty)
    angle = math.atan2(py - ty, px - tx)
    k = pen.k
    half = width / 2
    o = pen.px(0.75) / k  # outline width in design units

    def part(u0, u1, v0, v1, colour, taper=None):
        # A piece of the pencil in its own frame: u along the axis from the tail, v across.
        if taper is None:
            pts = [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]
        else:
            pts = taper
        placed = transform(pts, 1.0, tx, ty, angle)
        pen.poly(oriented(placed), colour)

    cone = width * 1.35
    body_end = length - cone
    lead = cone * 0.38
    # Silhouette in the outline colour, then the parts inside it.
    part(0, 0, 0, 0, OUTLINE, taper=[(-o, -half - o), (body_end, -half - o), (length + o * 1.4, 0),
                                    (body_end, half + o), (-o, half + o)])
    part(0, width * 0.55, -half, half, ERASER)
    part(width * 0.55, width * 1.2, -half, half, METAL)
    part(width * 0.55, width * 1.2, half * 0.35, half, METAL_DARK)
    part(width * 1.2, body_end, -half, half, RED)
    part(width * 1.2, body_end, -half, -half * 0.35, RED_LIGHT)
    part(width * 1.2, body_end, half * 0.4, half, RED_DARK)
    part(0, 0, 0, 0, WOOD, taper=[(body_end, -half), (length - lead, -half * lead / cone),
                                  (length - lead, half * lead / cone), (body_end, half)])
    part(0, 0, 0, 0, LEAD, taper=[(length - lead, -half * lead / cone), (length, 0),
                                  (length - lead, half * lead / cone)])


def draw_tray(pen):
    # The pad: a white sheet under a yellow binding, ruled in grey.
    x0, y0, x1, y1 = pen.framed_box(1, 3, 12, 16, OUTLINE, PAPER)
    band = pen.snap(6)
    pen.c.fill(rect(x0, y0, x1, band), YELLOW)
    pen.c.fill(rect(x0, band, x1, band + pen.px(0.5)), YELLOW_DARK)
    for y in (8.5, 10.5, 12.5, 14.5):
        top = pen.snap(y)
        pen.c.fill(rect(pen.snap(2.5), top, pen.snap(10.5), top + pen.px(0.5)), LINE_GREY)
    pencil(pen, (14.8, 1.2), (5.0, 11.6), 3.3)


def draw_composer(pen):
    # A page with its top right corner folded over, and lines of text.
    a, b, c, d = pen.snap(2), pen.snap(0.5), pen.snap(14), pen.snap(15.5)
    f = pen.snap(4)
    w = pen.px(1)
    r2 = math.sqrt(2)
    pen.c.fill([(a, b), (c - f, b), (c, b + f), (c, d), (a, d)], OUTLINE)
    pen.c.fill([(a + w, b + w), (c - f + w - w * r2, b + w), (c - w, b + f - w + w * r2), (c - w, d - w),
                (a + w, d - w)], WHITE)
    # The folded flap: a triangle with its own edge.
    pen.c.fill([(c - f, b), (c - f, b + f), (c, b + f)], OUTLINE)
    pen.c.fill([(c - f + w, b + w + w * r2), (c - f + w, b + f - w), (c - w - w * r2, b + f - w)], FOLD)
    for y, right in ((3.5, 8.5), (6.5, 12), (9, 12), (11.5, 11), (14, 9)):
        top = pen.snap(y) - w // 2
        pen.c.fill(rect(pen.snap(4), top, pen.snap(right), top + w), TEXT)


def draw_program(pen):
    # An envelope, its flap drawn in, with the pencil writing across it.
    x0, y0, x1, y1 = pen.framed_box(0, 3.5, 16, 13.5, BLUE_EDGE, ENVELOPE)
    w = pen.px(0.8)
    mid = (x0 + x1) / 2
    tip_y = pen.snap(9.5)
    pen.c.fill(oriented([(x0, y0), (x1, y0), (mid, tip_y)]), ENVELOPE_SHADE)
    for ax, ay in ((x0, y1), (x1, y1)):
        pen.c.fill(line(ax, ay, mid + (ax - mid) * 0.25, pen.snap(9.8), w * 0.8), ENVELOPE_SHADE)
    for ax in (x0, x1):
        pen.c.fill(line(ax, y0, mid, tip_y, w), BLUE_EDGE)
    pencil(pen, (14.9, 1.5), (4.6, 13.9), 2.8)



def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "icon")
    os.makedirs(out, exist_ok=True)
    jobs = [(128, draw_program, (16, 22, 24, 32, 48, 64, 128, 256)),
            (133, draw_tray, (16, 22, 24, 32, 48)),
            (141, draw_composer, (16, 32, 64))]
    for ident, draw, sizes in jobs:
        for size in sizes:
            if (ident, size) in PIXEL_ART:
                data = png_from_pixels(PIXEL_ART[(ident, size)])
            else:
                canvas = Canvas(size, size)
                draw(Pen(canvas))
                data = png_rgba(size, size, canvas.rgba_rows())
            with open(os.path.join(out, "%d-%d.png" % (ident, size)), "wb") as f:
                f.write(data)
    # The program's icon for any size, drawn by the same code on a fine grid.
    canvas = SvgCanvas(256, 256)
    draw_program(Pen(canvas))
    with open(os.path.join(out, "128.svg"), "w") as f:
        f.write(canvas.svg())


if __name__ == "__main__":
    main()
