#!/usr/bin/env python3
"""Synthesises the game's sounds into WAV files (16-bit mono).

Usage: tools/gen_sounds.py [--check] [OUT_DIR]   (default: assets/sounds next to this tool;
       --check compares with the committed files and writes nothing)

Standard library only, and deterministic: every sound draws from its own
random.Random with a fixed seed, so a rerun writes the same bytes and
tools/check_generated.py can prove the committed files still come from here.

Loops (engine, music) are rendered into a circular buffer: a note or echo that
runs past the end wraps to the start, and filters run twice round the buffer so
their state at the seam is the settled one. The last sample therefore flows
into the first without a click.

Sections: helpers (oscillators, envelopes, filters, output) - effects
(engine, thump, pickup, checkpoint, boost, click, explosion) - music (instruments,
menu loop, course loop) - main.
"""

import io
import math
import os
import random
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genkit.output import Output  # noqa: E402

SFX_RATE = 44100
MUSIC_RATE = 22050
TAU = 2.0 * math.pi

# ---------------------------------------------------------------- helpers


def note_hz(name):
    """'A4' -> 440.0; sharps as 'C#4'."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    base = steps[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        base += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        base -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2.0 ** ((base + (octave - 4) * 12) / 12.0)


def make_table(harmonics, size=2048):
    """One cycle of a waveform from (harmonic, amplitude) pairs, peak 1."""
    table = [0.0] * size
    for h, a in harmonics:
        for i in range(size):
            table[i] += a * math.sin(TAU * h * i / size)
    peak = max(abs(v) for v in table) or 1.0
    return [v / peak for v in table] + [table[0] / peak]  # guard point for interpolation


# Band-limited enough for the pitches used here at 22.05 kHz.
TABLE_SOFT_SAW = make_table([(h, 1.0 / h) for h in range(1, 9)])
TABLE_HOLLOW = make_table([(1, 1.0), (3, 0.33), (5, 0.16), (7, 0.07)])
TABLE_WARM = make_table([(1, 1.0), (2, 0.35), (3, 0.15), (4, 0.06)])


def table_osc(table, phase):
    """Looks up a wavetable at a phase in cycles (any real number)."""
    size = len(table) - 1
    p = (phase - math.floor(phase)) * size
    i = int(p)
    f = p - i
    return table[i] + (table[i + 1] - table[i]) * f


def adsr(t, length, attack, decay, sustain, release):
    """Envelope of a note held for `length` seconds; 0 after the release."""
    if t < 0.0:
        return 0.0
    if t < attack:
        return t / attack
    if t < attack + decay:
        return 1.0 - (1.0 - sustain) * (t - attack) / decay
    if t < length:
        return sustain
    r = t - length
    if r < release:
        level = sustain if length >= attack + decay else adsr(length, length + 1.0, attack, decay, sustain, 0.0)
        return level * (1.0 - r / release)
    return 0.0


def one_pole_coef(cutoff, rate):
    return 1.0 - math.exp(-TAU * cutoff / rate)


def lowpass(samples, cutoff, rate, circular=False):
    """One-pole low-pass; circular runs a settling lap first so the seam is smooth."""
    a = one_pole_coef(cutoff, rate)
    y = 0.0
    if circular:
        for x in samples:
            y += a * (x - y)
    out = [0.0] * len(samples)
    for i, x in enumerate(samples):
        y += a * (x - y)
        out[i] = y
    return out


def highpass(samples, cutoff, rate, circular=False):
    low = lowpass(samples, cutoff, rate, circular)
    return [x - l for x, l in zip(samples, low)]


class Biquad:
    """Band-pass (constant peak gain) whose centre may move while it runs."""

    def __init__(self, rate):
        self.rate = rate
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0
        self.set(1000.0, 1.0)

    def set(self, centre, q):
        w = TAU * centre / self.rate
        alpha = math.sin(w) / (2.0 * q)
        a0 = 1.0 + alpha
        self.b0 = alpha / a0
        self.b2 = -alpha / a0
        self.a1 = -2.0 * math.cos(w) / a0
        self.a2 = (1.0 - alpha) / a0

    def run(self, x):
        y = self.b0 * x + self.b2 * self.x2 - self.a1 * self.y1 - self.a2 * self.y2
        self.x2, self.x1 = self.x1, x
        self.y2, self.y1 = self.y1, y
        return y


def bandpass(samples, centre, q, rate, circular=False):
    bq = Biquad(rate)
    bq.set(centre, q)
    if circular:
        for x in samples:
            bq.run(x)
    return [bq.run(x) for x in samples]


def fade_edges(samples, rate, fade_in=0.002, fade_out=0.01):
    """Short linear fades so a one-shot starts and ends at silence."""
    n = len(samples)
    a = max(1, int(fade_in * rate))
    b = max(1, int(fade_out * rate))
    for i in range(min(a, n)):
        samples[i] *= i / a
    for i in range(min(b, n)):
        samples[n - 1 - i] *= i / b
    return samples


def taper_end(samples, fraction):
    """Cosine taper over the last `fraction`, so a sound cut off while still
    ringing does not end in a click."""
    n = len(samples)
    tail = max(1, int(n * fraction))
    for i in range(min(tail, n)):
        samples[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / tail)
    return samples


def soft_limit(samples, drive=1.0):
    """Gentle tanh saturation: rounds off rare peaks instead of clipping them."""
    return [math.tanh(drive * x) / math.tanh(drive) for x in samples]


def wav_bytes(samples, rate, peak=0.89):
    """Normalises to `peak` of full scale: a 16-bit mono PCM file."""
    top = max(abs(v) for v in samples) or 1.0
    gain = peak / top
    frames = bytearray()
    for v in samples:
        q = int(round(v * gain * 32767.0))
        q = max(-32767, min(32767, q))
        frames += struct.pack("<h", q)
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return buf.getvalue()


def add_at(buf, start, values, circular):
    """Mixes `values` into `buf` from sample `start`; wraps round when circular."""
    n = len(buf)
    for i, v in enumerate(values):
        j = start + i
        if circular:
            buf[j % n] += v
        elif 0 <= j < n:
            buf[j] += v


# ---------------------------------------------------------------- effects


def engine_loop():
    """Four-cylinder diesel at about 1440 rpm (48 firings a second), exactly 1 s.

    The game lowers the pitch to about 0.45 for idle and plays it at 1 near
    full revs, so this is the top of the range. Every periodic part has a
    whole number of cycles in the second, and everything else wraps round.
    """
    rng = random.Random(1001)
    rate = SFX_RATE
    n = rate  # one second
    firings = 48
    body = [0.0] * n
    grit = [0.0] * n
    # Cylinders do not fire alike: this unevenness is what makes it chug.
    cyl = [1.0, 0.78, 0.92, 0.7]
    pop_len = int(0.018 * rate)
    for k in range(firings):
        # Half a period in, so the seam falls between two firings.
        start = int((k + 0.5) * n / firings) + rng.randint(-8, 8)
        amp = cyl[k % 4] * (1.0 + rng.uniform(-0.06, 0.06))
        res = 92.0 + rng.uniform(-4.0, 4.0)
        pop = []
        noise = []
        for i in range(pop_len):
            t = i / rate
            env = math.exp(-t / 0.0055) * min(1.0, t / 0.0006)
            pop.append(amp * env * (math.sin(TAU * res * t) + 0.45 * math.sin(TAU * 2.1 * res * t)))
            noise.append(amp * math.exp(-t / 0.0025) * rng.uniform(-1.0, 1.0))
        add_at(body, start, pop, True)
        add_at(grit, start, noise, True)
    # Injector clatter: a faint bright tick per firing.
    clatter_src = [0.0] * n
    for k in range(firings):
        start = int((k + 0.5) * n / firings) + int(0.004 * rate)
        tick = [math.exp(-i / (0.0012 * rate)) * rng.uniform(-1.0, 1.0) for i in range(int(0.008 * rate))]
        add_at(clatter_src, start, tick, True)
    clatter = bandpass(clatter_src, 2600.0, 1.6, rate, circular=True)
    # Exhaust rumble: low noise breathing with the firing rate.
    rumble_src = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    rumble = lowpass(lowpass(rumble_src, 180.0, rate, True), 180.0, rate, True)
    grit = lowpass(grit, 900.0, rate, True)
    out = []
    for i in range(n):
        t = i / rate
        breathe = 0.6 + 0.4 * math.sin(TAU * firings * t)
        crank = 0.18 * math.sin(TAU * 24 * t) + 0.08 * math.sin(TAU * 12 * t + 1.0)
        out.append(body[i] + 0.9 * grit[i] + 0.05 * clatter[i] + 1.6 * rumble[i] * breathe + crank)
    out = soft_limit(lowpass(out, 2200.0, rate, True), 1.2)
    # After the limiter, which is symmetric but the firing pulses are not.
    return highpass(out, 25.0, rate, True)


def thump():
    """A dull body knock: a falling low tone and a muffled noise burst."""
    rng = random.Random(1002)
    rate = SFX_RATE
    n = int(0.42 * rate)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    noise = lowpass(lowpass(noise, 700.0, rate), 700.0, rate)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        freq = 48.0 + 95.0 * math.exp(-t / 0.035)
        phase += freq / rate
        tone = math.sin(TAU * phase) * math.exp(-t / 0.09) * min(1.0, t / 0.0015)
        knock = noise[i] * math.exp(-t / 0.028) * 3.0
        out.append(tone + knock)
    return fade_edges(soft_limit(out, 1.5), rate, 0.0005, 0.05)


def bell_tone(freq, length, rate, decay, partials):
    """Sum of decaying sines; partials as (ratio, amplitude, decay factor)."""
    n = int(length * rate)
    out = [0.0] * n
    for ratio, amp, dfac in partials:
        f = freq * ratio
        if f >= rate * 0.45:
            continue
        d = decay * dfac
        w = TAU * f / rate
        for i in range(n):
            out[i] += amp * math.sin(w * i) * math.exp(-i / (d * rate))
    attack = int(0.003 * rate)
    for i in range(min(attack, n)):
        out[i] *= i / attack
    return taper_end(out, 0.2)


def pickup():
    """A bright rising two-note blip with a little sparkle."""
    rate = SFX_RATE
    n = int(0.5 * rate)
    out = [0.0] * n
    partials = [(1.0, 1.0, 1.0), (2.0, 0.3, 0.6), (3.0, 0.12, 0.4)]
    add_at(out, 0, bell_tone(note_hz("E6"), 0.3, rate, 0.07, partials), False)
    add_at(out, int(0.075 * rate), bell_tone(note_hz("B6"), 0.42, rate, 0.12, partials), False)
    add_at(out, int(0.15 * rate), [0.35 * v for v in bell_tone(note_hz("E7"), 0.3, rate, 0.08, partials)], False)
    # Sparkle: a quick upward sweep underneath.
    phase = 0.0
    for i in range(int(0.14 * rate)):
        t = i / rate
        phase += (1400.0 + 9000.0 * t) / rate
        out[i] += 0.12 * math.sin(TAU * phase) * math.sin(math.pi * t / 0.14)
    return fade_edges(out, rate, 0.001, 0.04)


def checkpoint():
    """A warm two-note chime, up a fourth, ringing out."""
    rate = SFX_RATE
    n = int(1.5 * rate)
    out = [0.0] * n
    # Slightly inharmonic upper partials give the bell colour.
    partials = [(1.0, 1.0, 1.0), (2.0, 0.45, 0.55), (2.76, 0.22, 0.35), (4.07, 0.1, 0.22), (0.5, 0.25, 1.3)]
    add_at(out, 0, bell_tone(note_hz("G5"), 1.25, rate, 0.32, partials), False)
    add_at(out, int(0.13 * rate), bell_tone(note_hz("C6"), 1.35, rate, 0.45, partials), False)
    add_at(out, int(0.13 * rate), [0.3 * v for v in bell_tone(note_hz("E6"), 1.35, rate, 0.4, partials)], False)
    return fade_edges(out, rate, 0.001, 0.1)


def boost():
    """A whoosh: noise through a band-pass that sweeps up, over a rising hum."""
    rng = random.Random(1004)
    rate = SFX_RATE
    length = 1.3
    n = int(length * rate)
    bq = Biquad(rate)
    bq2 = Biquad(rate)
    out = []
    phase = 0.0
    hum_lp = 0.0
    hum_a = one_pole_coef(900.0, rate)
    for i in range(n):
        t = i / rate
        if i % 32 == 0:
            # Centre rises fast, then settles a little lower as it passes.
            centre = 350.0 + 3200.0 * (1.0 - math.exp(-t / 0.25)) - 1400.0 * max(0.0, t - 0.5) / (length - 0.5)
            bq.set(centre, 1.4)
            bq2.set(centre * 1.9, 2.5)
        x = rng.uniform(-1.0, 1.0)
        air = bq.run(x) + 0.4 * bq2.run(x)
        env = min(1.0, t / 0.12) * math.exp(-max(0.0, t - 0.25) / 0.38)
        phase += (90.0 + 160.0 * (1.0 - math.exp(-t / 0.3))) / rate
        hum_lp += hum_a * (table_osc(TABLE_SOFT_SAW, phase) - hum_lp)
        out.append(env * (2.2 * air + 0.35 * hum_lp))
    return fade_edges(out, rate, 0.002, 0.08)


def explosion():
    """A small bang: a sharp crack, a low boom that falls away and a rumbling,
    crackling tail of filtered noise."""
    rng = random.Random(1007)
    rate = SFX_RATE
    n = int(1.6 * rate)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    body = lowpass(lowpass(noise, 900.0, rate), 600.0, rate)
    crack = highpass(noise, 2500.0, rate)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        freq = 38.0 + 120.0 * math.exp(-t / 0.06)
        phase += freq / rate
        boom = math.sin(TAU * phase) * math.exp(-t / 0.35) * min(1.0, t / 0.002)
        roar = body[i] * 4.0 * math.exp(-t / 0.45) * min(1.0, t / 0.004)
        snap = crack[i] * 1.4 * math.exp(-t / 0.012)
        # Debris: sparse clicks thinning out over the tail.
        grit = 0.0
        if rng.random() < 0.004 * math.exp(-t / 0.5):
            grit = rng.uniform(-0.8, 0.8)
        out.append(boom + roar + snap + grit)
    return fade_edges(soft_limit(out, 1.3), rate, 0.0005, 0.2)


def click():
    """A short, soft UI tick."""
    rng = random.Random(1006)
    rate = SFX_RATE
    n = int(0.07 * rate)
    tick = highpass([rng.uniform(-1.0, 1.0) for _ in range(n)], 3000.0, rate)
    out = []
    for i in range(n):
        t = i / rate
        tone = math.sin(TAU * 1750.0 * t) * math.exp(-t / 0.008) + 0.6 * math.sin(TAU * 880.0 * t) * math.exp(-t / 0.012)
        out.append(tone + 0.5 * tick[i] * math.exp(-t / 0.0015))
    return fade_edges(out, rate, 0.0003, 0.01)


# ---------------------------------------------------------------- music


class Song:
    """A circular buffer of a whole number of bars, with instrument voices."""

    def __init__(self, bpm, bars, rate=MUSIC_RATE, seed=1):
        self.rate = rate
        self.beat = int(round(rate * 60.0 / bpm))  # samples; tempos chosen so this is exact
        self.n = self.beat * 4 * bars
        self.dry = [0.0] * self.n
        self.wet = [0.0] * self.n  # sent through the echo
        self.rng = random.Random(seed)

    def at(self, beat):
        return int(round(beat * self.beat))

    def mix(self, start_beat, values, send=0.0, gain=1.0):
        start = self.at(start_beat)
        n = self.n
        for i, v in enumerate(values):
            j = (start + i) % n
            self.dry[j] += gain * v
            if send:
                self.wet[j] += gain * send * v

    # Instruments: each returns a list of samples for one note.

    def epiano(self, freq, beats, vel=1.0):
        """Soft FM electric piano: index falls as the note rings."""
        rate = self.rate
        hold = beats * self.beat / rate
        n = int((hold + 0.6) * rate)
        out = []
        wc = TAU * freq / rate
        for i in range(n):
            t = i / rate
            env = adsr(t, hold, 0.004, 0.5, 0.35, 0.5) * math.exp(-t / 2.5)
            index = 0.2 + 1.3 * math.exp(-t / 0.25)
            mod = math.sin(wc * i)
            tine = 0.05 * math.exp(-t / 0.03) * math.sin(wc * 14.0 * i) if t < 0.2 else 0.0
            out.append(vel * env * (math.sin(wc * i + index * mod) + tine))
        return out

    def pad(self, freq, beats, vel=1.0):
        """Two detuned soft saws through a low-pass, slow in and out."""
        rate = self.rate
        hold = beats * self.beat / rate
        n = int((hold + 1.2) * rate)
        raw = []
        p1 = p2 = 0.0
        f1 = freq * 1.0035 / rate
        f2 = freq * 0.9965 / rate
        for i in range(n):
            t = i / rate
            p1 += f1
            p2 += f2
            env = adsr(t, hold, 0.6, 0.4, 0.8, 1.1)
            raw.append(vel * env * 0.5 * (table_osc(TABLE_SOFT_SAW, p1) + table_osc(TABLE_SOFT_SAW, p2)))
        return lowpass(lowpass(raw, 1400.0, rate), 2200.0, rate)

    def bass(self, freq, beats, vel=1.0, table=TABLE_WARM, release=0.08):
        rate = self.rate
        hold = beats * self.beat / rate
        n = int((hold + release + 0.01) * rate)
        out = []
        phase = 0.0
        for i in range(n):
            t = i / rate
            phase += freq / rate
            env = adsr(t, hold, 0.006, 0.15, 0.7, release)
            out.append(vel * env * table_osc(table, phase))
        return lowpass(out, 900.0, rate)

    def pluck(self, freq, beats, vel=1.0, table=TABLE_HOLLOW, cutoff=2600.0):
        """Short lead note with a bright start that mellows."""
        rate = self.rate
        hold = beats * self.beat / rate
        n = int((hold + 0.25) * rate)
        out = []
        phase = 0.0
        y = 0.0
        for i in range(n):
            t = i / rate
            # Slight vibrato once the note has settled.
            phase += freq * (1.0 + 0.003 * math.sin(TAU * 5.2 * t) * min(1.0, t / 0.3)) / rate
            env = adsr(t, hold, 0.008, 0.2, 0.55, 0.2)
            a = one_pole_coef(cutoff * (0.45 + 0.55 * math.exp(-t / 0.15)), rate)
            y += a * (table_osc(table, phase) - y)
            out.append(vel * env * y)
        return out

    def kick(self, vel=1.0):
        rate = self.rate
        n = int(0.35 * rate)
        out = []
        phase = 0.0
        for i in range(n):
            t = i / rate
            phase += (45.0 + 85.0 * math.exp(-t / 0.03)) / rate
            out.append(vel * math.sin(TAU * phase) * math.exp(-t / 0.11) * min(1.0, t / 0.001))
        return taper_end(out, 0.2)

    def snare(self, vel=1.0):
        rate = self.rate
        n = int(0.22 * rate)
        noise = bandpass([self.rng.uniform(-1.0, 1.0) for _ in range(n)], 2200.0, 0.8, rate)
        out = []
        for i in range(n):
            t = i / rate
            body = 0.5 * math.sin(TAU * 185.0 * t) * math.exp(-t / 0.03)
            out.append(vel * (body + 1.6 * noise[i] * math.exp(-t / 0.06)) * min(1.0, t / 0.001))
        return taper_end(out, 0.2)

    def hat(self, vel=1.0, length=0.05):
        rate = self.rate
        n = int(length * rate)
        noise = highpass([self.rng.uniform(-1.0, 1.0) for _ in range(n)], 6000.0, rate)
        return taper_end([vel * noise[i] * math.exp(-i / (length * 0.35 * rate)) for i in range(n)], 0.3)

    def shaker(self, vel=1.0):
        rate = self.rate
        n = int(0.09 * rate)
        noise = bandpass([self.rng.uniform(-1.0, 1.0) for _ in range(n)], 5500.0, 1.2, rate)
        return [vel * noise[i] * math.sin(math.pi * i / n) ** 2 for i in range(n)]

    def render(self, echo_beats, echo_gain, peak_drive=1.1):
        """Mixes the echo send back in (wrapping round) and returns the loop."""
        n = self.n
        d1 = self.at(echo_beats)
        d2 = 2 * d1
        wet = lowpass(self.wet, 3000.0, self.rate, circular=True)
        out = [0.0] * n
        for i in range(n):
            out[i] = self.dry[i] + echo_gain * wet[(i - d1) % n] + echo_gain * echo_gain * wet[(i - d2) % n]
        out = highpass(out, 30.0, self.rate, circular=True)
        top = max(abs(v) for v in out) or 1.0
        return soft_limit([v / top for v in out], peak_drive)


def chord(names):
    return [note_hz(x) for x in names]


def menu_music():
    """Calm loop in F major, 8 bars at 120 bpm (16 s): pads, a soft piano
    arpeggio and a sparse melody."""
    song = Song(bpm=120, bars=8, seed=2001)
    progression = [
        (["F3", "A3", "C4"], "F2"),
        (["E3", "A3", "C4"], "A2"),
        (["D3", "F3", "Bb3"], "Bb2"),
        (["E3", "G3", "C4"], "C3"),
        (["F3", "A3", "C4"], "F2"),
        (["D3", "F3", "A3"], "D2"),
        (["D3", "G3", "Bb3"], "G2"),
        (["E3", "G3", "C4"], "C3"),
    ]
    for bar, (tones, root) in enumerate(progression):
        b0 = bar * 4
        for f in chord(tones):
            song.mix(b0, song.pad(f, 3.8, 0.16))
        song.mix(b0, song.bass(note_hz(root), 1.8, 0.5))
        song.mix(b0 + 2, song.bass(note_hz(root), 1.3, 0.38))
        song.mix(b0 + 3.5, song.bass(note_hz(root) * 1.5, 0.4, 0.25))
        # Piano arpeggio in eighths, an octave up, rising then falling.
        up = chord(tones)
        arp = [up[0] * 2, up[1] * 2, up[2] * 2, up[0] * 4, up[2] * 2, up[1] * 2, up[2] * 2, up[1] * 2]
        for k, f in enumerate(arp):
            vel = 0.22 if k % 2 == 0 else 0.15
            song.mix(b0 + 0.5 * k, song.epiano(f, 0.45, vel), send=0.5)
        # Light rhythm: soft kick on 1 and 3, shaker on the off-beats.
        song.mix(b0, song.kick(0.35))
        song.mix(b0 + 2, song.kick(0.28))
        for k in range(4):
            song.mix(b0 + k + 0.5, song.shaker(0.13))
    # A sparse melody over bars 1-8: (beat, note, length in beats).
    melody = [
        (0, "C5", 1.5), (1.5, "A4", 0.5), (2, "C5", 1), (3, "D5", 1),
        (4, "E5", 2), (6, "C5", 2),
        (8, "D5", 1.5), (9.5, "C5", 0.5), (10, "Bb4", 1), (11, "A4", 1),
        (12, "G4", 3),
        (16, "C5", 1.5), (17.5, "F5", 0.5), (18, "E5", 1), (19, "C5", 1),
        (20, "A4", 2), (22, "D5", 2),
        (24, "D5", 1), (25, "Bb4", 1), (26, "G4", 1), (27, "A4", 1),
        (28, "G4", 2), (30, "E4", 1.5),
    ]
    for beat, name, length in melody:
        song.mix(beat, song.epiano(note_hz(name) * 2, length * 0.9, 0.3), send=0.6)
    return song.rate, song.render(echo_beats=0.75, echo_gain=0.35)


def course_music():
    """Driving loop in A minor, 8 bars at 140 bpm (about 13.7 s)."""
    song = Song(bpm=140, bars=8, seed=2002)
    progression = [
        (["A3", "C4", "E4"], "A1"),
        (["F3", "A3", "C4"], "F1"),
        (["C3", "E3", "G3"], "C2"),
        (["G3", "B3", "D4"], "G1"),
        (["A3", "C4", "E4"], "A1"),
        (["F3", "A3", "C4"], "F1"),
        (["D3", "F3", "A3"], "D2"),
        (["E3", "G#3", "B3"], "E2"),
    ]
    for bar, (tones, root) in enumerate(progression):
        b0 = bar * 4
        rootf = note_hz(root)
        # Rolling eighth-note bass with an octave jump on the off-beat.
        for k in range(8):
            f = rootf * (2.0 if k % 2 == 1 else 1.0)
            vel = 0.55 if k % 2 == 0 else 0.4
            song.mix(b0 + 0.5 * k, song.bass(f * 2.0, 0.4, vel, TABLE_SOFT_SAW, 0.04))
        # Off-beat chord stabs.
        for k in (0.5, 1.5, 2.5, 3.5):
            for f in chord(tones):
                song.mix(b0 + k, song.pluck(f * 2.0, 0.3, 0.09, TABLE_SOFT_SAW, 2000.0), send=0.3)
        for f in chord(tones):
            song.mix(b0, song.pad(f, 3.8, 0.07))
        # Drums: four on the floor, snare on 2 and 4, sixteenth hats.
        for k in range(4):
            song.mix(b0 + k, song.kick(0.8))
        song.mix(b0 + 1, song.snare(0.45))
        song.mix(b0 + 3, song.snare(0.45))
        for k in range(16):
            vel = 0.16 if k % 4 == 2 else 0.08
            song.mix(b0 + 0.25 * k, song.hat(vel))
        if bar % 2 == 1:
            song.mix(b0 + 3.75, song.snare(0.2))
    # Lead: one two-bar phrase per chord pair, built from each chord's own tones
    # (beat, note, length in beats). The second half is doubled an octave down.
    answer_f = [(4, "F5", 0.75), (4.75, "E5", 0.25), (5, "C5", 0.5), (5.5, "A4", 0.5), (6, "C5", 1), (7, "D5", 0.5), (7.5, "E5", 0.5)]
    call_a = [(0, "E5", 0.75), (0.75, "D5", 0.25), (1, "C5", 0.5), (1.5, "E5", 0.5), (2, "A5", 1), (3, "G5", 0.5), (3.5, "E5", 0.5)]
    phrases = {
        0: call_a + answer_f,  # Am, F
        8: [(0, "E5", 0.75), (0.75, "D5", 0.25), (1, "C5", 0.5), (1.5, "E5", 0.5), (2, "G5", 1), (3, "E5", 0.5), (3.5, "C5", 0.5),
            (4, "D5", 0.75), (4.75, "B4", 0.25), (5, "G4", 0.5), (5.5, "B4", 0.5), (6, "D5", 1), (7, "D5", 0.5), (7.5, "B4", 0.5)],  # C, G
        16: call_a + answer_f,  # Am, F
        24: [(0, "F5", 0.75), (0.75, "E5", 0.25), (1, "D5", 0.5), (1.5, "F5", 0.5), (2, "A5", 1), (3, "G5", 0.5), (3.5, "F5", 0.5),
             (4, "E5", 0.75), (4.75, "D5", 0.25), (5, "B4", 0.5), (5.5, "G#4", 0.5), (6, "B4", 1), (7, "B4", 0.5), (7.5, "G#4", 0.5)],  # Dm, E
    }
    for start, notes in phrases.items():
        doubled = start >= 16
        for beat, name, length in notes:
            f = note_hz(name)
            song.mix(start + beat, song.pluck(f, length * 0.85, 0.3 if doubled else 0.26), send=0.45)
            if doubled:
                song.mix(start + beat, song.pluck(f * 0.5, length * 0.85, 0.12), send=0.2)
    return song.rate, song.render(echo_beats=0.75, echo_gain=0.3, peak_drive=1.3)


# ---------------------------------------------------------------- main

EFFECTS = {
    "engine_loop.wav": engine_loop,
    "thump.wav": thump,
    "pickup.wav": pickup,
    "checkpoint.wav": checkpoint,
    "boost.wav": boost,
    "click.wav": click,
    "explosion.wav": explosion,
}

MUSIC = {
    "menu_music.wav": menu_music,
    "course_music.wav": course_music,
}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in argv
    rest = [a for a in argv[1:] if a != "--check"]
    out = Output(rest[0] if rest else os.path.join(here, "..", "assets", "sounds"), check)
    for name, make in EFFECTS.items():
        out.write(name, wav_bytes(make(), SFX_RATE))
    for name, make in MUSIC.items():
        rate, samples = make()
        out.write(name, wav_bytes(samples, rate, peak=0.85))
    out.owned(".", suffix=".wav")
    return out.finish("python3 tools/gen_sounds.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
