"""Deterministic 2D value noise from an integer hash (no global random state)."""
import math


def _hash(ix, iz, seed):
    h = (ix * 374761393 + iz * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFFFF) / float(0xFFFFFF)


def _fade(t):
    return t * t * t * (t * (t * 6 - 15) + 10)


def value(x, z, seed=0):
    """Smooth noise in [0, 1] with features about 1 unit apart."""
    ix, iz = math.floor(x), math.floor(z)
    fx, fz = _fade(x - ix), _fade(z - iz)
    a = _hash(ix, iz, seed)
    b = _hash(ix + 1, iz, seed)
    c = _hash(ix, iz + 1, seed)
    d = _hash(ix + 1, iz + 1, seed)
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fz


def gradient(x, z, seed=0):
    """Gradient noise in about [-1, 1]: no grid-aligned creases, unlike value noise."""
    ix, iz = math.floor(x), math.floor(z)
    fx, fz = x - ix, z - iz
    u, w = _fade(fx), _fade(fz)

    def g(i, k, dx, dz):
        a = _hash(i, k, seed) * 6.283185307179586
        return math.cos(a) * dx + math.sin(a) * dz

    n00 = g(ix, iz, fx, fz)
    n10 = g(ix + 1, iz, fx - 1, fz)
    n01 = g(ix, iz + 1, fx, fz - 1)
    n11 = g(ix + 1, iz + 1, fx - 1, fz - 1)
    a = n00 + (n10 - n00) * u
    b = n01 + (n11 - n01) * u
    return 1.414 * (a + (b - a) * w)


# Each octave is turned a little, so no two octaves share grid lines.
_ROT = [(math.cos(a), math.sin(a)) for a in (0.0, 0.6, 1.3, 2.1, 2.9, 3.7, 4.4)]


def fbm(x, z, octaves=4, seed=0, ridged=False):
    """Sum of octaves, each twice as fine and half as strong; result about [-1, 1]
    (ridged: [0, 1], sharp crests)."""
    total, amp, norm, f = 0.0, 1.0, 0.0, 1.0
    for o in range(octaves):
        c, s = _ROT[o % len(_ROT)]
        v = gradient((x * c - z * s) * f, (x * s + z * c) * f, seed + 31 * o)
        if ridged:
            v = 1.0 - abs(v)
            v = v * v
        total += v * amp
        norm += amp
        amp *= 0.5
        f *= 2.0
    return total / norm
