"""A top-down map of a course's way, for checking a layout by eye: decks in
grey (lighter is higher), hazards blue (water) or red (pits), the route in
yellow, reset points green, turning arms magenta, the finish white."""
import math

from levelgen import png


def render(way, path, size=640):
    x0, z0, x1, z1 = way.bounds(4)
    scale = (size - 1) / max(x1 - x0, z1 - z0)
    W, H = int((x1 - x0) * scale) + 1, int((z1 - z0) * scale) + 1
    px = bytearray([40, 60, 40] * W * H)

    def put(x, z, c):
        i, j = int((x - x0) * scale), H - 1 - int((z - z0) * scale)
        if 0 <= i < W and 0 <= j < H:
            px[3 * (j * W + i):3 * (j * W + i) + 3] = bytes(c)

    def disc(x, z, r, c):
        rr = max(1, int(r * scale))
        for di in range(-rr, rr + 1):
            for dj in range(-rr, rr + 1):
                if di * di + dj * dj <= rr * rr:
                    put(x + di / scale, z + dj / scale, c)

    def line(a, b, r, c):
        L = math.hypot(b[0] - a[0], b[2] - a[2])
        n = max(1, int(L * scale / max(1, r * scale * 0.7)))
        for k in range(n + 1):
            t = k / n
            disc(a[0] + (b[0] - a[0]) * t, a[2] + (b[2] - a[2]) * t, r, c)

    for kind, c, yaw, hw, hl in way.hazards:
        col = (60, 110, 200) if kind == "water" else (150, 40, 40) if kind == "pit" else (70, 70, 50)
        disc(c[0], c[2], max(hw, hl) * 0.8, col)
    for i in range(1, len(way.line)):
        _, a, _, w = way.line[i]
        _, p, _, _ = way.line[i - 1]
        g = max(60, min(250, int(120 + (a[1] - way.look.ground_y) * 60)))
        line(p, a, w / 2, (g, g, g))
    for i in range(1, len(way.route)):
        line(way.route[i - 1][0], way.route[i][0], 0.06, (240, 210, 40))
    for t in way.things:
        p = t.get("position")
        if not p:
            continue
        n = t.get("name", "")
        col = (60, 220, 80) if n.startswith("RP") else (230, 60, 230) if n.startswith("Arm") else \
            (255, 255, 255) if n.startswith(("Finish", "BallFinish")) else None
        if col:
            disc(p[0], p[2], 0.5, col)
    with open(path, "wb") as f:
        f.write(png.rgb8(W, H, px))
