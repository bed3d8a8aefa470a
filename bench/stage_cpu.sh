#!/usr/bin/env bash
# CPU share and resident memory of the stage's whole process tree (the window's process and the
# web engine's processes) under a private X server, over 60 s per case, at the Medium size with
# software rendering: an awake pet at 30 fps, a sleeping pet at 12 fps, a hidden pet.
# Usage: bench/stage_cpu.sh [build dir] [pet id] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
pet="${2:-pebble}"
seconds="${3:-60}"
driver="$build/nestkin_page_driver"
[ -x "$driver" ] || { echo "stage_cpu: build nestkin_page_driver first ($driver)" >&2; exit 1; }

work="$(mktemp -d /tmp/nestkin-bench-XXXXXX)"
n=150; while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
cleanup() { kill "$xpid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n" HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" LIBGL_ALWAYS_SOFTWARE=1

tree() {  # the process and all its descendants
  local p=$1; echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
ticks() {  # user + system clock ticks of a list of processes
  local sum=0
  for p in "$@"; do
    [ -r /proc/"$p"/stat ] || continue
    sum=$((sum + $(awk '{print $14 + $15}' < /proc/"$p"/stat)))
  done
  echo "$sum"
}
rss() {  # resident kB of a list of processes
  local sum=0
  for p in "$@"; do
    sum=$((sum + $(awk '/^VmRSS/ {print $2}' /proc/"$p"/status 2>/dev/null || echo 0)))
  done
  echo "$sum"
}

measure() {  # label, then the commands that set the case up
  local label=$1; shift
  local fifo="$work/in"; rm -f "$fifo"; mkfifo "$fifo"
  "$driver" "$root/resources" "$root/resources/pets/$pet" 100 100 idle '{}' <"$fifo" >"$work/out" 2>/dev/null &
  local dpid=$!
  exec 3>"$fifo"
  for _ in $(seq 300); do grep -q '"ready"' "$work/out" 2>/dev/null && break; sleep 0.1; done
  for c in "$@"; do echo "$c" >&3; done
  sleep 5  # settle
  local procs; procs=$(tree "$dpid")
  local t0; t0=$(ticks $procs)
  sleep "$seconds"
  procs=$(tree "$dpid")
  local t1; t1=$(ticks $procs)
  local kb; kb=$(rss $procs)
  local hz; hz=$(getconf CLK_TCK)
  awk -v l="$label" -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v kb="$kb" -v n="$(echo $procs | wc -w)" \
    'BEGIN { printf "%-28s cpu %6.2f %%   rss %7.1f MB   (%d processes)\n", l, 100 * d / hz / s, kb / 1024, n }'
  echo Q >&3; exec 3>&-
  wait "$dpid" 2>/dev/null || true
}

echo "stage of $pet, 360x270, software rendering, ${seconds} s per case"
measure "awake (idle, 30 fps)" "E nestkin.mood('idle'); nestkin.fps(30)"
measure "asleep (12 fps)" "E nestkin.mood('sleep'); nestkin.fps(12)"
measure "hidden" "E nestkin.mood('idle'); nestkin.fps(30)" "H"
