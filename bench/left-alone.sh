#!/usr/bin/env bash
# What the pet left alone costs, one program beside another: each round starts both programs at
# once, each in a private Xvfb (software GL, no compositor) and a home that started before, Pebble at
# Medium, the pointer far away, with the same NESTKIN_SEED (so both live the same idle life: the same
# activities at the same moments), and measures the whole process tree of each over the
# BENCH_UNATTENDED (180) seconds after its first minute. A before/after comparison whose two sides
# share whatever else the machine does.
#
#   bench/left-alone.sh [build dir] [other nestkin]     ROUNDS (3) rounds, seeds 1, 2, ...
#   BENCH_CASE=asleep bench/left-alone.sh ...           the same asleep deeply instead: put to sleep
#                                                       by a Claude Code event 8 s after the start,
#                                                       measured over BENCH_SECONDS (60) from 22 s
#                                                       asleep on (target at most 1 %)
#
# Prints each round's share of a core (user + system time) per program and, per program, the mean
# and the ratio of the means; the target is at most 3 % of a core.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
programs=("$build/nestkin")
[ -n "${2:-}" ] && programs+=("$2")
rounds="${ROUNDS:-3}"
unattended="${BENCH_UNATTENDED:-180}"
# shellcheck source=bench/workplace.sh
. "$here/bench/workplace.sh"
workplace left-alone Xvfb xdotool "${programs[@]}"
hz="$(getconf CLK_TCK)"
case="${BENCH_CASE:-alone}"
seconds=$unattended
target=3
if [ "$case" = asleep ]; then seconds="${BENCH_SECONDS:-60}"; target=1; fi
# shellcheck source=bench/measure.sh
. "$here/bench/measure.sh"

# One display and one home per program, kept over the rounds (a warm start each round).
displays=()
for p in "${!programs[@]}"; do
  own_display "$work/display$p"
  displays[$p]=$display
  pet_home "$work/home$p"
  DISPLAY=${displays[$p]} xdotool mousemove 5 5
done
run() {  # run P SEED: starts program P in its display and home; prints its pid
  local home="$work/home$1"
  DISPLAY=${displays[$1]} LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    NESTKIN_SEED="$2" "${programs[$1]}" >/dev/null 2>&1 &
  echo $!
}
stop() { kill "$1" 2>/dev/null || true; for _ in $(seq 50); do [ -d "/proc/$1" ] || break; sleep 0.1; done; kill -9 "$1" 2>/dev/null || true; }

if [ "$case" = asleep ]; then
  echo "left-alone: $rounds rounds of ${seconds} s asleep deeply, ${#programs[@]} program(s) side by side"
else
  echo "left-alone: $rounds rounds of ${seconds} s after the first minute, ${#programs[@]} program(s) side by side"
fi
# A first start fills each home's caches.
for p in "${!programs[@]}"; do pid=$(run "$p" 0); pids+=("$pid"); sleep 8; stop "$pid"; done
declare -A share
for r in $(seq "$rounds"); do
  started=()
  for p in "${!programs[@]}"; do
    : >"$work/home$p/data/Nestkin/desktop.log"
    started[$p]=$(run "$p" "$r"); pids+=("${started[$p]}")
  done
  if [ "$case" = asleep ]; then
    sleep 8
    for p in "${!programs[@]}"; do
      printf '{"mood":"sleep","event":"Bench","at":%s}\n' "$(date +%s)" >>"$work/home$p/data/Nestkin/mood.log"
    done
    sleep 22
  else
    sleep 60
  fi
  for p in "${!programs[@]}"; do measure "${started[$p]}" >"$work/m$p" & done
  wait $(jobs -p | tail -n "${#programs[@]}") 2>/dev/null || true
  line="round $r (seed $r):"
  for p in "${!programs[@]}"; do
    read -r t _ < <(cat "$work/m$p")
    share[$p]+="$t "
    line+=" program $((p + 1)) $t %"
    stop "${started[$p]}"
  done
  echo "$line (load $(cut -d' ' -f1 /proc/loadavg))"
  # The idle life each lived (the same for the same seed, unless one of them fell behind).
  for p in "${!programs[@]}"; do
    echo "  program $((p + 1)) moods: $(awk '/ mood / { printf "%s ", $3 }' "$work/home$p/data/Nestkin/desktop.log")"
  done
done
for p in "${!programs[@]}"; do
  mean=$(echo "${share[$p]}" | tr ' ' '\n' | awk 'NF { s += $1; n++ } END { printf "%.2f", s / n }')
  means[$p]=$mean
  printf 'program %d (%s): mean %s %% of a core over %d rounds (target <= %s)\n' "$((p + 1))" "${programs[$p]}" "$mean" "$rounds" "$target"
done
if [ "${#programs[@]}" -gt 1 ]; then
  awk -v a="${means[0]}" -v b="${means[1]}" 'BEGIN { if (b > 0) printf "program 1 / program 2: %.2f\n", a / b }'
fi
