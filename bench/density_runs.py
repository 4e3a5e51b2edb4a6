#!/usr/bin/env python3
"""Density per model: whole nelhost packs of a folder of OBJ files with the demo preset and the margin
preset, each written layout measured from its faces (obj_measure), with wall time, CPU time, peak
memory and exit status; builds compared model by model (see bench/README.md, "Density per model").

    python3 bench/density_runs.py run --build LABEL=BUILD_DIR [--build LABEL=BUILD_DIR ...]
        [--objs DIR ...] [--presets margin,demo] [--runs 3] [--only REGEX] [--timeout 900]
        [--before LABEL] RESULTS
    python3 bench/density_runs.py report --before LABEL --after LABEL [--threshold 0.005] RESULTS
    python3 bench/density_runs.py remeasure RESULTS
    python3 bench/density_runs.py sets DIR

BUILD_DIR is a release build folder of any commit (host/cli/nelhost and plugin/nelmora.dlm in it).
`run` packs every OBJ file of the --objs folders (default: the exported corpus and the bench sets
below /work/density) with each build in turn, model by model and run by run, so that builds compared
meet the same machine load; it appends one row per run to RESULTS/runs.tsv and skips the runs that
file already holds, so an interrupted call goes on where it stopped and a new build only adds its
rows; with --before it ends with the report of the last build against that label. A preset named
with "+align" (margin+align) aligns similar islands before the pack. Every written OBJ file is
kept under RESULTS/layouts/LABEL/PRESET/RUN/ with what nelhost printed; `remeasure` measures them
again. `report` prints per model and preset the medians of both builds (coverage with its least and
greatest where the runs differ), the models whose median coverage fell by more than the threshold,
and those that gave one coverage on every run with the old build and not with the new. `sets` writes the bench sets: the building sets of 2,678,
5,356 and 10,712 islands and 2,000 log-normal stars (entry_bench's, total area 16).

The measure tool is obj_measure of the release build beside this script; the demo preset is
examples/demo.nlmps and the margin preset (RESULTS/margin.nlmps) is the demo preset with a pixel
margin of 2 at 1024 x 1024, no padding, no locking, as cost_cases.py writes it.
"""

import argparse
import csv
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import cost_cases  # noqa: E402  (the margin preset)

DEFAULT_OBJS = ["/work/density/models", "/work/density/sets"]
MEASURE = os.path.join(REPO, "build", "release", "bench", "obj_measure")
ENTRY_BENCH = os.path.join(REPO, "build", "release", "bench", "entry_bench")
FIELDS = ["label", "preset", "model", "run", "status", "wall_s", "cpu_s", "peak_mib", "load", "faces", "islands",
          "uv_area", "coverage", "face_sum", "outside", "smallest_gap", "union_failures"]
MEASURED = ["faces", "islands", "uv_area", "coverage", "face_sum", "outside", "smallest_gap", "union_failures"]
BUILDING_SETS = (2678, 5356, 10712)
REGRESSION = 0.005  # coverage a model may lose against the build it is compared with


def presets(results):
    margin = os.path.join(results, "margin.nlmps")
    cost_cases.write_margin_preset(margin)
    return {"demo": os.path.join(REPO, "examples", "demo.nlmps"), "margin": margin}


def measure(path, gap):
    """The obj_measure fields of one OBJ file, as text."""
    line = subprocess.run([MEASURE] + ([] if gap else ["--no-gap"]) + [path], capture_output=True, text=True,
                          check=True).stdout
    values = dict(re.findall(r" ([a-z-]+)=(\S+)", line[len(path):]))
    return {key: values.get(key.replace("_", "-"), "") for key in MEASURED}


def time_fields(report):
    """Wall and CPU seconds, peak MiB and exit status from /usr/bin/time -v."""
    fields = {}
    for line in report.splitlines():
        key, _, value = line.strip().rpartition(": ")
        fields[key] = value
    clock = [float(part) for part in fields.get("Elapsed (wall clock) time (h:mm:ss or m:ss)", "0").split(":")]
    wall = sum(part * 60 ** k for k, part in enumerate(reversed(clock)))
    cpu = float(fields.get("User time (seconds)", 0)) + float(fields.get("System time (seconds)", 0))
    peak = int(fields.get("Maximum resident set size (kbytes)", 0)) / 1024.0
    signalled = re.search(r"Command terminated by signal (\d+)", report)
    status = "signal %s" % signalled.group(1) if signalled else fields.get("Exit status", "?")
    return wall, cpu, peak, status


