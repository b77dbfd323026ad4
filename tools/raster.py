"""Small vector rasteriser and PNG writer for the resource generators.

Shapes are polygons (lists of (x, y) in pixel units, y down) filled with the
nonzero rule. Coverage is exact across a row and sampled on sub-rows, which
gives clean edges at icon sizes. Only the standard library is used, so the
pictures can be rebuilt on any machine with python3.
"""

import math
import struct
import zlib

SUBROWS = 8


class Canvas:
    """RGBA picture with premultiplied float channels."""

    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, contours, colour, alpha=1.0):
        """Paints the union of the contours in colour (r, g, b) 0..255."""
        if contours and isinstance(contours[0][0], (int, float)):
            contours = [contours]
        cov = coverage(self.w, self.h, contours)
        r, g, b = (c / 255.0 for c in colour)
        for i, c in enumerate(cov):
            if c <= 0.0:
                continue
            a = min(c, 1.0) * alpha
            p = self.px[i]
            p[0] = r * a + p[0] * (1 - a)
            p[1] = g * a + p[1] * (1 - a)
            p[2] = b * a + p[2] * (1 - a)
            p[3] = a + p[3] * (1 - a)

    def rgba_rows(self):
        rows = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes(max(0, min(255, round(v / a * 255))) for v in (r, g, b))
                row.append(max(0, min(255, round(a * 255))))
            rows.append(bytes(row))
        return rows


class SvgCanvas:
    """The same drawing calls recorded as SVG paths, for the scalable icon."""

    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.paths = []

    def fill(self, contours, colour, alpha=1.0):
        if contours and isinstance(contours[0][0], (int, float)):
            contours = [contours]
        d = " ".join("M" + " L".join("%s %s" % (num(x), num(y)) for x, y in poly) + " Z" for poly in contours if poly)
        if not d:
            return
        opacity = "" if alpha >= 1.0 else ' fill-opacity="%s"' % num(alpha)
        self.paths.append('<path fill="#%02x%02x%02x"%s d="%s"/>' % (tuple(colour) + (opacity, d)))

    def svg(self):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n'
                % (self.w, self.h, self.w, self.h, "\n".join(self.paths)))


def num(v):
    """A coordinate with at most two decimals and no trailing zeros."""
    text = "%.2f" % v
    return text.rstrip("0").rstrip(".") if "." in text else text


def coverage(w, h, contours):
    """Fraction of each pixel inside the contours (nonzero winding)."""
    cov = [0.0] * (w * h)
    edges = []
    for poly in contours:
        n = len(poly)
        for i in range(n):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    if not edges:
        return cov
    ymin = max(0, int(math.floor(min(min(e[1], e[3]) for e in edges))))
    ymax = min(h, int(math.ceil(max(max(e[1], e[3]) for e in edges))))
    share = 1.0 / SUBROWS
    for py in range(ymin, ymax):
        base = py * w
        for s in range(SUBROWS):
            y = py + (s + 0.5) / SUBROWS
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    x = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                    xs.append((x, 1 if y1 > y0 else -1))
            if not xs:
                continue
            xs.sort()
            wind = 0
            for i in range(len(xs) - 1):
                wind += xs[i][1]
                if wind != 0:
                    span(cov, base, w, xs[i][0], xs[i + 1][0], share)
    return cov


def span(cov, base, w, xa, xb, share):
    xa = max(0.0, xa)
    xb = min(float(w), xb)
    if xb <= xa:
        return
    ia, ib = int(xa), int(xb)
    if ia == ib:
        cov[base + ia] += (xb - xa) * share
        return
    cov[base + ia] += (ia + 1 - xa) * share
    for x in range(ia + 1, min(ib, w)):
        cov[base + x] += share
    if ib < w:
        cov[base + ib] += (xb - ib) * share


# Shapes ------------------------------------------------------------------

def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def ellipse(cx, cy, rx, ry, steps=64):
    return [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def rounded_rect(x0, y0, x1, y1, r, steps=8):
    pts = []
    corners = [(x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)]
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def oriented(poly):
    """The polygon turned so that its signed area is positive (unions add up)."""
    area = sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
               for i in range(len(poly)))
    return poly if area >= 0 else list(reversed(poly))


def line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy) or 1.0
    ox, oy = -dy / n * width / 2, dx / n * width / 2
    return oriented([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)])


def transform(poly, scale=1.0, dx=0.0, dy=0.0, angle=0.0):
    ca, sa = math.cos(angle), math.sin(angle)
    return [(dx + scale * (x * ca - y * sa), dy + scale * (x * sa + y * ca)) for x, y in poly]


# PNG -----------------------------------------------------------------------

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_rgba(width, height, rows):
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(raw, 9))
            + _chunk(b"IEND", b""))


def png_indexed(width, height, indices, palette, transparent=None):
    """4-bit palette PNG; indices is a list of rows of palette numbers."""
    assert len(palette) <= 16
    raw = bytearray()
    for row in indices:
        raw.append(0)
        padded = list(row) + [0] * (len(row) % 2)
        for i in range(0, len(padded), 2):
            raw.append((padded[i] << 4) | padded[i + 1])
    out = (b"\x89PNG\r\n\x1a\n"
           + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
           + _chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
    if transparent is not None:
        out += _chunk(b"tRNS", bytes(0 if i == transparent else 255 for i in range(len(palette))))
    return out + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b"")
