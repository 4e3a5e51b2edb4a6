#!/usr/bin/env bash
# Builds and runs every test: first the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build. Tests that need a display run under Xvfb. Installs the Debian
# packages it needs first when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

run_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$preset" -j "$jobs"
  else
    ctest --preset "$preset" -j "$jobs" -LE gl
  fi
}

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  run_preset "$preset"
done
