#!/usr/bin/env python3
"""Draws the update check's clip and writes it as res/avi/143.avi.

A letter rises from a written page, flies in an arc to a turning globe and
drops into it; the globe goes on turning and the next letter sets off. 45 frames
of 104 x 34 pixels at 66,667 microseconds a frame (15 a second), one video
stream in a RIFF AVI, compressed with 8-bit run-length encoding: the first
frame whole, each further frame as the changes from the one before.

The background is palette entry 0 and fills the top left pixel of the first
frame, which is the colour an animation control keys out for a transparent
background.

Usage: make_clip.py [--out file.avi] [--raw frames.bin]
  --raw also writes the pictures as drawn, each frame top row first as
  32-bit 0xAARRGGBB little-endian pixels, for the decoder's round-trip test.
"""

import argparse
import math
import os
import struct

WIDTH, HEIGHT, FRAMES = 104, 34, 45
USEC_PER_FRAME = 66667

BG, BLACK, WHITE, GREY, INK, SEA, SEA_DARK, LAND, LAND_DARK, CREAM, SHADE, RED, GOLD, SEA_LIGHT, PAGE_EDGE = range(15)
PALETTE = [
    (192, 192, 192),  # background
    (0, 0, 0),
    (255, 255, 255),
    (128, 128, 128),
    (96, 108, 140),   # lines of writing
    (40, 96, 208),    # sea
    (20, 52, 140),    # sea in shadow
    (52, 168, 72),    # land
    (24, 110, 44),    # land in shadow
    (252, 248, 232),  # envelope
    (206, 196, 166),  # envelope flap
    (216, 36, 36),    # seal
    (250, 214, 56),   # trail
    (128, 176, 244),  # sea in light
    (64, 64, 72),     # page edge
]

GLOBE_X, GLOBE_Y, GLOBE_R = 86.5, 17.0, 14.5
FLIGHT_FRAMES = 36

# Land masses on the globe: (longitude, latitude, radius), in degrees.
LAND_BLOBS = [(-100, 45, 26), (-75, 20, 14), (-60, -15, 20), (-65, -38, 12), (15, 48, 18), (20, 10, 24),
              (25, -20, 16), (80, 45, 30), (110, 30, 20), (135, -25, 16), (-150, 60, 10), (170, -45, 8)]


def blank():
    return [[BG] * WIDTH for _ in range(HEIGHT)]


def put(img, x, y, c):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        img[y][x] = c


def draw_page(img):
    x0, y0, x1, y1, fold = 5, 4, 24, 31, 5
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if x > x1 - fold + (y - y0):  # the cut corner
                continue
            edge = x in (x0, x1) or y in (y0, y1) or x == x1 - fold + (y - y0)
            put(img, x, y, PAGE_EDGE if edge else WHITE)
    for i in range(fold):  # the folded flap
        for x in range(x1 - fold, x1 - fold + i + 1):
            put(img, x, y0 + i, PAGE_EDGE if x in (x1 - fold, x1 - fold + i) or i == fold - 1 else SHADE)
    for n, y in enumerate(range(y0 + 7, y1 - 2, 3)):
        right = x1 - 3 - (n * 5) % 7
        for x in range(x0 + 3, right):
            put(img, x, y, INK)


def draw_globe(img, frame):
    turn = 360.0 * frame / FRAMES
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx = (x + 0.5 - GLOBE_X) / GLOBE_R
            dy = (y + 0.5 - GLOBE_Y) / GLOBE_R
            d2 = dx * dx + dy * dy
            if d2 > 1.0:
                continue
            if math.sqrt(d2) * GLOBE_R > GLOBE_R - 1.1:
                img[y][x] = BLACK
                continue
            dz = math.sqrt(1.0 - d2)
            lat = math.degrees(math.asin(-dy))
            lon = math.degrees(math.atan2(dx, dz)) + turn
            land = any(angle_between(lon, lat, bl, bt) < br for bl, bt, br in LAND_BLOBS)
            light = -0.55 * dx - 0.45 * dy + 0.7 * dz
            if land:
                img[y][x] = LAND_DARK if light < 0.35 else LAND
            else:
                img[y][x] = SEA_DARK if light < 0.2 else (SEA_LIGHT if light > 0.93 else SEA)


def angle_between(lon1, lat1, lon2, lat2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon1 - lon2)
    c = math.sin(p1) * math.sin(p2) + math.cos(p1) * math.cos(p2) * math.cos(dl)
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def letter_at(frame):
    """Centre and width of the flying letter, or None when it is not in flight."""
    if frame >= FLIGHT_FRAMES:
        return None
    t = frame / (FLIGHT_FRAMES - 1)
    x = 15 + (GLOBE_X - 15) * t
    y = 18 - 15 * 4 * t * (1 - t) + 1.5 * t
    w = 13 - 6 * t
    return x, y, w


def draw_letter(img, cx, cy, w):
    w = int(round(w))
    h = max(4, int(round(w * 0.62)))
    x0 = int(round(cx - w / 2))
    y0 = int(round(cy - h / 2))
    x1, y1 = x0 + w - 1, y0 + h - 1
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            put(img, x, y, BLACK if edge else CREAM)
    # The flap: a V from the top corners to the middle.
    mid = (x0 + x1) / 2
    for x in range(x0 + 1, x1):
        depth = int((1 - abs(x - mid) / (mid - x0)) * (h * 0.55))
        for y in range(y0 + 1, y0 + 1 + depth):
            put(img, x, y, SHADE)
        put(img, x, y0 + 1 + depth, BLACK if w >= 9 else SHADE)
    if w >= 10:
        put(img, int(mid), y0 + int(h * 0.55) + 1, RED)
        put(img, int(mid + 0.5), y0 + int(h * 0.55) + 1, RED)


