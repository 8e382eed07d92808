#!/usr/bin/env python3
"""Writes data/keldary.ico, the application icon, with the standard library only.

The motif is the toolbar's product mark (an aperture ring with a dot and a
four-pointed star) in the dark design's colours on a rounded tile. Sizes 16,
32 and 48 are stored as 32-bit bitmaps, 256 as PNG, as Windows expects.

    python3 tools/make_icon.py [output]
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4

TILE_TOP = (0x1D, 0x2B, 0x41)     # ACCENT_SOFT of the dark design
TILE_BOTTOM = (0x0F, 0x13, 0x19)  # BACKGROUND of the dark design
ACCENT = (0x76, 0xA5, 0xF5)
STAR = (0xED, 0xF1, 0xF7)         # TEXT of the dark design

RING_CENTRE = (0.43, 0.57)
RING_OUTER, RING_INNER = 0.28, 0.205
DOT = 0.075
STAR_CENTRE = (0.735, 0.27)
STAR_RADIUS, STAR_WAIST = 0.17, 0.04
TILE_INSET, TILE_RADIUS = 0.035, 0.2


def star_polygon():
    cx, cy = STAR_CENTRE
    r, w = STAR_RADIUS, STAR_WAIST
    return [(cx, cy - r), (cx + w, cy - w), (cx + r, cy), (cx + w, cy + w),
            (cx, cy + r), (cx - w, cy + w), (cx - r, cy), (cx - w, cy - w)]


def inside_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_tile(x, y):
    lo, hi, r = TILE_INSET, 1.0 - TILE_INSET, TILE_RADIUS
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(x, y, star):
    """Colour and alpha (0..1) of one sample point in the unit square."""
    if not inside_tile(x, y):
        return (0, 0, 0), 0.0
    if inside_polygon(x, y, star):
        return STAR, 1.0
    d2 = (x - RING_CENTRE[0]) ** 2 + (y - RING_CENTRE[1]) ** 2
    if d2 <= DOT * DOT or RING_INNER ** 2 <= d2 <= RING_OUTER ** 2:
        return ACCENT, 1.0
    t = (y - TILE_INSET) / (1.0 - 2 * TILE_INSET)
    return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM)), 1.0


def render(size):
    """Rows of (r, g, b, a) pixels, top row first, premultiplied averaging."""
    star = star_polygon()
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for sy in range(n):
                for sx in range(n):
                    colour, a = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, star)
                    alpha += a
                    for k in range(3):
                        acc[k] += colour[k] * a
            if alpha > 0:
                pixel = tuple(round(c / alpha) for c in acc) + (round(255 * alpha / (n * n)),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\x00" * (mask_stride * size)  # the alpha channel decides; the mask shows everything
    return header + pixels + mask


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "data" / "keldary.ico"
    images = [(size, png(render(size)) if size >= 256 else bitmap(render(size))) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory, blobs = b"", b""
    for size, blob in images:
        edge = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(blob), offset + len(blobs))
        blobs += blob
    out.write_bytes(struct.pack("<HHH", 0, 1, len(images)) + directory + blobs)
    print(f"wrote {out} ({out.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
