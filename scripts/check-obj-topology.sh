#!/usr/bin/env bash
# Runs the topology on every OBJ file with UVs of Debian's assimp-testmodels package (install it
# with apt-get; the models are not part of this repository): validate UVs at level 3, then the
# overlap check at level 0 (fast path only). Usage: scripts/check-obj-topology.sh [build dir]
set -euo pipefail
build="${1:-build/release}"
tool="$build/tests/obj_topology"
[ -x "$tool" ] || { echo "build $tool first (needs libtinyobjloader-dev)" >&2; exit 1; }
dpkg -L assimp-testmodels >/dev/null 2>&1 || { echo "install assimp-testmodels first" >&2; exit 1; }
dpkg -L assimp-testmodels | grep -i '\.obj$' | sort | while read -r obj; do
  grep -q '^vt ' "$obj" 2>/dev/null || { echo "$obj: no UVs"; continue; }
  "$tool" "$obj" --opcode 4 --level 3
  "$tool" "$obj" --opcode 2 --level 0
done
