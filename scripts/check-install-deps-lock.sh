#!/usr/bin/env bash
# Checks that scripts/install-deps.sh waits for the package locks that another apt holds, says so,
# and gives up with a message at its limit. Run as root on a Debian machine with network (it runs
# apt-get update, and apt-get install of cmake, already installed). It holds the locks of dpkg's
# front end and of apt's lists as automatic updates do, with python3 (apt locks with fcntl, which
# flock(1) does not take part in), and makes install-deps.sh believe cmake is missing.
# Usage: scripts/check-install-deps-lock.sh
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "run as root: it holds the package locks" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin" "$work/short"
cat > "$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && exit 1
echo "install ok installed"
EOF
chmod +x "$work/bin/dpkg-query"
# The same script with a limit of 5 s, to see it give up.
sed 's/^lock_wait=.*/lock_wait=5/' "$here/install-deps.sh" > "$work/short/install-deps.sh"

# Runs install-deps script $1 while the locks are held for $2 s; its output in $work/out.
run_while_held() {
  rm -f "$work/held"
  python3 - "$2" > "$work/held" <<'EOF' &
import fcntl, sys, time
files = [open(p, "a") for p in ("/var/lib/dpkg/lock-frontend", "/var/lib/apt/lists/lock")]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
time.sleep(float(sys.argv[1]))
EOF
  local holder=$! status=0
  while [ ! -s "$work/held" ]; do sleep 0.1; done
  PATH="$work/bin:$PATH" bash "$1" > "$work/out" 2>&1 || status=$?
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  cat "$work/out"
  return "$status"
}

failed=0
expect() { # what, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

status=0
run_while_held "$here/install-deps.sh" 8 || status=$?
expect "waits for locks held 8 s and then installs" '[ "$status" -eq 0 ]'
expect "says that it waits, naming the holder" 'grep -q "waiting up to .* s for process [0-9]* (python3)" "$work/out"'

status=0
run_while_held "$work/short/install-deps.sh" 20 || status=$?
expect "gives up at its limit with status 1" '[ "$status" -eq 1 ]'
expect "says why it gave up" 'grep -q "still held by process [0-9]* (python3) after 5 s" "$work/out"'
exit "$failed"