def pack(build, model, preset, timeout, align, out):
    """One whole nelhost pack of the model (aligned first with align) that writes into the folder out;
    its row without the label, preset, model and run."""
    os.makedirs(out, exist_ok=True)
    written = os.path.join(out, os.path.basename(model))
    if os.path.exists(written):
        os.remove(written)
    with tempfile.TemporaryDirectory(prefix="density-") as scratch:
        report = os.path.join(scratch, "time.txt")
        command = ["/usr/bin/time", "-v", "-o", report, os.path.join(build, "host", "cli", "nelhost"),
                   os.path.join(build, "plugin", "nelmora.dlm"), "--obj", model, "--preset", preset,
                   "--command", "align", "--command", "pack", "--answer", "ok", "--out-dir", out]
        if not align:
            command[command.index("align") - 1:command.index("align") + 1] = []
        with open(written + ".log", "w") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return {"status": "timeout", "wall_s": "%.1f" % timeout}
        with open(report) as f:
            wall, cpu, peak, status = time_fields(f.read())
        row = {"status": status, "wall_s": "%.3f" % wall, "cpu_s": "%.3f" % cpu, "peak_mib": "%.1f" % peak}
        if os.path.exists(written):
            row.update(measure(written, gap=True))
        return row


def layouts(results, row):
    """Where a run's written OBJ file is kept, with what nelhost printed (.log), so that it can be looked
    at and measured again."""
    return os.path.join(results, "layouts", row["label"], row["preset"], str(row["run"]))


def remeasure(args):
    """Measures every kept layout again (after a change of obj_measure) and rewrites the rows."""
    rows = read_rows(args.results)
    for row in rows:
        written = os.path.join(layouts(args.results, row), os.path.basename(row["model"]))
        if os.path.exists(written):
            row.update(measure(written, gap=True))
    with open(os.path.join(args.results, "runs.tsv"), "w", newline="") as f:
        writer = csv.DictWriter(f, FIELDS, delimiter="\t")
        writer.writeheader()
        writer.writerows(rows)


def models_of(folders, only):
    found = []
    for folder in folders:
        if os.path.isdir(folder):
            found += [os.path.join(folder, name) for name in sorted(os.listdir(folder)) if name.endswith(".obj")]
    return [m for m in found if not only or re.search(only, os.path.basename(m))]


def read_rows(results):
    path = os.path.join(results, "runs.tsv")
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def run(args):
    os.makedirs(args.results, exist_ok=True)
    builds = [entry.split("=", 1) for entry in args.build]
    preset_files = presets(args.results)
    chosen = args.presets.split(",")
    done = {(r["label"], r["preset"], r["model"], r["run"]) for r in read_rows(args.results)}
    path = os.path.join(args.results, "runs.tsv")
    fresh = not os.path.exists(path)
    with open(path, "a", newline="") as f:
        writer = csv.DictWriter(f, FIELDS, delimiter="\t")
        if fresh:
            writer.writeheader()
        for preset in chosen:
            for model in models_of(args.objs or DEFAULT_OBJS, args.only):
                for n in range(1, args.runs + 1):
                    for label, build in builds:
                        key = (label, preset, model, str(n))
                        if key in done:
                            continue
                        row = {"label": label, "preset": preset, "model": model, "run": n,
                               "load": "%.1f" % os.getloadavg()[0]}
                        row.update(pack(build, model, preset_files[preset.split("+")[0]], args.timeout,
                                        preset.endswith("+align"), layouts(args.results, row)))
                        writer.writerow(row)
                        f.flush()
                        print("%s %s %s #%d: %s coverage %s, %s s" % (label, preset, os.path.basename(model), n,
                              row["status"], row.get("coverage", "-"), row["wall_s"]), flush=True)
    if args.before:
        args.after = builds[-1][0]
        args.threshold = REGRESSION
        report(args)


