#!/usr/bin/env python3
"""Writes OBJ files whose outline building once cost more than n log n, and the margin preset.

Usage: bench/cost_cases.py OUT_DIR [CASE=N ...]

Cases (the number is the size):
  stack=N       N quads in a row in 3D that all use the same four `vt` (faces stacked on one
                UV square, as an exporter that welds equal UVs writes tiled faces)
  tiled=N       a road of 4 x N/4 quads whose UVs repeat every 7 rows with welded `vt`: each UV
                quad is used about N/28 times, so the faces' summed area is N/28 times the outline's
  fan=N         N unit squares that share one corner, each turned a little further about it: every
                face overlaps every other, none is a copy of another
  nearstack=N   N unit squares that share one corner, their other corners each moved by less than
                1e-4 (scattered evenly): faces stacked nearly on one another, none a copy of another
  flatstrip=K   a strip of K quads with a zero-area triangle on each bottom edge
  star=N        one face of N corners, radii 0.45 and 0.2 alternating
  comb=N        one face of N corners: a square wave whose closing edge runs back along the
                bottoms of its teeth
  twice=N       one face of N corners (N odd) that runs twice round a circle, crossing itself
  spikes=N      one face of N corners about the origin, radii 1 and 0.5 alternating
  teeth=N       one face of N corners: a bar 0.1 high with (N - 2) / 4 teeth up to 1, walked
                right to left along the top
  holes=N       a grid of quads with every other cell of every other row left out: about N
                holes in one island, like a perforated panel
  checker=N     a checkerboard of about N quads joined only at their corners
  column=N      a column of N thin diamonds one unit tall, each joined to the next by one corner
                (their x-ranges all overlap)
  thinfan=N     N thin triangles that share only their centre UV, with gaps between them
  pies=N        N islands in a grid, each a pie of radius 0.5 cut into 16 thin triangles round one
                shared UV with gaps between them: 156 square units at 400, packed scaled down
  gridface=N    an 8 x 8 grid of quads with one face of N corners on its top edge (a half circle
                over the edge, sharing the grid's top vertices)
Without cases it writes the standard set. It also writes margin.nlmps: the demo preset with a
pixel margin of 2 at 1024 and no padding or locking. Positions equal the UVs.
"""
import json
import math
import os
import sys


def write(path, positions, uvs, faces):
    """faces: lists of (position index, uv index), zero-based."""
    with open(path, "w") as out:
        out.write("o mesh\n")
        out.writelines("v %.9g %.9g 0\n" % p for p in positions)
        out.writelines("vt %.9g %.9g\n" % t for t in uvs)
        for face in faces:
            out.write("f " + " ".join("%d/%d" % (p + 1, t + 1) for p, t in face) + "\n")


def stack(n):
    positions = []
    for k in range(n + 1):
        positions += [(0, k), (1, k)]
    uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
    faces = [[(2 * k, 0), (2 * k + 1, 1), (2 * k + 3, 2), (2 * k + 2, 3)] for k in range(n)]
    return positions, uvs, faces


