"""Top-down map of a location for checking a layout by eye: shaded ground,
roads, props, and each stage's legs in its own colour (not a game asset)."""
import math

from . import png

STAGE_COLOURS = [(255, 40, 40), (40, 160, 255), (255, 200, 0), (0, 220, 120),
                 (220, 80, 255), (255, 120, 0), (255, 255, 255)]


def render(loc, path, px=768, stage=None):
    hm = loc.hm
    s = loc.size / px
    lo = min(hm.h)
    hi = max(hm.h)
    img = [0] * (px * px * 3)

    def put(i, k, c):
        if 0 <= i < px and 0 <= k < px:
            j = ((px - 1 - k) * px + i) * 3  # north up
            img[j:j + 3] = c

    for k in range(px):
        for i in range(px):
            x, z = (i + 0.5) * s, (k + 0.5) * s
            h = hm.at(x, z)
            nx, ny, nz = hm.normal(x, z, s)
            shade = max(0.0, 0.55 * nx * -0.6 + ny * 0.7 + nz * 0.4) 
            t = (h - lo) / (hi - lo + 1e-9)
            base = (90 + 120 * t, 110 + 90 * t, 70 + 60 * t)
            put(i, k, tuple(int(min(255, c * (0.45 + 0.75 * shade))) for c in base))
    for r in loc.roads:
        col = {"road": (200, 200, 200), "ice": (170, 220, 255)}.get(r.surface, (230, 200, 150))
        if r.bridge:
            col = (150, 90, 40)
        for p in r.points:
            hw = r.width / 2
            for off in range(-int(hw), int(hw) + 1):
                x, z = p.x + p.tz * off, p.z - p.tx * off
                put(int(x / s), int(z / s), col)
    for pr in loc.props:
        put(int(pr.x / s), int(pr.z / s), (20, 70, 20))
    for st in loc.stages:
        if stage is not None and st.number != stage:
            continue
        col = STAGE_COLOURS[(st.number - 1) % len(STAGE_COLOURS)]
        for a in range(len(st.gates) - 1):
            g0, g1 = st.gates[a], st.gates[a + 1]
            L = math.hypot(g1.x - g0.x, g1.z - g0.z)
            for q in range(int(L / s) + 1):
                t = q / max(1, int(L / s))
                put(int((g0.x + (g1.x - g0.x) * t) / s), int((g0.z + (g1.z - g0.z) * t) / s), col)
        for n, g in enumerate(st.gates):
            r = 4 if n in (0, len(st.gates) - 1) else 2
            for a in range(-r, r + 1):
                for b in range(-r, r + 1):
                    put(int(g.x / s) + a, int(g.z / s) + b, col if n else (255, 255, 255))
        for b in st.boosts:
            for a in range(-2, 3):
                put(int(b.x / s) + a, int(b.z / s), (0, 255, 255))
    g = loc.free
    for a in range(-5, 6):
        put(int(g.x / s) + a, int(g.z / s) + a, (255, 0, 255))
    open(path, "wb").write(png.rgb8(px, px, img))
