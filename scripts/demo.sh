#!/usr/bin/env bash
# The main job: packs the bundled sample mesh (examples/cylinder.obj) through the plug-in module in
# the command-line host with the options of examples/demo.nlmps, prints the operation summary and
# leaves the packed mesh in build/demo/cylinder.obj. Installs the Debian packages it needs and builds
# the release preset first when needed. Exits 0 only when the pack succeeded.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
host="$build/host/cli/nelhost"
module="$build/plugin/nelmora.dlm"
if [ ! -x "$host" ] || [ ! -f "$module" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 --target nelhost nelmora
fi

out=build/demo
mkdir -p "$out"
status=0
"$host" "$module" --obj examples/cylinder.obj --preset examples/demo.nlmps --command pack --out-dir "$out" || status=$?
case $status in
  0) echo "demo: packed; the mesh with its packed UVs is in $out/cylinder.obj" ;;
  3) echo "demo: FAILED: the plug-in did not pack every object (see the summary above)" ;;
  *) echo "demo: FAILED: the command-line host could not run the job (status $status)" ;;
esac
exit "$status"
