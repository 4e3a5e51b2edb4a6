#!/usr/bin/env python3
"""Exports the models of Debian's assimp-testmodels to OBJ with `assimp export` and keeps those whose
faces carry UVs: a corpus of real meshes nobody here tuned the packer to (see bench/README.md,
"Density per model").

    python3 bench/real_models.py [--models /usr/share/assimp/models] [--jobs 4] OUT_DIR

Each model becomes OUT_DIR/<folder>_<file>.obj (its path below the models folder, each run of
slashes, spaces and other characters a shell would need quoted turned into an underscore), with
the .mtl file assimp writes beside it. Files that assimp cannot read or that come out without a
face with UVs are left out; the folder `invalid` (models meant to fail) and textures, shaders and
notes are not tried. OUT_DIR/models.txt lists what was kept: the OBJ name, the source and the
faces with UVs. Running it again writes the same corpus.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

NOT_MODELS = {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".dds", ".txt", ".md", ".mtl", ".xml", ".glsl",
              ".vert", ".frag", ".material", ".bin", ".zip"}
SKIPPED_FOLDERS = {"invalid", "ReferenceImages"}
EXPORT_SECONDS = 120


def candidates(models):
    for folder, subfolders, files in os.walk(models):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(files):
            if os.path.splitext(name)[1].lower() not in NOT_MODELS:
                yield os.path.join(folder, name)


def faces_with_uvs(path):
    """Faces whose every corner names a texture coordinate."""
    count = 0
    with open(path, errors="replace") as obj:
        for line in obj:
            if line.startswith("f "):
                corners = line.split()[1:]
                if corners and all("/" in c and c.split("/")[1] != "" for c in corners):
                    count += 1
    return count


def export(source, models, out_dir):
    """(obj name, faces with UVs), or None when the model is left out."""
    name = re.sub(r"[^A-Za-z0-9._-]+", "_", os.path.relpath(source, models)) + ".obj"
    target = os.path.join(out_dir, name)
    try:
        done = subprocess.run(["assimp", "export", source, target], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=EXPORT_SECONDS).returncode == 0
    except subprocess.TimeoutExpired:
        done = False
    faces = faces_with_uvs(target) if done and os.path.exists(target) else 0
    if faces == 0:
        for leftover in (target, os.path.splitext(target)[0] + ".mtl"):
            if os.path.exists(leftover):
                os.remove(leftover)
        return None
    return name, faces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models", default="/usr/share/assimp/models")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("out_dir")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    sources = list(candidates(args.models))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda s: export(s, args.models, args.out_dir), sources))
    kept = [(name, source, faces) for source, result in zip(sources, results) if result
            for name, faces in [result]]
    with open(os.path.join(args.out_dir, "models.txt"), "w") as listing:
        for name, source, faces in kept:
            listing.write("%s\t%s\t%d\n" % (name, source, faces))
    print("%d of %d files kept in %s" % (len(kept), len(sources), args.out_dir), file=sys.stderr)


if __name__ == "__main__":
    main()
