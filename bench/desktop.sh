#!/usr/bin/env bash
# What the pet costs on a desktop, beside oneko and beside a blank stage, all in one private Xvfb
# (software GL, no compositor unless asked), the real program with Pebble at the Medium size.
#
#   bench/desktop.sh [build dir]                 every case, BENCH_SECONDS (30) each, and the
#                                                unattended case over BENCH_UNATTENDED seconds (180)
#   BENCH_COMPOSITOR=1 bench/desktop.sh          the same with a compositing manager (xcompmgr), as
#                                                most desktops have: the window is blended, not cut
#   bench/desktop.sh --soak MINUTES [build dir]  the real program left alone with --quick: memory over time
#   BENCH_WAYLAND=1 bench/desktop.sh             the real program under headless sway (software
#                                                drawing), a native overlay layer, beside it in Xvfb
#                                                with xcompmgr (both blend the window), rounds taken in
#                                                turn: the awake, pointer, walking and asleep cases
#
# Cases: awake idle (still pointer, just after an event), pointer moving near the pet, walking,
# asleep (its first 20 s), asleep deeply (after 20 s, when it draws every two seconds), hidden, and
# left alone: a pet started with the pointer far away, over the minutes after its first (calm,
# with its idle life as it comes: walks, searches, a nap), averaged. For each:
# CPU (share of one core, user + system time from /proc) of the whole process tree (the program and
# the web engine's processes) and of the program's own process; the tree's ratio to oneko measured
# in the same run; the tree's proportional set size and private memory. The pet is put in each mood
# through the Claude Code hook log, as the plugin would. Start-up is timed from exec until the pet's
# pixels are on screen (build/first_frame_probe): the first start in a new home (empty caches: the
# web engine's and Mesa's shader cache), and the next start in the same home, as every later day's.
# Each figure that has a target is printed beside it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
soak=""
if [ "${1:-}" = "--soak" ]; then
  soak="${2:?--soak needs a number of minutes}"
  shift 2
fi
build="${1:-$here/build}"
seconds="${BENCH_SECONDS:-30}"
unattended="${BENCH_UNATTENDED:-180}"
settle="${BENCH_SETTLE:-6}"
nestkin="$build/nestkin"
driver="$build/nestkin_page_driver"
probe="${BENCH_PROBE:-$build/first_frame_probe}"
oneko="$(command -v oneko || echo /usr/games/oneko)"
if [ -n "${BENCH_WAYLAND:-}" ]; then
  exec "$here/bench/desktop-wayland.sh" "$build"
fi

# shellcheck source=bench/workplace.sh
. "$here/bench/workplace.sh"
workplace desktop Xvfb xdotool "$oneko" "$nestkin" "$driver" "$probe" "$build/tray_stand_in"

own_display "$work/display"
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
hz="$(getconf CLK_TCK)"
composited="no compositor"
if [ -n "${BENCH_COMPOSITOR:-}" ]; then
  command -v xcompmgr >/dev/null || { echo "desktop: xcompmgr is missing" >&2; exit 1; }
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  composited="xcompmgr"
  sleep 1
fi
# Where the Medium window opens on a 1280x800 screen: bottom edge, 24 points in from the right.
win_x=896 win_y=530 win_w=360 win_h=270

# tree, ticks, memory and measure: what a process tree costs; measure_moods: the pet in each mood.
# shellcheck source=bench/measure.sh
. "$here/bench/measure.sh"
# Moves the pointer back and forth left of the window, within the pet's reach, until killed.
wiggle() {
  local i=0
  while :; do
    xdotool mousemove $((win_x - 120 + (i % 20) * 6)) $((win_y + 60 + (i % 7) * 15)) 2>/dev/null || true
    i=$((i + 1))
    sleep 0.03
  done
}
still() { xdotool mousemove 5 5 2>/dev/null || true; }

# A throwaway home for one start of the program, with the welcome tip already seen.
make_home() {
  local home=$1 hidden=$2
  mkdir -p "$home/config/Nestkin" "$home/data/Nestkin"
  printf '{"tipShown":true,"hidden":%s,"pet":"pebble","size":"Medium"}\n' "$hidden" >"$home/config/Nestkin/settings.json"
  : >"$home/data/Nestkin/mood.log"
}
in_home() {
  local home=$1; shift
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" "$@"
}
hook() {  # a Claude Code event, as the plugin writes it
  printf '{"mood":"%s","event":"Bench","at":%s}\n' "$2" "$(date +%s)" >>"$1/data/Nestkin/mood.log"
}
# start_nestkin HOME [ARGS]: starts the program under the probe; sets nk_pid and first_ms.
start_nestkin() {
  local home=$1; shift
  local out="$work/probe.$RANDOM"
  in_home "$home" "$probe" "$win_x" "$win_y" "$win_w" "$win_h" 400 "${probe_timeout:-90}" -- "$nestkin" "$@" >"$out" 2>/dev/null &
  pids+=($!)
  nk_pid=""
  for _ in $(seq 300); do nk_pid=$(awk '/^pid / {print $2}' "$out"); [ -n "$nk_pid" ] && break; sleep 0.05; done
  pids+=("$nk_pid")
  first_ms="-"
  for _ in $(seq 920); do  # a loaded machine may take long
    grep -q '^first-frame-ms' "$out" && break
    sleep 0.1
  done
  first_ms=$(awk '/^first-frame-ms/ {print $2}' "$out")
  [ "$first_ms" = "none" ] && first_ms="-"
  return 0
}
stop() { kill "$1" 2>/dev/null || true; for _ in $(seq 50); do [ -d "/proc/$1" ] || break; sleep 0.1; done; kill -9 "$1" 2>/dev/null || true; }

