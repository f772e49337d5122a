#!/usr/bin/env python3
"""Draws Tarsel's icon and writes it as a Windows .ico file and as the desktop's PNG images.

The mark: a white letter T on a rounded square shaded from teal to deep blue. The .ico holds two
images, 16x16 and 32x32, each 8 bits per pixel (a 256-colour palette) with a 1-bit transparency
mask. The letter's edges lie on whole pixels at both sizes so that it stays crisp; only the
rounded corners are smoothed, by sampling each pixel several times. The PNG images (for the
desktop's icon theme, at the sizes its menus use) are the same drawing with the corners' partial
coverage kept as alpha.

Usage: python3 scripts/make-icon.py [output.ico [png-folder]]
       (default: res/Tarsel.ico and res/icons/, one tarsel-SIZE.png per size)
Standard library only; the output is the same byte for byte on every run.
"""

import os
import struct
import sys
import zlib

SIZES = (16, 32)
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUBSAMPLES = 8  # per axis, for the rounded corners

TOP = (0x2A, 0xA1, 0x98)     # teal
BOTTOM = (0x1B, 0x4F, 0x8C)  # deep blue
RIM = (0x12, 0x3A, 0x66)     # a darker edge that keeps the square readable on light desktops
LETTER = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, size, radius):
    """True when point (x, y) in pixel units lies inside the square with rounded corners."""
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_letter(px, py, unit):
    """The T, on a 16-unit grid: crossbar 4..12 x 4..6, stem 7..9 x 4..12 (whole pixels)."""
    gx, gy = (px + 0.5) / unit, (py + 0.5) / unit
    crossbar = 4 <= gx < 12 and 4 <= gy < 6
    stem = 7 <= gx < 9 and 4 <= gy < 12
    return crossbar or stem


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def render_with_coverage(size):
    """Rows of pixels, top row first; each pixel a pair: (r, g, b), and the share of it inside
    the rounded square (0 to 1)."""
    unit = size / 16
    radius = 3 * unit
    rim = 1 if size <= 16 else 1.5
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            covered = 0
            rim_hits = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = px + (sx + 0.5) / SUBSAMPLES
                    y = py + (sy + 0.5) / SUBSAMPLES
                    if inside_rounded_square(x, y, size, radius):
                        covered += 1
                        inner = size - 2 * rim
                        if not inside_rounded_square(x - rim, y - rim, inner, max(radius - rim, 0.5)):
                            rim_hits += 1
            coverage = covered / (SUBSAMPLES * SUBSAMPLES)
            if covered == 0:
                row.append(((0, 0, 0), 0.0))
            elif inside_letter(px, py, unit):
                row.append((LETTER, coverage))
            else:
                shade = mix(TOP, BOTTOM, py / (size - 1))
                row.append((mix(shade, RIM, rim_hits / covered), coverage))
        rows.append(row)
    return rows


def render(size):
    """Rows of pixels, top row first; each pixel an (r, g, b) tuple, or None when transparent
    (less than half of it inside the square)."""
    return [[colour if coverage * 2 >= 1 else None for colour, coverage in row]
            for row in render_with_coverage(size)]


def palette_of(rows):
    """Index 0 is black, for the transparent pixels; then every colour in first-seen order."""
    colours = [(0, 0, 0)]
    for row in rows:
        for pixel in row:
            if pixel is not None and pixel not in colours:
                colours.append(pixel)
    if len(colours) > 256:
        raise SystemExit(f"{len(colours)} colours do not fit a 256-colour palette")
    return colours + [(0, 0, 0)] * (256 - len(colours))


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def image_bytes(size):
    """BITMAPINFOHEADER, palette, colour pixels and mask, rows bottom-up, each row padded to 4 bytes."""
    rows = render(size)
    palette = palette_of(rows)
    index = {colour: i for i, colour in reversed(list(enumerate(palette)))}
    pixels = b"".join(
        padded(bytes(0 if p is None else index[p] for p in row)) for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is None else 0)
        mask += padded(bits.to_bytes((size + 7) // 8, "big"))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(pixels) + len(mask), 0, 0, 256, 0)
    quads = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + quads + pixels + mask


def icon_file():
    images = [image_bytes(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        # Width and height 0 would mean 256; colour count 0 means 256 colours or more.
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def png_file(size):
    """An 8-bit RGBA PNG of the drawing at one size."""
    raw = b"".join(
        b"\0" + b"".join(bytes((*colour, round(255 * coverage))) for colour, coverage in row)
        for row in render_with_coverage(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data)} bytes")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    res = os.path.normpath(os.path.join(here, "..", "res"))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(res, "Tarsel.ico")
    png_folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(res, "icons")
    write(out, icon_file())
    os.makedirs(png_folder, exist_ok=True)
    for size in PNG_SIZES:
        write(os.path.join(png_folder, f"tarsel-{size}.png"), png_file(size))


if __name__ == "__main__":
    main()
