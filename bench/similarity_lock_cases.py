#!/usr/bin/env python3
"""Writes the OBJ files and presets of the align-similar and lock-distance cost cases.

    python3 bench/similarity_lock_cases.py OUT_DIR

Far UV coordinates (run with --command align and the demo preset):
  far-vt-150k.obj, far-vt-195k.obj  two quads, each with one corner at v = 1.5e5 / 1.95e5
  far-vt-two-objects.obj            two objects of two such quads each
Small detailed islands grown for locking (run with --command pack and the preset named):
  serrated-disc.obj     a disc of 256 corners (radius 0.005, teeth 3 % deep) and a square 0.003
                        away; lock-0.01.nlmps
  serrated-disc-x10.obj  the same scene 10 times larger; lock-0.1.nlmps (the largest lock
                        distance a preset holds)
  wobbly-discs.obj      three wobbly discs of 600, 900 and 1,240 corners, 0.002 to 0.003 across;
                        lock-0.0081.nlmps (each grown by 0.00405)
"""

import json
import math
import os
import sys

DEMO_PRESET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "demo.nlmps")


def write_obj(path, objects):
    """objects: list of (name, list of faces), a face being a list of (u, v) corners."""
    lines = []
    v_base = 1
    for name, faces in objects:
        lines.append(f"o {name}")
        for face in faces:
            for u, v in face:
                lines.append(f"v {u:.9g} {v:.9g} 0")
            for u, v in face:
                lines.append(f"vt {u:.9g} {v:.9g}")
            corners = " ".join(f"{v_base + k}/{v_base + k}" for k in range(len(face)))
            lines.append(f"f {corners}")
            v_base += len(face)
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def far_quads(far_v, u0):
    # A unit quad whose top-left corner lies far up: the island is a long thin wedge.
    return [[(u0, 0.0), (u0 + 1.0, 0.0), (u0 + 1.0, 1.0), (u0, far_v)],
            [(u0 + 2.0, 0.0), (u0 + 3.0, 0.0), (u0 + 3.0, 1.0), (u0 + 2.0, far_v)]]


def disc(cx, cy, radius, corners, depth, wobbly=False):
    """A disc whose radius drops by depth at every other corner (serrated), or varies by up to
    depth around the radius from corner to corner (wobbly, repeatably)."""
    points = []
    for k in range(corners):
        a = 2.0 * math.pi * k / corners
        if wobbly:
            r = radius * (1.0 + depth * ((k * 2654435761) % 1000 / 1000.0 - 0.5))
        else:
            r = radius * (1.0 - depth * (k % 2))
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def square(x0, y0, side):
    return [(x0, y0), (x0 + side, y0), (x0 + side, y0 + side), (x0, y0 + side)]


def scaled(face, factor):
    return [(u * factor, v * factor) for u, v in face]


def write_preset(path, **changes):
    with open(DEMO_PRESET) as src:
        preset = json.load(src)
    preset["properties"].update(changes)
    with open(path, "w") as out:
        json.dump(preset, out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    write_obj(os.path.join(out, "far-vt-150k.obj"), [("quads", far_quads(1.5e5, 0.0))])
    write_obj(os.path.join(out, "far-vt-195k.obj"), [("quads", far_quads(1.95e5, 0.0))])
    write_obj(os.path.join(out, "far-vt-two-objects.obj"),
              [("first", far_quads(1.5e5, 0.0)), ("second", far_quads(1.95e5, 5.0))])

    radius = 0.005
    scene = [disc(0.5, 0.5, radius, 256, 0.03), square(0.5 + radius + 0.003, 0.5 - 0.002, 0.004)]
    write_obj(os.path.join(out, "serrated-disc.obj"), [("scene", scene)])
    write_obj(os.path.join(out, "serrated-disc-x10.obj"), [("scene", [scaled(f, 10.0) for f in scene])])

    wobbly = [disc(0.3, 0.5, 0.0010, 600, 0.05, wobbly=True),
              disc(0.5, 0.5, 0.0013, 900, 0.05, wobbly=True),
              disc(0.7, 0.5, 0.0015, 1240, 0.05, wobbly=True)]
    write_obj(os.path.join(out, "wobbly-discs.obj"), [("discs", wobbly)])

    write_preset(os.path.join(out, "lock-0.01.nlmps"), lockOverlappingMode=1, lockDistance=0.01)
    write_preset(os.path.join(out, "lock-0.1.nlmps"), lockOverlappingMode=1, lockDistance=0.1)
    write_preset(os.path.join(out, "lock-0.0081.nlmps"), lockOverlappingMode=1, lockDistance=0.0081)


if __name__ == "__main__":
    main()
