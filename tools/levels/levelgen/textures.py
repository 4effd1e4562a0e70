"""Procedural tileable textures for roads, surfaces and props (8-bit RGB PNG)."""
import math

from . import noise, png


def _tile_noise(u, v, period, seed, octaves=3):
    """Noise that repeats every `period` texels (blend of four shifted copies)."""
    total = 0.0
    for du, dv in ((0, 0), (1, 0), (0, 1), (1, 1)):
        wu = (1 - u / period) if du == 0 else u / period
        wv = (1 - v / period) if dv == 0 else v / period
        total += wu * wv * noise.fbm((u - du * period) / 9.0, (v - dv * period) / 9.0, octaves, seed)
    return total


def _tv(u, v, freq, seed):
    """Value noise over the unit square that wraps at its edges (`freq` cells a side)."""
    x, y = u * freq, v * freq
    ix, iy = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    h = lambda i, k: noise._hash(i % freq, k % freq, seed)
    a, b, c, d = h(ix, iy), h(ix + 1, iy), h(ix, iy + 1), h(ix + 1, iy + 1)
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy


def _clamp(c):
    return max(0, min(255, int(round(c))))


def make(kind, size=128, seed=1):
    """Returns PNG bytes of one texture kind."""
    px = []
    for y in range(size):
        for x in range(size):
            n = _tile_noise(x, y, size, seed)
            fine = noise._hash(x, y, seed + 11) - 0.5
            u, v = x / size, y / size
            r, g, b = _texel(kind, u, v, n, fine, x, y, size, seed)
            px += [_clamp(r), _clamp(g), _clamp(b)]
    return png.rgb8(size, size, px)


