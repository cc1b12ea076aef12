#!/usr/bin/python3
"""Writes the small PNG and JPEG images under tests/data/images that the image tests read.

PNG files are written directly with zlib and struct, so that every colour type and bit
depth is covered (Pillow cannot write 16-bit colour or 2- and 4-bit grey images); JPEG
files are written with Pillow, and djpeg (libjpeg-turbo-progs) decodes them to PNM files
that the tests compare pixel by pixel. The pixel values follow the formulas in
tests/graphics/ImageTest.cpp.

Run from the repository root:  /usr/bin/python3 scripts/make_image_fixtures.py
"""
import os
import struct
import subprocess
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "images")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(name, width, height, depth, color_type, rows, plte=None, trns=None, interlaced=False):
    """rows: one list of samples per row (already packed for depths below 8)."""
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlaced else 0)
    data = chunk(b"IHDR", header)
    if plte is not None:
        data += chunk(b"PLTE", bytes(v for rgb in plte for v in rgb))
    if trns is not None:
        data += chunk(b"tRNS", bytes(trns))
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + data)


def pack(samples, depth):
    """Packs samples of depth 1, 2 or 4 bits, the leftmost in the top bits."""
    out, acc, bits = [], 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return out


def be16(values):
    return [b for v in values for b in struct.pack(">H", v)]


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h = 10, 3
    # Grey of 1, 2, 4, 8 and 16 bits: sample (x + 3y) mod 2^depth (16 bits: times 257).
    for depth in (1, 2, 4, 8):
        rows = [pack([(x + 3 * y) % (1 << depth) for x in range(w)], depth) if depth < 8
                else [(x + 3 * y) % 256 for x in range(w)] for y in range(h)]
        png("grey%d.png" % depth, w, h, depth, 0, rows)
    png("grey16.png", w, h, 16, 0, [be16([((x + 3 * y) % 256) * 257 for x in range(w)]) for y in range(h)])
    # RGB: pixel (10 + x, 20 + y, 30).
    rgb = [[c for x in range(w) for c in (10 + x, 20 + y, 30)] for y in range(h)]
    png("rgb8.png", w, h, 8, 2, rgb)
    png("rgb16.png", w, h, 16, 2, [be16([v * 257 for v in row]) for row in rgb])
    # RGBA: pixel (200, 100, 50, alpha) with alpha 128, 255, 0, 1, ... by x.
    alphas = [128, 255, 0, 1, 64, 200, 16, 17, 254, 100]
    rgba = [[c for x in range(w) for c in (200, 100 + y, 50, alphas[x])] for y in range(h)]
    png("rgba8.png", w, h, 8, 6, rgba)
    png("rgba16.png", w, h, 16, 6, [be16([v * 257 for v in row]) for row in rgba])
    # Grey with alpha: grey 90 + x, alpha as above.
    ga = [[c for x in range(w) for c in (90 + x, alphas[x])] for y in range(h)]
    png("greyalpha8.png", w, h, 8, 4, ga)
    png("greyalpha16.png", w, h, 16, 4, [be16([v * 257 for v in row]) for row in ga])
    # Palette: 4 entries, 2 of them with tRNS; index (x + y) mod 4.
    plte = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30)]
    rows = [[(x + y) % 4 for x in range(w)] for y in range(h)]
    png("palette8.png", w, h, 8, 3, rows, plte=plte, trns=[128, 0])
    png("palette2.png", w, h, 2, 3, [pack(r, 2) for r in rows], plte=plte)
    # Interlaced grey, 5 by 5: sample 10 x + y, the seven passes written out.
    size = 5
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, size, dx))
        for y in range(y0, size, dy):
            if xs:
                raw += b"\x00" + bytes(10 * x + y for x in xs)
    header = struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 1)
    with open(os.path.join(OUT, "interlaced.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))

    # JPEG: a colour and a grey gradient, and a CMYK image (4 components).
    from PIL import Image
    colour = Image.new("RGB", (24, 16))
    colour.putdata([(10 * x, 15 * y, 128) for y in range(16) for x in range(24)])
    colour.save(os.path.join(OUT, "colour.jpg"), quality=90)
    grey = Image.new("L", (24, 16))
    grey.putdata([(10 * x + 5 * y) % 256 for y in range(16) for x in range(24)])
    grey.save(os.path.join(OUT, "grey.jpg"), quality=90)
    Image.new("CMYK", (8, 8), (10, 20, 30, 40)).save(os.path.join(OUT, "cmyk.jpg"))
    for name, ext in (("colour", "ppm"), ("grey", "pgm")):
        with open(os.path.join(OUT, "%s.%s" % (name, ext)), "wb") as f:
            subprocess.run(["djpeg", "-pnm", os.path.join(OUT, name + ".jpg")], stdout=f, check=True)


if __name__ == "__main__":
    main()
