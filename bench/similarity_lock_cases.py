#!/usr/bin/env python3
"""Writes the OBJ files and presets of the align-similar and lock-distance cost cases.

    python3 bench/similarity_lock_cases.py OUT_DIR [CASE=N ...]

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
Without cases it writes the files above and the presets. Detailed islands locked by distance
(run with --command pack and lock-0.01.nlmps; N is the number of corners of the detailed rim):
  noisy=N      one disc of radius 0.5 whose radius varies by up to 1 % from corner to corner
  wiggle=N     one circle of radius 0.5 whose corners lie 1e-4 in and out in turn
  nested=N     one face of 2N corners shaped like a C (radius 0.5 out, 0.3 in, a slit 0.02 wide)
               around a disc of N corners, both rims wiggling as above, 0.0103 to 0.0107 apart:
               never within the lock distance, so both rims are measured against each other all
               round; and eight small squares round the C, four within 0.01 of it and four beyond
The spikes of bench/cost_cases.py (spikes=N) are the third case of that kind.
"""

import json
import math
import os
import random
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


def noisy_rim(cx, cy, radius, corners, depth, seed):
    """Corners round a circle whose radius varies by up to depth of it, drawn repeatably."""
    draw = random.Random(seed)
    points = []
    for k in range(corners):
        a = 2.0 * math.pi * k / corners
        r = radius * (1.0 + depth * (2.0 * draw.random() - 1.0))
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def noisy(n):
    return [noisy_rim(0.5, 0.5, 0.5, n, 0.01, 1)]


def wiggly_rim(radius, n, first, last):
    """n corners from angle first to last at radius, 1e-4 out and in by turns."""
    return [(0.5 + (radius + (1e-4 if k % 2 == 0 else -1e-4)) * math.cos(first + (last - first) * k / (n - 1)),
             0.5 + (radius + (1e-4 if k % 2 == 0 else -1e-4)) * math.sin(first + (last - first) * k / (n - 1)))
            for k in range(n)]


def wiggle(n):
    return [wiggly_rim(0.5, n + 1, 0.0, 2.0 * math.pi)[:n]]


def nested(n):
    # One face shaped like a C: radius 0.5 out and 0.3 in, cut open by a slit 0.02 wide; inside it
    # a disc of radius 0.2895. Both rims wiggle by 1e-4, so they keep 0.0103 to 0.0107 apart.
    slit = 0.02 / 0.3
    c_face = wiggly_rim(0.5, n, slit / 2, 2.0 * math.pi - slit / 2)
    c_face += list(reversed(wiggly_rim(0.3, n, slit / 2, 2.0 * math.pi - slit / 2)))
    faces = [c_face, wiggly_rim(0.2895, n + 1, 0.0, 2.0 * math.pi)[:n]]
    for k in range(8):
        a = 2.0 * math.pi * (k + 0.5) / 8
        gap = 0.005 if k % 2 == 0 else 0.02
        centre = 0.5 + gap + 0.01
        cx, cy = 0.5 + centre * math.cos(a), 0.5 + centre * math.sin(a)
        faces.append(square(cx - 0.005, cy - 0.005, 0.01))
    return faces


CASES = {"noisy": noisy, "wiggle": wiggle, "nested": nested}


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
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for case in sys.argv[2:]:
        name, size = case.split("=")
        write_obj(os.path.join(out, "%s-%s.obj" % (name, size)), [("scene", CASES[name](int(size)))])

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
