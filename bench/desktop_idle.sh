#!/usr/bin/env bash
# The desktop program's cost at rest and while the pointer moves near it, beside oneko's.
#
#   bench/desktop_idle.sh [path/to/nestkin]      (default: build/nestkin)
#   BENCH_SECONDS=20 bench/desktop_idle.sh       (a shorter run; 60 s by default)
#
# Both programs run in the same private Xvfb. The pet shows the desktop tests' stand-in stage
# page, so the figures are the host's own (window, web view, timers), not a 3D scene's. CPU is
# the share of one core used over the interval (user + system time, from /proc); memory is the
# resident set at the end of the interval. The web engine's helper processes are shown apart.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
nestkin="${1:-$here/build/nestkin}"
seconds="${BENCH_SECONDS:-60}"
oneko="$(command -v oneko || echo /usr/games/oneko)"
for tool in Xvfb xdotool "$oneko"; do
  command -v "$tool" >/dev/null || { echo "desktop_idle: $tool is missing (./nest installs it)" >&2; exit 1; }
done
[ -x "$nestkin" ] || { echo "desktop_idle: no program at $nestkin (build it first)" >&2; exit 1; }

work="$(mktemp -d /tmp/nestkin-bench-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private display on a number Xvfb picks itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 3>"$work/display" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

res="$work/res"
mkdir -p "$res/pets/testpet"
echo '{"id":"testpet","name":"Testy","options":{}}' >"$res/pets/testpet/pet.json"
echo '// draws nothing' >"$res/pets/testpet/stage.js"
: >"$res/three.min.js"
: >"$res/pet-runtime.js"
cp "$here/tests/desktop/pages/stage.html" "$res/stage.html"

ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
children() { pgrep -P "$1" || true; }

# Moves the pointer round a circle next to the window until killed.
wiggle() {
  local cx=$1 cy=$2 i=0
  while :; do
    local a=$((i % 36))
    xdotool mousemove $((cx + (a < 18 ? a * 8 : (36 - a) * 8))) $((cy + (a < 9 || a > 27 ? a % 9 * 6 : (18 - a % 18) * 6))) 2>/dev/null
    i=$((i + 1))
    sleep 0.03
  done
}

# measure PID LABEL: prints CPU % and RSS for the process (and its helper processes apart).
measure() {
  local pid=$1
  local kids before after kbefore=0 kafter=0
  kids="$(children "$pid")"
  before=$(cpu_ticks "$pid")
  for k in $kids; do kbefore=$((kbefore + $(cpu_ticks "$k"))); done
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  local krss=0
  for k in $kids; do kafter=$((kafter + $(cpu_ticks "$k"))); krss=$((krss + $(rss_kb "$k"))); done
  local rss
  rss=$(rss_kb "$pid")
  awk -v b="$before" -v a="$after" -v kb="$kbefore" -v ka="$kafter" -v t="$ticks" -v s="$seconds" \
      -v r="$rss" -v kr="$krss" \
      'BEGIN { printf "%.2f %d %.2f %d\n", (a - b) / t / s * 100, r, (ka - kb) / t / s * 100, kr }'
}

echo "desktop_idle: $seconds s per figure on $DISPLAY"

home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  NESTKIN_RESOURCES="$res" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
  "$nestkin" >/dev/null 2>&1 &
nk=$!
pids+=($nk)
win=""
for _ in $(seq 300); do
  win="$(xdotool search --onlyvisible --pid "$nk" --name '^Nestkin$' 2>/dev/null | head -1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "desktop_idle: the pet window did not appear" >&2; exit 1; }
sleep 5  # past the start-up work
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove 20 20
read -r nk_idle_cpu nk_idle_rss web_idle_cpu web_idle_rss < <(measure "$nk")
wiggle $((X - 150)) $((Y + 40)) &
wig=$!
pids+=($wig)
read -r nk_move_cpu nk_move_rss web_move_cpu web_move_rss < <(measure "$nk")
kill "$wig" 2>/dev/null || true
kill "$nk" 2>/dev/null || true
wait "$nk" 2>/dev/null || true

"$oneko" >/dev/null 2>&1 &
ko=$!
pids+=($ko)
sleep 2
xdotool mousemove 20 20
read -r ko_idle_cpu ko_idle_rss _ _ < <(measure "$ko")
wiggle $((X - 150)) $((Y + 40)) &
wig=$!
pids+=($wig)
read -r ko_move_cpu ko_move_rss _ _ < <(measure "$ko")
kill "$wig" 2>/dev/null || true

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else printf "n/a" }'; }
printf '\n%-28s %12s %12s %10s\n' "" "nestkin" "oneko" "ratio"
printf '%-28s %11s%% %11s%% %10s\n' "CPU, idle" "$nk_idle_cpu" "$ko_idle_cpu" "$(ratio "$nk_idle_cpu" "$ko_idle_cpu")"
printf '%-28s %11s%% %11s%% %10s\n' "CPU, pointer moving" "$nk_move_cpu" "$ko_move_cpu" "$(ratio "$nk_move_cpu" "$ko_move_cpu")"
printf '%-28s %9s kB %9s kB %10s\n' "resident, idle" "$nk_idle_rss" "$ko_idle_rss" "$(ratio "$nk_idle_rss" "$ko_idle_rss")"
printf '%-28s %9s kB %9s kB %10s\n' "resident, pointer moving" "$nk_move_rss" "$ko_move_rss" "$(ratio "$nk_move_rss" "$ko_move_rss")"
printf '\nweb engine helpers (not in the figures above): CPU %s%% idle, %s%% moving; resident %s kB idle, %s kB moving\n' \
  "$web_idle_cpu" "$web_move_cpu" "$web_idle_rss" "$web_move_rss"