def _texel(kind, u, v, n, fine, x, y, size, seed):
    if kind == "gravel":
        base = 168 + 40 * n + 50 * fine
        rut = math.exp(-((u - 0.28) ** 2) / 0.004) + math.exp(-((u - 0.72) ** 2) / 0.004)
        base *= 1 - 0.18 * rut
        edge = min(u, 1 - u)
        base *= 0.85 + 0.15 * min(1.0, edge * 12)
        return base * 1.0, base * 0.93, base * 0.82
    if kind == "asphalt":
        base = 72 + 18 * n + 26 * fine
        c = (base, base, base * 1.04)
        # Dashed centre line and solid edge lines; v runs along the road.
        if abs(u - 0.5) < 0.018 and (v * 4) % 1.0 < 0.5:
            return 225, 215, 180
        if abs(u - 0.06) < 0.015 or abs(u - 0.94) < 0.015:
            return 215, 215, 210
        return c
    if kind == "snowroad":
        base = 205 + 25 * n + 30 * fine
        rut = math.exp(-((u - 0.3) ** 2) / 0.003) + math.exp(-((u - 0.7) ** 2) / 0.003)
        base *= 1 - 0.16 * rut
        return base * 0.93, base * 0.96, base
    if kind == "ice":
        streak = _tv(u, v, 24, seed + 4)
        base = 175 + 30 * n + 25 * streak
        return base * 0.78, base * 0.9, base * 1.08
    if kind == "sandtrack":
        base = 200 + 30 * n + 30 * fine
        rut = math.exp(-((u - 0.3) ** 2) / 0.004) + math.exp(-((u - 0.7) ** 2) / 0.004)
        base *= 1 - 0.14 * rut
        return base * 1.0, base * 0.8, base * 0.58
    if kind == "concrete":
        base = 150 + 20 * n + 24 * fine
        joint = (x % (size // 2) < 2) or (y % (size // 2) < 2)
        if joint:
            base *= 0.7
        return base, base * 0.98, base * 0.94
    if kind == "stripes":
        # Warning stripes: orange and near-black diagonals.
        on = ((x + y) // (size // 8)) % 2 == 0
        return (245, 130, 20) if on else (30, 30, 34)
    if kind == "checker":
        on = ((x // (size // 8)) + (y // (size // 8))) % 2 == 0
        return (245, 245, 245) if on else (20, 20, 20)
    if kind == "chevrons":
        # Arrows pointing along +v (the direction of travel).
        t = (v * 3 + abs(u - 0.5) * 1.6) % 1.0
        on = t < 0.45 and 0.08 < u < 0.92
        g = 30 + 20 * fine
        return (255, 210, 20) if on else (g, g, g + 10)
    if kind == "corrugated":
        wave = 0.5 + 0.5 * math.cos(2 * math.pi * u * 16)
        base = 175 + 50 * wave + 14 * n + 10 * fine
        rust = max(0.0, n - 0.25) * 160
        return base - rust * 0.2, base - rust * 0.5, base - rust * 0.7
    if kind == "planks":
        plank = int(v * 8)
        tone = 0.8 + 0.2 * noise._hash(plank, 1, seed)
        grain = 0.9 + 0.1 * _tv(u, v, 32, seed + 1)
        gap = (v * 8) % 1.0 < 0.06
        base = (150 * tone * grain, 105 * tone * grain, 65 * tone * grain)
        return tuple(c * 0.5 for c in base) if gap else base
    if kind == "bricks":
        row = int(v * 8)
        off = 0.5 if row % 2 else 0.0
        col = int(u * 4 + off)
        mortar = (v * 8) % 1.0 < 0.1 or (u * 4 + off) % 1.0 < 0.05
        tone = 0.85 + 0.15 * noise._hash(col % 4, row, seed)
        if mortar:
            return 190, 180, 165
        return 200 * tone + 20 * fine, 175 * tone + 20 * fine, 130 * tone + 15 * fine
    if kind == "rockface":
        base = 150 + 45 * n + 30 * fine
        return base, base * 0.97, base * 0.93
    if kind == "bark":
        grain = _tv(u, v, 12, seed)
        base = 90 + 50 * grain + 20 * fine
        return base, base * 0.72, base * 0.5
    if kind == "foliage":
        base = 120 + 60 * n + 40 * fine
        return base * 0.55, base * 0.9, base * 0.45
    if kind == "water":
        w = 0.5 + 0.5 * math.sin(2 * math.pi * (u * 3 + 0.3 * n))
        base = 0.85 + 0.15 * w
        return 60 * base, 120 * base, 150 * base
    if kind == "windows":
        # Building side: wall with a grid of windows.
        cu, cv = (u * 4) % 1.0, (v * 4) % 1.0
        win = 0.2 < cu < 0.8 and 0.3 < cv < 0.8
        if win:
            return 70 + 30 * n, 95 + 30 * n, 120 + 30 * n
        base = 215 + 15 * n
        return base, base * 0.97, base * 0.92
    if kind == "dirt":
        base = 150 + 40 * n + 30 * fine
        pebble = max(0.0, _tv(u, v, 90, seed + 9) - 0.8) * 300
        return base * 0.92 + pebble * 0.4, base * 0.8 + pebble * 0.4, base * 0.62 + pebble * 0.4
    if kind == "grass":
        base = 135 + 45 * n + 35 * fine
        dry = _tv(u, v, 6, seed + 3)
        return base * (0.6 + 0.12 * dry), base * (0.74 + 0.04 * dry), base * 0.42
    if kind == "snow":
        base = 225 + 18 * n + 10 * fine
        return base * 0.95, base * 0.97, base
    if kind == "sand":
        ripple = 0.5 + 0.5 * math.sin(2 * math.pi * (v * 6 + 0.25 * n))
        base = 205 + 22 * n + 12 * fine + 10 * ripple
        return base, base * 0.8, base * 0.57
    if kind == "plain":
        base = 215 + 25 * n + 18 * fine
        return base, base, base
    raise ValueError("unknown texture kind " + kind)


# ---- painted markings and signs -------------------------------------------------------------------
# Not tiled: each is drawn once over its surface, at that surface's aspect.
# Glyphs of a 5 x 7 pixel font, rows top first, for the words the markings use.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
}


def _text_mask(text, cell):
    """Set of (x, y) pixels of `text` drawn with `cell`-pixel dots, origin top-left."""
    on = set()
    for k, ch in enumerate(text):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    ox, oy = (k * 6 + gx) * cell, gy * cell
                    on.update((ox + a, oy + b) for a in range(cell) for b in range(cell))
    return on, (len(text) * 6 - 1) * cell, 7 * cell


def _canvas(w, h, fn, flip=False):
    """`fn(x, y)` over the image, y from the top; `flip` writes the rows in
    reverse (ground markings: the engine lays an image's first row at a
    tile's near edge, -z)."""
    px = []
    for y in range(h):
        for x in range(w):
            px += [_clamp(c) for c in fn(x, h - 1 - y if flip else y)]
    return png.rgb8(w, h, px)


def _stamp(text, cell, cx, cy):
    """Pixels of `text` centred on (cx, cy)."""
    mask, tw, th = _text_mask(text, cell)
    x0, y0 = cx - tw // 2, cy - th // 2
    return {(x + x0, y + y0) for x, y in mask}


MARKINGS = {"bay": (144, 256), "zone": (320, 128), "sign_deliver": (512, 40), "sign_load": (128, 48)}


def marking(kind):
    """PNG bytes of one marking. Ground markings are drawn as seen from above
    with the top at the far end (+z of the surface), so a driver arriving
    along +z reads them upright; signs as seen from their +z side."""
    w, h = MARKINGS[kind]
    if kind == "bay":
        # A concrete pad, a yellow frame, "LOAD" near the entry and a hatched
        # stop box at the far end (where the truck's nose stops the bed under the chute).
        word = _stamp("LOAD", 5, w // 2, h - 44)

        def bay(x, y):
            n = noise._hash(x, y, 5) - 0.5
            base = 120 + 16 * n
            frame = x < 8 or x >= w - 8 or y < 8 or y >= h - 8
            stop = 8 <= y < 40 and 8 <= x < w - 8
            if frame or (x, y) in word:
                return 240, 200, 30
            if stop:
                return (240, 200, 30) if ((x + y) // 10) % 2 == 0 else (30, 30, 32)
            if y in (40, 41):
                return 240, 200, 30
            return base, base * 0.98, base * 0.94
        return _canvas(w, h, bay, flip=True)
    if kind == "zone":
        # Green pad, white border and chevrons along the way, "DELIVERY" across.
        word = _stamp("DELIVERY", 4, w // 2, h // 2)

        def zone(x, y):
            n = noise._hash(x, y, 6) - 0.5
            if x < 6 or x >= w - 6 or y < 6 or y >= h - 6 or (x, y) in word:
                return 245, 245, 240
            t = ((h - y) / 26.0 + abs(x - w / 2) / 60.0) % 1.0
            side = abs(x - w / 2) > 96
            if side and t < 0.35:
                return 250, 250, 245
            return 40 + 12 * n, 150 + 16 * n, 70 + 12 * n
        return _canvas(w, h, zone, flip=True)
    if kind in ("sign_deliver", "sign_load"):
        word = _stamp("DELIVERY" if kind == "sign_deliver" else "LOAD", 4, w // 2, h // 2)
        bg = (35, 140, 60) if kind == "sign_deliver" else (40, 40, 44)
        fg = (250, 250, 245) if kind == "sign_deliver" else (250, 205, 30)

        def sign(x, y):
            if (x, y) in word or x < 3 or x >= w - 3 or y < 3 or y >= h - 3:
                return fg
            return bg
        return _canvas(w, h, sign)
    raise ValueError("unknown marking " + kind)
