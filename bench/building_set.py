#!/usr/bin/env python3
"""Writes an OBJ file shaped like the UV map of a building set: thousands of small islands of 1 to
20 quads each, for whole nelhost runs (see bench/README.md, "Many small islands").

The islands are drawn, by a seeded generator, from what such sets are made of: small pieces
(frames, sills, panels), trims (strips of quads up to two hundred times as long as high), walls
with window holes (grids with inner cells left out), copies stacked on an earlier island (a
repeated window that shares its UVs) and faces whose UVs collapse onto a line. Sizes spread from
a thousandth of a UV unit to about one (walls that tile their texture), at any angle, scattered
over the unit square: 5,356 islands cover some fifty square units. Every island is a mesh part of
its own: the 3D positions follow the UVs, one layer per island.

    python3 bench/building_set.py [--islands N] [--seed S] OUT.obj
"""

import argparse
import math
import random

# Kind of each drawn island, with its share.
KINDS = (("piece", 36), ("trim", 32), ("copy", 16), ("wall", 8), ("flat", 8))


def grid_island(rng, cols, rows, width, height):
    """Corner points (u, v) of a cols x rows grid of quads, turned and placed in the unit square."""
    cx, cy = rng.uniform(0.0, 1.0), rng.uniform(0.0, 1.0)
    angle = rng.choice((0.0, math.pi / 2, rng.uniform(0.0, 2 * math.pi)))
    c, s = math.cos(angle), math.sin(angle)
    points = []
    for y in range(rows + 1):
        for x in range(cols + 1):
            px = (x / cols - 0.5) * width
            py = (y / rows - 0.5) * height
            points.append((cx + c * px - s * py, cy + s * px + c * py))
    return points


def log_uniform(rng, low, high):
    return math.exp(rng.uniform(math.log(low), math.log(high)))


def draw_island(rng, kind):
    """(points, cols, rows, holes) of one island of the given kind."""
    if kind == "trim":
        height = log_uniform(rng, 0.001, 0.01)
        cols = rng.randint(2, 10)
        return grid_island(rng, cols, 1, height * cols * rng.uniform(4.0, 20.0), height), cols, 1, False
    if kind == "wall":
        size = log_uniform(rng, 0.05, 0.6)
        cols, rows = rng.randint(3, 4), 3
        points = grid_island(rng, cols, rows, size * rng.uniform(0.5, 2.0), size * rng.uniform(0.5, 2.0))
        return points, cols, rows, True
    if kind == "flat":
        cols = rng.randint(1, 3)
        height = 0.0 if rng.random() < 0.5 else 1e-7
        return grid_island(rng, cols, 1, log_uniform(rng, 0.001, 0.05), height), cols, 1, False
    size = log_uniform(rng, 0.002, 0.03)
    cols, rows = rng.randint(1, 2), rng.randint(1, 2)
    return grid_island(rng, cols, rows, size * rng.uniform(0.5, 2.0), size * rng.uniform(0.5, 2.0)), cols, rows, False


def grid_faces(first, cols, rows, holes):
    """The quads of a grid whose first corner has index `first`; with holes, every other inner cell
    is left out."""
    faces = []
    for y in range(rows):
        for x in range(cols):
            if holes and 0 < x < cols - 1 and 0 < y < rows - 1 and (x + y) % 2 == 0:
                continue
            a = first + y * (cols + 1) + x
            faces.append((a, a + 1, a + cols + 2, a + cols + 1))
    return faces


def building_set(islands, seed):
    rng = random.Random(seed)
    names = [name for name, _ in KINDS]
    weights = [share for _, share in KINDS]
    uvs, positions, faces, drawn = [], [], [], []
    for island in range(islands):
        kind = rng.choices(names, weights)[0]
        if kind == "copy" and drawn:
            points, cols, rows, holes = rng.choice(drawn)
        else:
            points, cols, rows, holes = draw_island(rng, "piece" if kind == "copy" else kind)
            drawn.append((points, cols, rows, holes))
        first = len(uvs)
        uvs.extend(points)
        positions.extend((10.0 * u, 10.0 * v, 0.01 * island) for u, v in points)
        faces.extend(grid_faces(first, cols, rows, holes))
    return uvs, positions, faces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--islands", type=int, default=5356)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("out")
    args = parser.parse_args()
    uvs, positions, faces = building_set(args.islands, args.seed)
    with open(args.out, "w", encoding="ascii") as out:
        for p in positions:
            out.write("v %.6f %.6f %.6f\n" % p)
        for uv in uvs:
            out.write("vt %.7f %.7f\n" % uv)
        for face in faces:
            out.write("f " + " ".join("%d/%d" % (i + 1, i + 1) for i in face) + "\n")
    print("%s: %d islands, %d faces" % (args.out, args.islands, len(faces)))


if __name__ == "__main__":
    main()
