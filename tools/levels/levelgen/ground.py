"""Baked colour map of a location's ground (one texture over the whole
terrain): surface colours by height, slope and noise, per location style."""
import math

from . import noise, png
from .terrain import smoothstep


def _mix(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def _edge_at(hm, x, z):
    i = min(hm.n - 1, max(0, int(round(x / hm.cell))))
    k = min(hm.n - 1, max(0, int(round(z / hm.cell))))
    return min(hm.road_edge[k * hm.n + i], 99.0)


def sample_colour(style, loc, x, z):
    hm = loc.hm
    h = hm.at(x, z)
    sl = hm.slope(x, z, 2.0)
    n1 = noise.fbm(x / 60.0, z / 60.0, 4, 17)
    n2 = noise.fbm(x / 14.0, z / 14.0, 2, 29)
    rock_w = smoothstep((sl - 0.45) / 0.35)
    rd = _edge_at(hm, x, z)
    if style == "quarry":
        grass = (0.42, 0.5, 0.27)
        dirt = (0.58, 0.47, 0.34)
        gravel = (0.7, 0.66, 0.6)
        rock = (0.62, 0.6, 0.57)
        c = _mix(dirt, grass, smoothstep(n1 * 2.2 + 0.3))
        pit = smoothstep((36 - h) / 6)
        c = _mix(c, gravel, pit * (0.7 + 0.3 * n2))
        c = _mix(c, rock, rock_w)
        c = _mix(c, (0.52, 0.45, 0.36), 0.6 * (1 - smoothstep(rd / 5.0)))
    elif style == "harbour":
        grass = (0.34, 0.48, 0.24)
        concrete = (0.56, 0.56, 0.55)
        sand = (0.76, 0.7, 0.55)
        seabed = (0.3, 0.36, 0.32)
        c = _mix(grass, (0.52, 0.55, 0.32), smoothstep(n1 * 3 + 0.4))
        c = _mix(c, (0.28, 0.4, 0.2), smoothstep(n2 * 3 - 0.3) * 0.6)
        quay = (1 - smoothstep(abs(h - 9.0) / 0.8)) * (1 - smoothstep(sl / 0.08))
        c = _mix(c, concrete, quay * (0.9 + 0.1 * n2))
        c = _mix(c, sand, smoothstep((7.5 - h) / 2) * (1 - quay))
        c = _mix(c, seabed, smoothstep((3.5 - h) / 2))
        c = _mix(c, (0.45, 0.45, 0.42), rock_w)
    elif style == "pass":
        snow = (0.9, 0.93, 0.97)
        shade = (0.78, 0.84, 0.93)
        rock = (0.42, 0.43, 0.47)
        c = _mix(snow, shade, smoothstep(n1 * 2 + 0.2) * 0.6)
        crag = smoothstep((sl - 0.32) / 0.3) * smoothstep((h - 40) / 15)
        c = _mix(c, rock, max(rock_w, crag) * (0.8 + 0.2 * n2))
        c = _mix(c, (0.8, 0.82, 0.86), 0.5 * (1 - smoothstep(rd / 4.0)))
    elif style == "desert":
        sand = (0.86, 0.68, 0.45)
        pale = (0.92, 0.8, 0.6)
        red = (0.68, 0.4, 0.27)
        c = _mix(sand, pale, smoothstep(n1 * 2 + 0.4))
        ripple = 0.5 + 0.5 * math.sin((x * 0.6 + z * 0.35) + 3 * n2)
        c = tuple(v * (0.96 + 0.04 * ripple) for v in c)
        high = smoothstep((h - 34) / 6)
        c = _mix(c, red, max(rock_w, high * 0.8))
        c = _mix(c, (0.75, 0.6, 0.42), 0.4 * (1 - smoothstep(rd / 5.0)))
        for ox, oz, r in loc.desc.get("oases", []):
            d = math.hypot(x - ox, z - oz)
            c = _mix(c, (0.45, 0.55, 0.28), (1 - smoothstep((d - r) / 12.0)) * 0.9)
    else:
        raise ValueError("unknown ground style " + style)
    return c


def bake(loc, style, size=1024):
    """Colour per height-field sample, then spread over `size` texels with fine
    noise. Texel row r covers map z = r / size * map size (row 0 at z = 0)."""
    n = loc.samples
    cell = loc.size / (n - 1)
    grid = [sample_colour(style, loc, i * cell, k * cell) for k in range(n) for i in range(n)]
    px = bytearray(size * size * 3)
    for r in range(size):
        fz = r / (size - 1) * (n - 1)
        k = min(int(fz), n - 2)
        tz = fz - k
        row = k * n
        for c in range(size):
            fx = c / (size - 1) * (n - 1)
            i = min(int(fx), n - 2)
            tx = fx - i
            a, b = grid[row + i], grid[row + i + 1]
            cc, d = grid[row + n + i], grid[row + n + i + 1]
            # Light per-texel grain, colours in steps of 4: small files, no banding.
            grain = 0.96 + 0.08 * noise._hash(c, r, 5)
            j = (r * size + c) * 3
            for ch in range(3):
                v = ((a[ch] * (1 - tx) + b[ch] * tx) * (1 - tz) + (cc[ch] * (1 - tx) + d[ch] * tx) * tz)
                px[j + ch] = max(0, min(255, int(v * grain * 255) // 4 * 4))
    return png.rgb8(size, size, list(px))
