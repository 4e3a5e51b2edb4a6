#!/usr/bin/env python3
"""Packs the generated island sets of entry_bench with the engine and with the xatlas packer from
PyPI, and prints one Markdown table: coverage of the unit square, wall time and the smallest gap
between islands of both, and the ratios (ours / peer).

The peer is installed for this benchmark only, never as a dependency of the project:
    python3 -m venv /tmp/peer-venv && /tmp/peer-venv/bin/pip install xatlas numpy
    /tmp/peer-venv/bin/python bench/peer_bench.py --bench build/release/bench/entry_bench

Both packers see the same sets, written by entry_bench --write-set. Ours packs with a pixel
margin of 2 at texture size 1024 through the engine's entry; the peer packs by brute force with
padding 2 at resolution 1024, and its layout is scaled uniformly into the unit square (by the
longer side of its atlas). Both layouts are measured by entry_bench --measure alike. Times are
wall times of the whole pack: ours from the operation's start to its end, the peer's of
add_uv_mesh and generate. No network is needed once the peer is installed.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SETS = [
    ("square-cut", 100),
    ("square-cut", 1000),
    ("random-concave", 200),
    ("log-normal-stars", 2000),
    ("small-quads", 5000),
]


def read_layout(path):
    """Islands of faces, each face a list of (x, y)."""
    islands = []
    with open(path) as f:
        for line in f:
            if line.startswith("i"):
                islands.append([])
            elif line.startswith("f"):
                v = [float(t) for t in line.split()[1:]]
                islands[-1].append(list(zip(v[0::2], v[1::2])))
    return islands


def write_layout(path, islands):
    with open(path, "w") as f:
        for faces in islands:
            f.write("i\n")
            for face in faces:
                f.write("f " + " ".join("%.9g %.9g" % p for p in face) + "\n")


def peer_pack(islands, xatlas, np):
    """Packs the islands with the peer; returns (layout in the unit square, seconds)."""
    uvs = []
    triangles = []
    island_of_vertex = []
    for index, faces in enumerate(islands):
        # Faces of one island share corners, so the peer sees one chart per island.
        corner_ids = {}
        for face in faces:
            ids = []
            for p in face:
                if p not in corner_ids:
                    corner_ids[p] = len(uvs)
                    uvs.append(p)
                    island_of_vertex.append(index)
                ids.append(corner_ids[p])
            for k in range(1, len(ids) - 1):
                triangles.append((ids[0], ids[k], ids[k + 1]))
    uv_array = np.array(uvs, dtype=np.float32)
    index_array = np.array(triangles, dtype=np.uint32)
    options = xatlas.PackOptions()
    options.bruteForce = True
    options.padding = 2
    options.resolution = 1024
    start = time.perf_counter()
    atlas = xatlas.Atlas()
    atlas.add_uv_mesh(uv_array, index_array)
    atlas.generate(pack_options=options)
    seconds = time.perf_counter() - start
    vmapping, out_indices, out_uvs = atlas[0]
    side = float(max(atlas.width, atlas.height))
    scale = np.array([atlas.width / side, atlas.height / side], dtype=np.float64)
    placed = out_uvs.astype(np.float64) * scale
    layout = [[] for _ in islands]
    for tri in out_indices:
        island = island_of_vertex[int(vmapping[tri[0]])]
        layout[island].append([tuple(placed[int(v)]) for v in tri])
    return layout, seconds


def measure(bench, path):
    out = subprocess.run([bench, "--measure", path], check=True, capture_output=True, text=True).stdout
    fields = dict(t.split("=", 1) for t in out.split() if "=" in t)
    return float(fields["coverage"]), float(fields["outside"]), float(fields["smallest-gap"])


def ours_pack(bench, case, islands, layout_path, threads):
    out = subprocess.run(
        [bench, "--case", case, "--islands", str(islands), "--threads", str(threads), "--pixel-margin", "2",
         "--texture-size", "1024", "--layout", layout_path],
        check=True, capture_output=True, text=True).stdout
    fields = dict(t.split("=", 1) for t in out.split() if "=" in t)
    return float(fields["time"].rstrip("s")), fields["result"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default="build/release/bench/entry_bench")
    parser.add_argument("--runs", type=int, default=3, help="runs of each packer per set; medians are reported")
    parser.add_argument("--threads", type=int, default=0, help="threads of our engine; 0 takes every core")
    parser.add_argument("--sets", default="", help="comma-separated case:islands pairs instead of the five sets")
    args = parser.parse_args()
    try:
        import numpy as np
        import xatlas
    except ImportError:
        sys.exit("the peer benchmark needs the xatlas and numpy packages (pip install xatlas numpy)")

    sets = SETS
    if args.sets:
        sets = [(s.split(":")[0], int(s.split(":")[1])) for s in args.sets.split(",")]
    print("| set | islands | coverage ours | coverage peer | coverage ratio | time ours s | time peer s "
          "| time ratio | smallest gap ours px | smallest gap peer px |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for case, count in sets:
            set_path = os.path.join(tmp, "set.txt")
            subprocess.run([args.bench, "--case", case, "--islands", str(count), "--write-set", set_path],
                           check=True, capture_output=True)
            islands = read_layout(set_path)
            ours_times, peer_times, ratios = [], [], []
            ours_path = os.path.join(tmp, "ours.txt")
            peer_path = os.path.join(tmp, "peer.txt")
            # In turn, so that both see the machine alike; the time ratio is taken run by run.
            for _ in range(args.runs):
                ours_seconds, result = ours_pack(args.bench, case, count, ours_path, args.threads)
                if result != "0":
                    sys.exit("%s %d: our pack failed with result %s" % (case, count, result))
                layout, peer_seconds = peer_pack(islands, xatlas, np)
                ours_times.append(ours_seconds)
                peer_times.append(peer_seconds)
                ratios.append(ours_seconds / peer_seconds)
            write_layout(peer_path, layout)
            ours_cov, ours_out, ours_gap = measure(args.bench, ours_path)
            peer_cov, peer_out, peer_gap = measure(args.bench, peer_path)
            if ours_out > 1e-6 or peer_out > 1e-6:
                print("note: %s %d has area outside the unit square: ours %g, peer %g" % (case, count, ours_out, peer_out),
                      file=sys.stderr)
            print("| %s | %d | %.4f | %.4f | %.2f | %.3f | %.3f | %.2f | %.2f | %.2f |" % (
                case, count, ours_cov, peer_cov, ours_cov / peer_cov, statistics.median(ours_times),
                statistics.median(peer_times), statistics.median(ratios), ours_gap * 1024, peer_gap * 1024))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
