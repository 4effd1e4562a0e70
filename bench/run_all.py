#!/usr/bin/env python3
"""Runs every benchmark of a release tree and writes their figures as a Markdown table.

  python3 bench/run_all.py [--build DIR] [--out FILE] [--runs N] [--only NAME,..]
  python3 bench/run_all.py --compare BASE_DIR [--build DIR] [--out FILE] [--runs N]

Each benchmark prints its figures as GOAL|... and FIGURE|... lines (bench/BenchUtil.h);
this script gathers them, takes the median of N runs (default 1, or 3 with --compare)
and writes FILE (default docs/benchmarks.md). With --compare the two trees' binaries
run in turn, run after run, and the table shows both side by side (BASE first).
The windowed benchmarks run under xvfb-run when there is no display. Exit status 1
when a benchmark could not measure (it exited non-zero), 0 otherwise, whatever the
verdicts.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# name, needs a display, arguments
BENCHES = [
    ("bench_core", False, []),
    ("bench_physics", False, []),
    ("bench_stage", False, []),
    ("bench_locations", True, []),
    ("bench_render", True, []),
    ("bench_course", False, []),
    ("bench_courses", True, []),
    ("bench_ghost", False, []),
    ("bench_props", False, []),
]


def parse(out):
    """(kind, bench, figure) -> (value, unit, op, target) from a benchmark's output."""
    rows = {}
    for line in out.splitlines():
        parts = line.strip().split("|")
        if parts[0] == "GOAL" and len(parts) == 8:
            rows[(parts[1], parts[2])] = ("GOAL", float(parts[3]), parts[4], parts[5], float(parts[6]))
        elif parts[0] == "FIGURE" and len(parts) == 5:
            rows[(parts[1], parts[2])] = ("FIGURE", float(parts[3]), parts[4], "", None)
    return rows


def run_bench(build, name, display, args):
    exe = os.path.join(build, "bench", name)
    if not os.path.exists(exe):
        return None, "no binary %s (build the release tree first)" % exe
    cmd = [exe] + args
    if display and not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            return None, "%s needs a display and xvfb-run is not installed" % name
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x720x24"] + cmd
    env = dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    t0 = time.time()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    sys.stderr.write("  %s (%s): %.0f s, exit %d\n" % (name, build, time.time() - t0, p.returncode))
    rows = parse(p.stdout)
    if p.returncode != 0:
        tail = [l for l in p.stdout.splitlines() if l.strip() and "|" not in l][-3:]
        return rows, "%s exited %d: %s" % (name, p.returncode, " / ".join(tail))
    return rows, None


def fmt(v, unit):
    if v is None:
        return "-"
    a = abs(v)
    if a >= 1e6:
        s = "%.4g" % v
    elif a >= 100 or v == int(v):
        s = "%.0f" % v
    elif a >= 10:
        s = "%.1f" % v
    elif a >= 1:
        s = "%.2f" % v
    else:
        s = "%.3g" % v
    return (s + " " + unit).strip()


def verdict(kind, value, op, target):
    if kind != "GOAL" or value is None:
        return ""
    ok = value >= target if op == ">=" else value <= target
    return "ok" if ok else "**MISS**"


def medians(samples):
    """samples: list of row dicts -> one row dict of medians (figures seen in any run)."""
    out = {}
    keys = []
    for s in samples:
        for k in s:
            if k not in out and k not in keys:
                keys.append(k)
    for k in keys:
        vals = [s[k][1] for s in samples if k in s]
        kind, _, unit, op, target = next(s[k] for s in samples if k in s)
        out[k] = (kind, statistics.median(vals), unit, op, target)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    ap.add_argument("--compare", default=None, help="a base tree's release build to run beside it")
    ap.add_argument("--runs", type=int, default=None)
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    runs = a.runs or (3 if a.compare else 1)
    only = set(a.only.split(",")) if a.only else None
    trees = [a.compare, a.build] if a.compare else [a.build]
    samples = {t: {} for t in trees}  # tree -> bench -> [rows]
    problems = []
    order = []  # (bench, figure) in the order first seen
    for r in range(runs):
        sys.stderr.write("run %d of %d\n" % (r + 1, runs))
        for name, display, args in BENCHES:
            if only and name not in only:
                continue
            for t in trees:
                rows, problem = run_bench(t, name, display, args)
                if problem:
                    problems.append("%s: %s" % (t, problem))
                if rows:
                    samples[t].setdefault(name, []).append(rows)
                    for k in rows:
                        if k not in order:
                            order.append(k)
    table = {t: {} for t in trees}
    for t in trees:
        for name, rs in samples[t].items():
            table[t].update(medians(rs))

    cores = os.cpu_count() or 1
    lines = ["# Benchmark figures", "",
             "Written by `scripts/bench.sh` (`bench/run_all.py`) from the release tree, on a shared "
             "%d-core machine; %s. Each figure is the median of %d run%s. Goals come from the "
             "issues that set them; a **MISS** is a goal not met, never lowered. Steps and frames "
             "that other processes preempted are left out of the step timings (each benchmark "
             "counts them). Windowed figures use the software GL driver under Xvfb."
             % (cores, "before and after side by side" if a.compare else "the current tree",
                runs, "" if runs == 1 else "s"), ""]
    if a.compare:
        lines += ["Before: `%s`. After: `%s`." % (a.compare, a.build), "",
                  "| benchmark | figure | before | after | goal | verdict after |",
                  "|---|---|---:|---:|---|---|"]
    else:
        lines += ["| benchmark | figure | value | goal | verdict |", "|---|---|---:|---|---|"]
    for k in order:
        rows = [table[t].get(k) for t in trees]
        ref = next(r for r in rows if r)
        kind, _, unit, op, target = ref
        goal = "%s %s" % (op, fmt(target, unit)) if kind == "GOAL" else ""
        vals = [fmt(r[1], unit) if r else "-" for r in rows]
        last = rows[-1]
        v = verdict(kind, last[1], op, target) if last else ""
        lines.append("| %s | %s | %s | %s | %s |" % (k[0], k[1], " | ".join(vals), goal, v))
    if problems:
        lines += ["", "Could not measure:", ""] + ["- " + p for p in problems]
    lines.append("")
    with open(a.out, "w") as f:
        f.write("\n".join(lines))
    print("wrote %s (%d figures)" % (a.out, len(order)))
    for p in problems:
        print("could not measure: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
