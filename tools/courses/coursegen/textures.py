"""Course textures (8-bit RGB PNG, 128 px, tileable): the kinds below, and the
locations' kinds (levelgen.textures) for the rest."""
import math

from levelgen import noise, png
from levelgen import textures as loc_textures

SIZE = 128


def _px(kind, x, y, n, fine, u, v):
    if kind == "lawn":
        blades = noise._hash(x, y // 2, 5) - 0.5
        stripe = 0.06 * (1 if int(v * 2) % 2 else -1)
        base = 150 + 40 * n + 40 * blades
        return base * (0.52 + stripe), base * (0.80 + stripe), base * 0.36
    if kind == "paving":
        # Square stones with a mossy joint.
        cu, cv = (u * 2) % 1.0, (v * 2) % 1.0
        stone = (int(u * 2) + 3 * int(v * 2)) % 4
        joint = cu < 0.05 or cv < 0.05
        if joint:
            return 150 + 20 * n, 150 + 20 * n, 135
        tone = 0.88 + 0.06 * stone + 0.1 * n
        base = 185 * tone + 14 * fine
        return base, base * 0.95, base * 0.86
    if kind == "boards":
        # Deck boards across the way (v runs along it): 6 boards a tile.
        board = int(v * 6)
        tone = 0.82 + 0.2 * noise._hash(board, 7, 3)
        grain = 0.9 + 0.1 * loc_textures._tv(u, v * 0.25, 24, board + 1)
        gap = (v * 6) % 1.0 < 0.07
        nail = abs((v * 6) % 1.0 - 0.5) < 0.05 and (abs(u - 0.1) < 0.02 or abs(u - 0.9) < 0.02)
        r, g, b = 196 * tone * grain, 150 * tone * grain, 100 * tone * grain
        if gap:
            return r * 0.45, g * 0.45, b * 0.45
        if nail:
            return 90, 85, 80
        return r, g, b
    if kind == "bench":
        # A workbench top: long boards along the way (v), fine grain, dark seams.
        board = int(u * 4)
        tone = 0.88 + 0.12 * noise._hash(board, 3, 9)
        grain = 0.9 + 0.1 * math.sin(2 * math.pi * (u * 40 + 2.0 * loc_textures._tv(u, v, 6, board)))
        seam = (u * 4) % 1.0 < 0.03
        stain = max(0.0, n - 0.35) * 90
        r, g, b = 222 * tone * grain - stain, 182 * tone * grain - stain, 130 * tone * grain - stain
        return (r * 0.5, g * 0.5, b * 0.5) if seam else (r, g, b)
    if kind == "tarroof":
        # Roof felt with fine grey gravel.
        grit = noise._hash(x, y, 21)
        base = 128 + 16 * n + 26 * (grit - 0.5)
        return base * 1.02, base, base * 0.97
    if kind == "rubber":
        # Playground safety tiles: soft, speckled, two close tones.
        tile = (int(u * 2) + int(v * 2)) % 2
        joint = (u * 2) % 1.0 < 0.02 or (v * 2) % 1.0 < 0.02
        speck = noise._hash(x, y, 31) - 0.5
        if joint:
            return 120, 80, 70
        base = (196, 108, 88) if tile else (186, 100, 82)
        return tuple(c * (1 + 0.18 * speck + 0.06 * n) for c in base)
    if kind == "plastic":
        # Moulded plastic: faint speckle and a raised rim.
        speck = noise._hash(x, y, 13) - 0.5
        rim = min(u, 1 - u) < 0.04
        base = 235 + 14 * speck + 6 * n
        return (base * 0.85,) * 3 if rim else (base,) * 3
    if kind == "floor":
        # A workshop's painted concrete floor.
        base = 150 + 18 * n + 14 * fine
        joint = (x % SIZE) < 1 or (y % SIZE) < 1
        return (base * 0.72, base * 0.76, base * 0.74) if joint else (base * 0.92, base * 0.95, base * 0.9)
    if kind == "pegboard":
        cu, cv = (u * 8) % 1.0, (v * 8) % 1.0
        hole = (cu - 0.5) ** 2 + (cv - 0.5) ** 2 < 0.03
        base = 180 + 14 * n
        return (60, 45, 30) if hole else (base, base * 0.78, base * 0.55)
    if kind == "cardboard":
        flute = 0.5 + 0.5 * math.cos(2 * math.pi * u * 10)
        base = 180 + 18 * n + 8 * flute + 8 * fine
        return base, base * 0.78, base * 0.52
    if kind == "mud":
        base = 120 + 38 * n + 24 * fine
        track = 0.5 + 0.5 * math.sin(2 * math.pi * (u * 5 + 0.4 * n))
        base *= 0.92 + 0.08 * track
        return base * 0.95, base * 0.78, base * 0.58
    if kind == "hazard":
        on = ((x + y) // (SIZE // 4)) % 2 == 0
        return (240, 190, 20) if on else (28, 28, 30)
    if kind == "citywin":
        # Office windows at dusk: a grid, some lit.
        cu, cv = (u * 4) % 1.0, (v * 8) % 1.0
        wx, wy = int(u * 4), int(v * 8)
        win = 0.15 < cu < 0.85 and 0.25 < cv < 0.85
        if win:
            lit = noise._hash(wx, wy, 41) > 0.62
            return (250, 205, 120) if lit else (60 + 20 * n, 70 + 20 * n, 95 + 20 * n)
        base = 120 + 16 * n
        return base, base * 0.92, base * 0.9
    if kind == "sandbox":
        ripple = 0.5 + 0.5 * math.sin(2 * math.pi * (u * 3 + v * 2 + 0.3 * n))
        base = 215 + 20 * n + 18 * fine + 8 * ripple
        return base, base * 0.86, base * 0.62
    if kind == "fence":
        # Garden fence boards, upright, with gaps; v runs up.
        board = int(u * 6)
        gap = (u * 6) % 1.0 < 0.1
        tone = 0.85 + 0.15 * noise._hash(board, 5, 2)
        grain = 0.9 + 0.1 * loc_textures._tv(u * 0.3, v, 20, board)
        if gap:
            return 70, 95, 60
        return 190 * tone * grain, 150 * tone * grain, 105 * tone * grain
    if kind == "pond":
        w = 0.5 + 0.5 * math.sin(2 * math.pi * (u * 2 + 0.4 * n))
        return 70 + 30 * w, 140 + 30 * w, 170 + 25 * w
    return None


KINDS = ["lawn", "paving", "boards", "bench", "tarroof", "rubber", "plastic", "floor", "pegboard", "cardboard", "mud",
         "hazard", "citywin", "sandbox", "pond", "fence"]


def make(kind):
    """PNG bytes of one texture kind."""
    if kind not in KINDS:
        return loc_textures.make(kind, SIZE, seed=5)
    px = []
    for y in range(SIZE):
        for x in range(SIZE):
            n = loc_textures._tile_noise(x, y, SIZE, 7)
            fine = noise._hash(x, y, 18) - 0.5
            r, g, b = _px(kind, x, y, n, fine, x / SIZE, y / SIZE)
            px += [max(0, min(255, int(round(c)))) for c in (r, g, b)]
    return png.rgb8(SIZE, SIZE, px)