def median(rows, key):
    values = [float(r[key]) for r in rows if r.get(key) not in (None, "")]
    return statistics.median(values) if values else None


def extreme(rows, key, pick):
    values = [float(r[key]) for r in rows if r.get(key) not in (None, "")]
    return pick(values) if values else None


def summary(rows):
    """Medians of one model's runs with one build and preset (coverage also its least and greatest),
    and its exit statuses."""
    return {"coverage": median(rows, "coverage"), "coverage_min": extreme(rows, "coverage", min),
            "coverage_max": extreme(rows, "coverage", max), "wall": median(rows, "wall_s"), "cpu": median(rows, "cpu_s"),
            "peak": median(rows, "peak_mib"), "gap": median(rows, "smallest_gap"),
            "islands": "/".join(sorted({r.get("islands", "") for r in rows})),
            "status": "/".join(sorted({r["status"] for r in rows})), "runs": len(rows)}


def number(value, form):
    return "–" if value is None else form % value


def preset_order(preset):
    return (preset.split("+")[0] != "margin", preset)


def pair(before, after, form):
    return "%s / %s" % (number(before, form), number(after, form))


def spread(s):
    """A build's coverage over its runs: the median, and the least and greatest where they differ."""
    if s.get("coverage") is None:
        return "–"
    if steady(s):
        return "%.4f" % s["coverage"]
    return "%.4f (%.4f–%.4f)" % (s["coverage"], s["coverage_min"], s["coverage_max"])


def steady(s):
    """Whether every run of a build gave one coverage (as obj_measure prints it, to 1e-4)."""
    return s.get("coverage_min") is not None and s["coverage_max"] - s["coverage_min"] < 1e-4


def report(args):
    rows = read_rows(args.results)
    groups = {}
    for r in rows:
        groups.setdefault((r["preset"], r["model"], r["label"]), []).append(r)
    chosen = sorted({r["preset"] for r in rows}, key=preset_order)
    table = {}
    for (preset, model, label), runs in groups.items():
        before, after = groups.get((preset, model, args.before)), groups.get((preset, model, args.after))
        if label == args.before and after:
            table[(preset, model)] = (summary(before), summary(after))
    models = sorted({model for _, model in table})
    sizes = {model: measure(model, gap=False) for model in models}
    print("Per model: %s / %s; coverage, wall seconds and peak MiB are medians of the runs, coverage with "
          "its least and greatest where the runs differ." % (args.before, args.after))
    print()
    print("| model | islands | UV area | " + " | ".join("%s coverage | %s s | %s MiB" % (p, p, p) for p in chosen)
          + " | exit |")
    print("|---" * (4 + 3 * len(chosen)) + "|")
    for model in models:
        cells, statuses, islands = [], set(), ""
        for preset in chosen:
            b, a = table.get((preset, model), ({}, {}))
            cells += ["%s / %s" % (spread(b), spread(a)), pair(b.get("wall"), a.get("wall"), "%.2f"),
                      pair(b.get("peak"), a.get("peak"), "%.0f")]
            statuses.add(pair(b.get("status"), a.get("status"), "%s") if b.get("status") != a.get("status")
                         else a.get("status"))
            islands = islands or a.get("islands", "")
        print("| %s | %s | %.4g | %s | %s |" % (os.path.basename(model), islands, float(sizes[model]["uv_area"]),
                                               " | ".join(cells), ", ".join(sorted(s for s in statuses if s))))
    print()
    for preset in chosen:
        pairs = [v for (p, _), v in table.items() if p == preset and change(*v) is not None]
        if pairs:
            print("%s: %d models; mean coverage %.4f -> %.4f; lower by more than %g: %d, higher: %d; "
                  "summed median wall %.1f -> %.1f s; exit statuses that differ: %d" % (
                      preset, len(pairs), statistics.mean(b["coverage"] for b, _ in pairs),
                      statistics.mean(a["coverage"] for _, a in pairs), args.threshold,
                      sum(change(b, a) < -args.threshold for b, a in pairs),
                      sum(change(b, a) > args.threshold for b, a in pairs),
                      sum(b["wall"] for b, _ in pairs), sum(a["wall"] for _, a in pairs),
                      sum(b["status"] != a["status"] for b, a in pairs)))
    lower = sorted(((p, m) + v for (p, m), v in table.items() if change(*v) is not None
                    and change(*v) < -args.threshold), key=lambda t: (preset_order(t[0]), t[1]))
    print("\n%d model runs end lower with %s than with %s by more than %g:" % (len(lower), args.after, args.before,
                                                                            args.threshold))
    for preset, model, b, a in lower:
        print("%s %s: %.4f -> %.4f (%+.4f), %s islands packed (%s in the file), UV area %.4g" % (
            preset, model, b["coverage"], a["coverage"], change(b, a), a["islands"], sizes[model]["islands"],
            float(sizes[model]["uv_area"])))
    unsteady = sorted(((p, m) + v for (p, m), v in table.items() if steady(v[0]) and not steady(v[1])
                       and v[1]["runs"] > 1), key=lambda t: (preset_order(t[0]), t[1]))
    print("\n%d model runs give one coverage on every run with %s and not with %s:" % (len(unsteady), args.before,
                                                                                      args.after))
    for preset, model, b, a in unsteady:
        print("%s %s: %s -> %s" % (preset, model, spread(b), spread(a)))


