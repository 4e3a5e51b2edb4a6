#!/usr/bin/env python3
"""Packs that cannot fit: wall time and peak memory until the result, per build (see bench/README.md,
"Packs that cannot fit"). Figures, not a test.

    python3 bench/no_fit_growth.py --build LABEL=BUILD_DIR [--build LABEL=BUILD_DIR ...]
        [--squares 500,1000,2000,4000] [--seeds 2927,800] [--runs 3] [--timeout 900] [--work DIR]

BUILD_DIR is a release build folder of any commit (host/cli/nelhost, plugin/nelmora.dlm and
bench/pack_fuzz in it). The cases, each run with every build in turn so that builds compared meet
the same machine load:
  squares=N   N squares 1e-4 across on a grid, packed by nelhost with the demo preset and a pixel
              margin of 64 at a 128 x 128 texture: a margin of half the box, which no two of a few
              dozen islands can keep ("No enough space")
  seed=S      pack_fuzz --first S --count 1 --threads 1 (seed 2927: twelve islands up to 97 units at a
              fixed scale in a 1 x 1 box, tiles, rotation step 1, precision 498)
One line per case and build: the result, then the median, minimum and maximum of the wall seconds and
of the peak resident MiB (/usr/bin/time -v) over the runs.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def write_squares(path, n, side=1e-4):
    columns = int(n ** 0.5) + 1
    with open(path, "w") as out:
        out.write("o mesh\n")
        for k in range(n):
            x, y = (k % columns) * 2 * side, (k // columns) * 2 * side
            for dx, dy in ((0, 0), (side, 0), (side, side), (0, side)):
                out.write("v %.9g %.9g 0\nvt %.9g %.9g\n" % (x + dx, y + dy, x + dx, y + dy))
        for k in range(n):
            out.write("f " + " ".join("%d/%d" % (4 * k + i + 1, 4 * k + i + 1) for i in range(4)) + "\n")


def write_preset(path):
    with open(os.path.join(REPO, "examples", "demo.nlmps")) as f:
        preset = json.load(f)
    preset["properties"].update({"pixelMargin": 64, "pixelPadding": 0, "textureWidth": 128, "textureHeight": 128,
                                 "lockOverlappingMode": 0})
    with open(path, "w") as f:
        json.dump(preset, f)


def timed(command, timeout):
    """(what the command printed, wall s, peak MiB); wall s is None past the timeout."""
    with tempfile.NamedTemporaryFile(suffix=".time") as report:
        try:
            done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command, capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return "timed out", None, None
        text = open(report.name).read()
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) / 1024.0
    return done.stdout, seconds, peak


def run_case(build, case, work, timeout):
    kind, value = case.split("=")
    if kind == "squares":
        obj = os.path.join(work, "squares-%s.obj" % value)
        if not os.path.exists(obj):
            write_squares(obj, int(value))
        command = [os.path.join(build, "host", "cli", "nelhost"), os.path.join(build, "plugin", "nelmora.dlm"),
                   "--obj", obj, "--preset", os.path.join(work, "px64.nlmps"), "--command", "pack", "--answer", "ok"]
        printed, wall, peak = timed(command, timeout)
        found = re.search(r"Result: (.*)", printed)
        return (found.group(1) if found else printed.strip()[-60:]), wall, peak
    command = [os.path.join(build, "bench", "pack_fuzz"), "--first", value, "--count", "1", "--threads", "1",
               "--time-limit", str(timeout), "--verbose"]
    printed, wall, peak = timed(command, timeout + 60)
    found = re.search(r"seed=\d+ (?:rule=\S+ )?.*?code=(\d+) placed=(\d+)", printed)
    return ("code=%s placed=%s" % found.groups() if found else printed.strip()[-60:]), wall, peak


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append", required=True, help="LABEL=BUILD_DIR")
    parser.add_argument("--squares", default="500,1000,2000,4000")
    parser.add_argument("--seeds", default="2927,800")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=int, default=900)
    parser.add_argument("--work", default=tempfile.gettempdir())
    args = parser.parse_args()
    builds = [entry.split("=", 1) for entry in args.build]
    os.makedirs(args.work, exist_ok=True)
    write_preset(os.path.join(args.work, "px64.nlmps"))
    cases = ["squares=" + n for n in args.squares.split(",") if n] + ["seed=" + s for s in args.seeds.split(",") if s]
    print("case\tbuild\tresult\twall s\tpeak MiB")
    for case in cases:
        measured = {label: ([], [], set()) for label, _ in builds}
        for _ in range(args.runs):
            for label, build in builds:
                result, wall, peak = run_case(build, case, args.work, args.timeout)
                walls, peaks, results = measured[label]
                walls.append(wall)
                peaks.append(peak)
                results.add(result)
        for label, _ in builds:
            walls, peaks, results = measured[label]
            print("%s\t%s\t%s\t%s\t%s" % (case, label, " / ".join(sorted(results)), spread(walls), spread(peaks)),
                  flush=True)


if __name__ == "__main__":
    main()