def draw_trail(img, frame):
    for back in (2, 4, 6):
        pos = letter_at(frame - back) if frame - back >= 0 else None
        if pos and letter_at(frame):
            x, y, _ = pos
            put(img, int(round(x)), int(round(y)), GOLD if back < 6 else GREY)


def draw_arrival(img, frame):
    # Sparks where the letter went in.
    k = frame - FLIGHT_FRAMES
    if 0 <= k < 6:
        r = 3 + k
        for a in range(0, 360, 45):
            x = GLOBE_X + r * math.cos(math.radians(a + 20 * k))
            y = GLOBE_Y + r * 0.8 * math.sin(math.radians(a + 20 * k))
            put(img, int(x), int(y), GOLD if k < 4 else WHITE)


def draw_frame(frame):
    img = blank()
    draw_page(img)
    draw_globe(img, frame)
    draw_trail(img, frame)
    pos = letter_at(frame)
    if pos:
        draw_letter(img, *pos)
    draw_arrival(img, frame)
    return img


# 8-bit run-length encoding ----------------------------------------------------

def encode_pixels(out, pixels):
    """Pixels of one stretch of a row: runs for repeats, absolute mode for the rest."""
    i, n = 0, len(pixels)
    while i < n:
        run = 1
        while i + run < n and pixels[i + run] == pixels[i] and run < 255:
            run += 1
        if run >= 2:
            out += bytes((run, pixels[i]))
            i += run
            continue
        j = i
        while j < n and j - i < 255 and not (j + 2 < n and pixels[j] == pixels[j + 1] == pixels[j + 2]):
            j += 1
        lit = pixels[i:j]
        if len(lit) >= 3:
            out += bytes((0, len(lit))) + bytes(lit)
            if len(lit) % 2:
                out.append(0)
        else:
            for p in lit:
                out += bytes((1, p))
        i = j


def encode_frame(img, prev):
    """The frame as 8-bit RLE; with prev, only the pixels that changed."""
    rows = list(reversed(img))  # the bitmap's first row is its bottom one
    before = list(reversed(prev)) if prev else None
    out = bytearray()
    cx = cy = 0
    for y in range(HEIGHT):
        changed = [x for x in range(WIDTH) if before is None or rows[y][x] != before[y][x]]
        if not changed:
            continue
        # Stretches of changed pixels; short unchanged gaps are simply rewritten.
        stretches = []
        start = last = changed[0]
        for x in changed[1:]:
            if x - last > 4:
                stretches.append((start, last))
                start = x
            last = x
        stretches.append((start, last))
        for sx, ex in stretches:
            if y > cy and sx < cx:
                out += b"\0\0"  # end of line: to the start of the next row
                cx, cy = 0, cy + 1
            if sx > cx or y > cy:
                out += bytes((0, 2, sx - cx, y - cy))
                cx, cy = sx, y
            encode_pixels(out, rows[y][sx:ex + 1])
            cx = ex + 1
    out += b"\0\1"
    return bytes(out)


# RIFF AVI --------------------------------------------------------------------

def chunk(fourcc, data):
    body = fourcc + struct.pack("<I", len(data)) + data
    return body + (b"\0" if len(data) % 2 else b"")


def riff_list(kind, fourcc, data):
    return kind + struct.pack("<I", len(data) + 4) + fourcc + data


def write_avi(frames):
    encoded = []
    prev = None
    for img in frames:
        encoded.append(encode_frame(img, prev))
        prev = img
    biggest = max(len(e) for e in encoded)
    avih = struct.pack("<14I", USEC_PER_FRAME, biggest * 15, 0, 0x10, FRAMES, 0, 1, biggest + 8,
                       WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = (b"vids" + b"mrle" + struct.pack("<IHHIIIIIIiI", 0, 0, 0, 0, USEC_PER_FRAME, 1000000, 0, FRAMES,
                                            biggest + 8, -1, 0)
            + struct.pack("<4h", 0, 0, WIDTH, HEIGHT))
    bih = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, WIDTH * HEIGHT, 0, 0, len(PALETTE), 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    strl = riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", bih + palette))
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) + strl)
    movi_data = b""
    index = b""
    for n, data in enumerate(encoded):
        offset = 4 + len(movi_data)  # from the 'movi' code
        index += b"00dc" + struct.pack("<III", 0x10 if n == 0 else 0, offset, len(data))
        movi_data += chunk(b"00dc", data)
    movi = riff_list(b"LIST", b"movi", movi_data)
    return riff_list(b"RIFF", b"AVI ", hdrl + movi + chunk(b"idx1", index))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(here, "..", "res", "avi", "143.avi"))
    parser.add_argument("--raw")
    args = parser.parse_args()
    frames = [draw_frame(f) for f in range(FRAMES)]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "wb") as f:
        f.write(write_avi(frames))
    if args.raw:
        with open(args.raw, "wb") as f:
            for img in frames:
                for row in img:
                    for c in row:
                        r, g, b = PALETTE[c]
                        f.write(struct.pack("<I", 0xFF000000 | (r << 16) | (g << 8) | b))


if __name__ == "__main__":
    main()
