"""Minimal PNG writer and reader (standard library only): 16-bit grayscale
height maps, 8-bit RGB and RGBA textures. Rows use the 'up' filter, which
compresses smooth height fields well and keeps the output deterministic."""
import struct
import zlib


def _chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _encode(width, height, bit_depth, colour_type, rows):
    """rows: list of bytes objects, one per image row (already packed)."""
    raw = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    bpp = {0: 1, 2: 3, 6: 4}[colour_type] * (bit_depth // 8)
    for row in rows:
        raw.append(2)  # up filter
        raw.extend(bytes((row[i] - prev[i]) & 0xFF for i in range(len(row))))
        prev = row
    del bpp
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr) +
            _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def gray16(width, height, values):
    """values: row-major ints 0..65535, row 0 first."""
    rows = []
    for r in range(height):
        rows.append(struct.pack(">%dH" % width, *values[r * width:(r + 1) * width]))
    return _encode(width, height, 16, 0, rows)


def rgb8(width, height, pixels):
    """pixels: row-major flat list of ints (r, g, b, r, g, b, ...)."""
    rows = [bytes(pixels[r * width * 3:(r + 1) * width * 3]) for r in range(height)]
    return _encode(width, height, 8, 2, rows)


def rgba8(width, height, pixels):
    rows = [bytes(pixels[r * width * 4:(r + 1) * width * 4]) for r in range(height)]
    return _encode(width, height, 8, 6, rows)


def decode(data):
    """Returns (width, height, bit_depth, colour_type, raw unfiltered bytes):
    enough to compare two PNG files by content whatever their compression."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, ctype = ihdr[0], ihdr[1], ihdr[2], ihdr[3]
    bpp = {0: 1, 2: 3, 4: 2, 6: 4}[ctype] * max(1, depth // 8)
    stride = w * bpp
    raw = zlib.decompress(idat)
    out = bytearray()
    prev = bytearray(stride)
    for r in range(h):
        f = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 0xFF
        out.extend(line)
        prev = line
    return w, h, depth, ctype, bytes(out)