if [ -n "$soak" ]; then
  home="$work/soak"; make_home "$home" false
  start_nestkin "$home" --quick
  echo "soak: nestkin --quick for $soak min on $DISPLAY (Pebble, Medium); memory of the process tree every 30 s"
  printf '%8s %10s %10s %10s\n' "minute" "PSS MB" "private MB" "RSS MB"
  base="" last=""; t=0; samples="$work/samples"
  : >"$samples"
  while [ "$t" -le $((soak * 60)) ]; do
    read -r pss priv rss < <(memory $(tree "$nk_pid"))
    awk -v t="$t" -v a="$pss" -v b="$priv" -v c="$rss" 'BEGIN { printf "%8.1f %10.1f %10.1f %10.1f\n", t / 60, a / 1024, b / 1024, c / 1024 }'
    [ "$t" -ge 60 ] && echo "$t $rss $priv" >>"$samples"
    sleep 30; t=$((t + 30))
  done
  # Growth after the first minute, and the least-squares slope of resident and private memory.
  awk 'NR == 1 { r0 = $2; q0 = $3 } { n++; x += $1; y += $2; z += $3; xx += $1 * $1; xy += $1 * $2; xz += $1 * $3; r1 = $2; q1 = $3 }
       END {
         if (n < 2) { print "soak: too short for a slope"; exit }
         d = n * xx - x * x
         printf "after the first minute: resident %+.1f MB, private %+.1f MB; slope resident %+.2f MB/h, private %+.2f MB/h\n",
           (r1 - r0) / 1024, (q1 - q0) / 1024, (n * xy - x * y) / d * 3600 / 1024, (n * xz - x * z) / d * 3600 / 1024
       }' "$samples"
  exit 0
fi

echo "desktop: $seconds s per case on $DISPLAY, Pebble at Medium, software GL, $composited"
cases="idle pointer walk sleep deep hidden alone"
declare -A nk_tree nk_own nk_pss nk_priv bl_tree bl_own bl_pss bl_priv ko

# The real program: one start for the visible cases, one for the hidden.
home="$work/shown"; make_home "$home" false
still
start_nestkin "$home"
start_shown=$first_ms
sleep "$settle"
mood() { hook "$home" "$1"; }
measure_moods "$nk_pid" idle pointer walk sleep deep
stop "$nk_pid"
# The next start in the same home, with the caches the first one filled (not timed with a
# compositor: see the end).
# It is then left alone, pointer far away, with no event: after its first minute it is calm.
started=$(date +%s)
start_nestkin "$home"
start_warm=$first_ms
left=$((started + 60 - $(date +%s)))
sleep $((left > 0 ? left : 0))
read -r nk_tree[alone] nk_own[alone] nk_pss[alone] nk_priv[alone] < <(measure "$nk_pid" "$unattended")
stop "$nk_pid"
# Without a tray the program shows a hidden pet (there would be no way back to it): a stand-in
# owns the tray selection for this start.
"$build/tray_stand_in" &
tray_pid=$!
pids+=($tray_pid)
home="$work/hidden"; make_home "$home" true
probe_timeout=3 start_nestkin "$home"
sleep "$settle"
read -r nk_tree[hidden] nk_own[hidden] nk_pss[hidden] nk_priv[hidden] < <(measure "$nk_pid")
stop "$nk_pid"
stop "$tray_pid"

