#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with that is not installed
# yet; does nothing when every one is. scripts/demo.sh and scripts/test.sh run it first.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libboost-dev libboost-thread-dev libboost-system-dev libboost-date-time-dev libboost-chrono-dev
  libfmt-dev rapidjson-dev libpolyclipping-dev
  libglfw3-dev libglew-dev libgl-dev libgl1-mesa-dri
  libtinyobjloader-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  assimp-testmodels assimp-utils
  e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
