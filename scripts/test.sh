#!/usr/bin/env bash
# Builds and runs every test: first the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the threaded tests under ThreadSanitizer. Tests that need a
# display run under Xvfb. Installs the Debian packages it needs first when one is missing.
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

# The threaded parts (pack runs, worker pools, the operation runner, the message thread) also run
# under ThreadSanitizer: only the programs that hold their tests are built, and only those tests run.
tsan_programs=(nelcore_tests nelmora_plugin_fake_tests)
tsan_tests='^(PackRun|PackRunCpu|PackRunCuda|WorkerPool|CpuDeviceJobs|ThreadsVariantsModes/CpuStrategies|ConnectionManagerT|OperationRunnerTest|MessagePumpTest)\.'

run_tsan() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target "${tsan_programs[@]}"
  ctest --preset tsan -j "$jobs" -R "$tsan_tests"
}

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan tsan)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  if [ "$preset" = tsan ]; then
    run_tsan
  else
    run_preset "$preset"
  fi
done