# A blank stage: the same page and runtime with a pet that draws nothing, in the page driver.
blank="$work/blank"
mkdir -p "$blank"
echo '{"id":"blank","name":"Blank","options":{}}' >"$blank/pet.json"
echo 'nestkinPet.define(function () { return {}; });' >"$blank/stage.js"
home="$work/blankhome"; make_home "$home" false
mkfifo "$work/blank.in"
in_home "$home" "$driver" "$here/resources" "$blank" "$win_x" 0 idle '{}' <"$work/blank.in" >"$work/blank.out" 2>/dev/null &
bl_pid=$!
pids+=($bl_pid)
exec 4>"$work/blank.in"
for _ in $(seq 600); do grep -q '"ready"' "$work/blank.out" 2>/dev/null && break; sleep 0.1; done
looker() { local i=0; while :; do echo "E nestkin.look($((-120 + (i % 20) * 6)),$((60 + (i % 7) * 15)))" >&4; i=$((i + 1)); sleep 0.066; done; }
for c in idle pointer walk sleep hidden; do
  case $c in
    idle | pointer) echo "E nestkin.mood('idle'); nestkin.fps(30)" >&4 ;;
    walk) echo "E nestkin.mood('walk'); nestkin.fps(30)" >&4 ;;
    sleep) echo "E nestkin.mood('sleep'); nestkin.fps(12)" >&4 ;;
    hidden) echo "H" >&4 ;;
  esac
  sleep "$settle"
  lk=""
  if [ "$c" = pointer ]; then looker & lk=$!; pids+=($lk); fi
  read -r bl_tree[$c] bl_own[$c] bl_pss[$c] bl_priv[$c] < <(measure "$bl_pid")
  if [ -n "$lk" ]; then kill "$lk" 2>/dev/null || true; echo "E nestkin.look(null)" >&4; fi
done
# A blank pet draws nothing asleep either way.
bl_tree[deep]=${bl_tree[sleep]} bl_own[deep]=${bl_own[sleep]} bl_pss[deep]=${bl_pss[sleep]} bl_priv[deep]=${bl_priv[sleep]}
# Nor does it left alone: its idle is the closest there is.
bl_tree[alone]=${bl_tree[idle]} bl_own[alone]=${bl_own[idle]} bl_pss[alone]=${bl_pss[idle]} bl_priv[alone]=${bl_priv[idle]}
echo Q >&4
exec 4>&-
stop "$bl_pid"

# oneko: at rest with a still pointer, and chasing a moving one.
"$oneko" >/dev/null 2>&1 &
ko_pid=$!
pids+=($ko_pid)
sleep 2
still
read -r ko_still _ _ _ < <(measure "$ko_pid")
wiggle & wig=$!; pids+=($wig)
read -r ko_moving _ _ _ < <(measure "$ko_pid")
kill "$wig" 2>/dev/null || true
stop "$ko_pid"
for c in $cases; do ko[$c]=$ko_still; done
ko[pointer]=$ko_moving

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0fx", a / b; else printf "-" }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
# against FIGURE TARGET: "met" or "NOT met" (at most the target)
against() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || a == "") print "-"; else if (a + 0 <= b + 0) print "met"; else print "NOT met" }'; }
declare -A target=([deep]=1 [hidden]=0.2 [alone]=3)
printf '\n%-22s %9s %9s %9s %9s %9s %9s %9s %14s\n' "case (CPU, % of a core)" "tree" "own" "blank" "oneko" "vs oneko" "PSS MB" "priv MB" "target (tree)"
for c in $cases; do
  label=$c
  case $c in idle) label="awake idle" ;; pointer) label="pointer moving near" ;; walk) label="walking" ;;
    sleep) label="asleep, first 20 s" ;; deep) label="asleep, deeply" ;; alone) label="left alone, ${unattended} s" ;; esac
  goal="-"
  [ -n "${target[$c]:-}" ] && goal="<= ${target[$c]}: $(against "${nk_tree[$c]}" "${target[$c]}")"
  printf '%-22s %9s %9s %9s %9s %9s %9s %9s %14s\n' "$label" "${nk_tree[$c]}" "${nk_own[$c]}" "${bl_tree[$c]}" "${ko[$c]}" \
    "$(ratio "${nk_tree[$c]}" "${ko[$c]}")" "$(mb "${nk_pss[$c]}")" "$(mb "${nk_priv[$c]}")" "$goal"
done
printf '%-22s %9s\n' "blank stage memory" "PSS $(mb "${bl_pss[idle]}") MB, private $(mb "${bl_priv[idle]}") MB"
above=$(awk -v a="${nk_pss[idle]}" -v b="${bl_pss[idle]}" 'BEGIN { printf "%.0f", (a - b) / 1024 }')
printf '%-22s %9s\n' "memory above blank" "PSS +$above MB (awake idle), target <= +50 MB: $(against "$above" 50)"
if [ -n "${BENCH_COMPOSITOR:-}" ]; then
  # The probe counts changed pixels, and a compositor's shadow changes them before the pet is drawn.
  printf '%-22s %9s\n' "start to first frame" "not measured with a compositor"
else
  warm_s=$(awk -v m="$start_warm" 'BEGIN { if (m == "-") print "-"; else printf "%.3f", m / 1000 }')
  printf '%-22s %9s\n' "start to first frame" "${start_shown} ms in a new home, ${start_warm} ms the next time (target <= 1500 ms: $(against "$warm_s" 1.5))"
fi
