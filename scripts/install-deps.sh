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
  dash
)

# A new machine's automatic updates hold the package locks for minutes, and so does an install in
# another terminal: apt-get waits for them this long instead of failing at once.
lock_wait=600
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# "PID (command)" of a process that holds one of the package locks; nothing when none is held.
# /proc/locks names a lock's file by its device (major:minor in hex) and inode, and every user may
# read it.
lock_holder() {
  local lock dev file pid
  for lock in "${locks[@]}"; do
    [ -e "$lock" ] || continue
    dev=$(stat -c %d "$lock")
    file=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff | (dev >> 32) & ~0xfff)) $(((dev & 0xff) | (dev >> 12) & ~0xff)) \
      "$(stat -c %i "$lock")")
    # A held lock's line: "1: POSIX ADVISORY WRITE PID MAJOR:MINOR:INODE START END"; a waiting
    # one has "->" after the number.
    pid=$(awk -v file="$file" '$2 != "->" && $6 == file { print $5; exit }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
      return
    fi
  done
}

deadline=$((SECONDS + lock_wait))

# Waits until no package lock is held, saying so once; gives up at the deadline.
wait_for_locks() {
  local holder told=""
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "install-deps: the package lock is still held by process $holder after ${lock_wait} s;" \
        "run this again once it is done" >&2
      exit 1
    fi
    if [ -z "$told" ]; then
      echo "install-deps: waiting up to $((deadline - SECONDS)) s for process $holder to release the package lock" \
        "(automatic updates, or apt in another terminal)"
      told=1
    fi
    sleep 2
  done
}

# apt-get with the locks waited for. Another apt may still take them between the wait and apt-get's
# start: apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout), and a run that fails while a
# lock is held again is tried once more after the wait, until the deadline.
apt_get() {
  local status
  while true; do
    wait_for_locks
    status=0
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" || status=$?
    if [ "$status" -eq 0 ] || [ -z "$(lock_holder)" ] || [ "$SECONDS" -ge "$deadline" ]; then
      return "$status"
    fi
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