def change(before, after):
    if before["coverage"] is None or after["coverage"] is None:
        return None
    return after["coverage"] - before["coverage"]


def sets(args):
    os.makedirs(args.dir, exist_ok=True)
    for islands in BUILDING_SETS:
        subprocess.run([sys.executable, os.path.join(HERE, "building_set.py"), "--islands", str(islands),
                        os.path.join(args.dir, "building-%d.obj" % islands)], check=True)
    layout = os.path.join(args.dir, "log-normal-stars-2000.layout")
    subprocess.run([ENTRY_BENCH, "--case", "log-normal-stars", "--islands", "2000", "--write-set", layout],
                   check=True)
    layout_to_obj(layout, os.path.join(args.dir, "log-normal-stars-2000.obj"))
    os.remove(layout)


def layout_to_obj(layout, obj):
    """A layout file (bench/layout_measure.h) as an OBJ file: one mesh part per island, its faces
    sharing the corners they have in common, the 3D positions following the UVs."""
    uvs, faces = [], []
    island = -1
    index = {}
    with open(layout) as f:
        for line in f:
            fields = line.split()
            if fields == ["i"]:
                island += 1
                index = {}
            elif fields and fields[0] == "f":
                corners = []
                for k in range(1, len(fields), 2):
                    point = (fields[k], fields[k + 1])
                    if point not in index:
                        index[point] = len(uvs)
                        uvs.append((point, island))
                    corners.append(index[point] + 1)
                faces.append(corners)
    with open(obj, "w") as out:
        for (u, v), part in uvs:
            out.write("v %s %s %.2f\n" % (u, v, 0.01 * part))
        for (u, v), _ in uvs:
            out.write("vt %s %s\n" % (u, v))
        for corners in faces:
            out.write("f " + " ".join("%d/%d" % (c, c) for c in corners) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    run_parser = commands.add_parser("run")
    run_parser.add_argument("--build", action="append", required=True, help="LABEL=BUILD_DIR")
    run_parser.add_argument("--objs", action="append")
    run_parser.add_argument("--presets", default="margin,demo")
    run_parser.add_argument("--runs", type=int, default=3)
    run_parser.add_argument("--only")
    run_parser.add_argument("--timeout", type=float, default=900.0)
    run_parser.add_argument("--before", help="then report the last build against this label")
    run_parser.add_argument("results")
    report_parser = commands.add_parser("report")
    report_parser.add_argument("--before", required=True)
    report_parser.add_argument("--after", required=True)
    report_parser.add_argument("--threshold", type=float, default=REGRESSION)
    report_parser.add_argument("results")
    remeasure_parser = commands.add_parser("remeasure")
    remeasure_parser.add_argument("results")
    sets_parser = commands.add_parser("sets")
    sets_parser.add_argument("dir")
    args = parser.parse_args()
    {"run": run, "report": report, "remeasure": remeasure, "sets": sets}[args.command](args)


if __name__ == "__main__":
    main()
