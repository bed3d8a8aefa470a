#!/usr/bin/env bash
# How long a warm start takes, from exec until the pet's pixels are on screen
# (build/first_frame_probe), in one private Xvfb with software GL, Pebble at Medium: one start fills
# the home's caches (the web engine's compiled content rules, Mesa's shader cache), then STARTS
# (8) starts follow in the same home. Given a second program, the two take turns in one home, so
# that whatever else the machine does weighs on both alike: a before/after comparison.
#
#   bench/warm-start.sh [build dir] [other nestkin]
#
# Prints each start (with the load average then) and, per program, the median, lowest and highest
# of the time to the first frame and of the processor time the program's tree had used by then (a
# figure a busy machine changes less).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
programs=("$build/nestkin")
[ -n "${2:-}" ] && programs+=("$2")
starts="${STARTS:-8}"
probe="$build/first_frame_probe"
# shellcheck source=bench/workplace.sh
. "$here/bench/workplace.sh"
workplace warm-start Xvfb xdotool "$probe" "${programs[@]}"

own_display "$work/display"
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
home="$work/home"
pet_home "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
xdotool mousemove 5 5

hz="$(getconf CLK_TCK)"
# shellcheck source=bench/measure.sh
. "$here/bench/measure.sh"
# start PROGRAM: prints the milliseconds to the first frame and the processor time the program's
# tree had used by then (ms, read just after), then ends the program.
start() {
  local out="$work/probe" pid ms="" cpu
  "$probe" 896 530 360 270 400 60 -- "$1" >"$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 300); do pid=$(awk '/^pid / {print $2}' "$out"); [ -n "$pid" ] && break; sleep 0.02; done
  for _ in $(seq 3000); do grep -q '^first-frame-ms' "$out" && break; sleep 0.02; done
  cpu=$(ticks $(tree "$pid"))
  ms=$(awk '/^first-frame-ms/ {print $2}' "$out")
  sleep 1  # the program finishes starting before it is ended, as a person's would
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 300); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  echo "${ms:-none} $((cpu * 1000 / hz))"
}

echo "warm-start: $starts starts of each program on $DISPLAY, Pebble at Medium, software GL"
read -r ms cpu < <(start "${programs[0]}")
echo "first start (fills the caches): $ms ms"
declare -A times cpus
for i in $(seq "$starts"); do
  for p in "${!programs[@]}"; do
    read -r ms cpu < <(start "${programs[$p]}")
    times[$p]+="$ms "
    cpus[$p]+="$cpu "
    printf 'start %d, program %d: %s ms, processor %s ms (load %s)\n' "$i" "$((p + 1))" "$ms" "$cpu" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
spread() {  # median, lowest, highest of the numbers given
  tr ' ' '\n' | grep -E '^[0-9]+$' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "none"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "median %d ms (%d-%d, %d starts)", m, v[1], v[NR], NR }'
}
for p in "${!programs[@]}"; do
  printf 'program %d (%s): first frame %s; processor time by then %s\n' "$((p + 1))" "${programs[$p]}" \
    "$(echo "${times[$p]}" | spread)" "$(echo "${cpus[$p]}" | spread)"
done