def tiled(n):
    columns, period = 4, 7
    rows = max(1, n // columns)
    positions = [(i, j) for j in range(rows + 1) for i in range(columns + 1)]
    uvs = [(i / columns, j / period) for j in range(period + 1) for i in range(columns + 1)]

    def p(i, j):
        return j * (columns + 1) + i

    def t(i, j):
        return j * (columns + 1) + i

    faces = []
    for j in range(rows):
        r = j % period
        for i in range(columns):
            faces.append([(p(i, j), t(i, r)), (p(i + 1, j), t(i + 1, r)), (p(i + 1, j + 1), t(i + 1, r + 1)),
                          (p(i, j + 1), t(i, r + 1))])
    return positions, uvs, faces


def fan(n):
    uvs = [(0.0, 0.0)]
    faces = []
    for k in range(n):
        angle = 0.5 * math.pi * k / n
        c, s = math.cos(angle), math.sin(angle)
        uvs += [(c, s), (c - s, s + c), (-s, c)]
        faces.append([0, 3 * k + 1, 3 * k + 2, 3 * k + 3])
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def nearstack(n):
    golden = (math.sqrt(5.0) - 1.0) / 2.0
    uvs = [(0.0, 0.0)]
    faces = []
    for k in range(n):
        shifts = [1e-4 * ((k * golden * (j + 1)) % 1.0) for j in range(6)]
        uvs += [(1.0 + shifts[0], shifts[1]), (1.0 + shifts[2], 1.0 + shifts[3]), (shifts[4], 1.0 + shifts[5])]
        faces.append([0, 3 * k + 1, 3 * k + 2, 3 * k + 3])
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def flatstrip(k):
    step = 1.0 / k
    uvs = [(i * step, 0.0) for i in range(k + 1)] + [(i * step, 0.05) for i in range(k + 1)]
    uvs += [((i + 0.5) * step, 0.0) for i in range(k)]
    bottom, top, middle = 0, k + 1, 2 * k + 2
    faces = []
    for i in range(k):
        faces.append([bottom + i, bottom + i + 1, top + i + 1, top + i])
        faces.append([bottom + i + 1, bottom + i, middle + i])
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def one_face(points):
    return points, points, [[(v, v) for v in range(len(points))]]


def star(n):
    points = []
    for k in range(n):
        angle = 2.0 * math.pi * k / n
        radius = 0.45 if k % 2 == 0 else 0.2
        points.append((0.5 + radius * math.cos(angle), 0.5 + radius * math.sin(angle)))
    return one_face(points)


def comb(n):
    teeth = max(1, n // 4)
    width = 1.0 / teeth
    points = []
    for j in range(teeth):
        x = j * width
        points += [(x, 0.0), (x, 0.9), (x + width / 2, 0.9), (x + width / 2, 0.0)]
    return one_face(points)


def spikes(n):
    points = []
    for k in range(n):
        angle = 2.0 * math.pi * k / n
        radius = 1.0 if k % 2 == 0 else 0.5
        points.append((radius * math.cos(angle), radius * math.sin(angle)))
    return one_face(points)


def teeth(n):
    count = max(1, (n - 2) // 4)
    width = 1.0 / count
    points = [(0.0, 0.0), (1.0, 0.0)]
    for j in reversed(range(count)):
        x = j * width
        points += [(x + width, 0.1), (x + 0.75 * width, 0.1), (x + 0.75 * width, 1.0), (x + 0.25 * width, 1.0)]
    return one_face(points)


def twice(n):
    points = [(0.5 + 0.45 * math.cos(4.0 * math.pi * k / n), 0.5 + 0.45 * math.sin(4.0 * math.pi * k / n))
              for k in range(n)]
    return one_face(points)


def holes(n):
    across = max(1, math.isqrt(n))
    down = max(1, n // across)
    columns, rows = 2 * across + 1, 2 * down + 1
    step = 1.0 / max(columns, rows)
    uvs = [(i * step, j * step) for j in range(rows + 1) for i in range(columns + 1)]

    def at(i, j):
        return j * (columns + 1) + i

    faces = [[at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)]
             for j in range(rows) for i in range(columns) if i % 2 == 0 or j % 2 == 0]
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def checker(n):
    side = max(1, math.isqrt(2 * n))
    step = 1.0 / side
    uvs = [(i * step, j * step) for j in range(side + 1) for i in range(side + 1)]

    def at(i, j):
        return j * (side + 1) + i

    faces = [[at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)]
             for j in range(side) for i in range(side) if (i + j) % 2 == 0]
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def column(n):
    # Thin diamonds, each one's top corner the next one's bottom, the column one unit tall so that
    # float UVs keep every shape and no face is flat beside the island's extent.
    height = 1.0 / n
    uvs = [(0.5, 0.0)]
    faces = []
    bottom = 0
    for k in range(n):
        y = k * height
        first = len(uvs)
        uvs += [(1.0, y + 0.5 * height), (0.5, y + height), (0.0, y + 0.5 * height)]
        faces.append([bottom, first, first + 1, first + 2])
        bottom = first + 1
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def thinfan(n):
    uvs = [(0.0, 0.0)]
    faces = []
    for k in range(n):
        a, b = 2.0 * math.pi * k / n, 2.0 * math.pi * (k + 0.5) / n
        uvs += [(math.cos(a), math.sin(a)), (math.cos(b), math.sin(b))]
        faces.append([0, 2 * k + 1, 2 * k + 2])
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def pies(n, slices=16, radius=0.5):
    columns = max(1, math.ceil(math.sqrt(n)))
    uvs = []
    faces = []
    for p in range(n):
        cx, cy = 3.0 * radius * (p % columns), 3.0 * radius * (p // columns)
        centre = len(uvs)
        uvs.append((cx, cy))
        for k in range(slices):
            a, b = 2.0 * math.pi * k / slices, 2.0 * math.pi * (k + 0.5) / slices
            first = len(uvs)
            uvs += [(cx + radius * math.cos(a), cy + radius * math.sin(a)),
                    (cx + radius * math.cos(b), cy + radius * math.sin(b))]
            faces.append([centre, first, first + 1])
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


def gridface(n):
    side = 8
    step = 1.0 / side
    uvs = [(i * step, j * step) for j in range(side + 1) for i in range(side + 1)]

    def at(i, j):
        return j * (side + 1) + i

    faces = [[at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)] for j in range(side) for i in range(side)]
    # The big face runs along the grid's top edge left to right, then back over a half circle.
    face = [at(i, side) for i in range(side + 1)]
    arc = max(1, n - len(face))
    for k in range(1, arc + 1):
        angle = math.pi * k / (arc + 1)
        face.append(len(uvs))
        uvs.append((0.5 + 0.5 * math.cos(angle), 1.0 + 0.5 * math.sin(angle)))
    faces.append(face)
    return uvs, uvs, [[(v, v) for v in face] for face in faces]


MAKERS = {"stack": stack, "tiled": tiled, "fan": fan, "nearstack": nearstack, "flatstrip": flatstrip, "star": star, "comb": comb, "twice": twice,
          "spikes": spikes, "teeth": teeth, "holes": holes, "checker": checker, "column": column, "thinfan": thinfan,
          "pies": pies, "gridface": gridface}
STANDARD = ["stack=1000", "stack=2000", "stack=4000", "stack=8000", "tiled=6752", "fan=1000", "fan=4000", "flatstrip=2000",
            "flatstrip=4000", "flatstrip=8000", "star=10000", "star=20000", "star=40000", "comb=10000",
            "comb=20000", "comb=40000", "twice=65537", "spikes=10000", "spikes=20000", "spikes=40000", "teeth=10000",
            "teeth=20000", "teeth=40000", "holes=16000", "checker=16000", "column=16000", "thinfan=1000",
            "gridface=160000"]


def write_margin_preset(path):
    """The demo preset with a pixel margin of 2 at 1024 x 1024, no padding and no locking."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "examples", "demo.nlmps")) as f:
        preset = json.load(f)
    preset["properties"].update({"pixelMargin": 2, "pixelPadding": 0, "textureWidth": 1024, "textureHeight": 1024,
                                 "lockOverlappingMode": 0})
    with open(path, "w") as f:
        json.dump(preset, f)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for case in sys.argv[2:] or STANDARD:
        name, size = case.split("=")
        positions, uvs, faces = MAKERS[name](int(size))
        write(os.path.join(out_dir, "%s-%s.obj" % (name, size)), positions, uvs, faces)
    write_margin_preset(os.path.join(out_dir, "margin.nlmps"))


if __name__ == "__main__":
    main()
