#!/usr/bin/env bash
# What the pet costs on a Wayland desktop: the real program as a native overlay layer under headless
# sway (software drawing, no input devices but a virtual pointer of our own), Pebble at Medium.
# Run through `BENCH_WAYLAND=1 bench/desktop.sh [build dir]`; BENCH_SECONDS (30) per case.
# The X11 figures to compare with come from `BENCH_COMPOSITOR=1 bench/desktop.sh`: both blend
# the window with what lies beneath. Sway refuses to run as root: as root, it and the program run
# as "nobody".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
seconds="${BENCH_SECONDS:-30}"
settle="${BENCH_SETTLE:-6}"
nestkin="$build/nestkin"
pointer_tool="$build/nestkin_wl_pointer"
for tool in sway "$nestkin" "$pointer_tool"; do
  command -v "$tool" >/dev/null || { echo "desktop-wayland: $tool is missing (./nest installs and builds everything)" >&2; exit 1; }
done
hz="$(getconf CLK_TCK)"
# shellcheck source=bench/measure.sh
. "$here/bench/measure.sh"

as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
work="$(mktemp -d /tmp/nestkin-bench-wl-XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

runtime="$work/runtime"
mkdir -p "$runtime"
chmod 700 "$runtime"
printf 'output HEADLESS-1 resolution 1280x800 position 0 0\nxwayland disable\ndefault_border none\n' >"$runtime/config"
[ ${#as_user[@]} -gt 0 ] && chown -R nobody:nogroup "$runtime"
env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman "${as_user[@]}" sway -c "$runtime/config" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do ls "$runtime"/sway-ipc.* >/dev/null 2>&1 && break; sleep 0.1; done
socket="$(cd "$runtime" && ls wayland-? 2>/dev/null | head -1)"
[ -n "$socket" ] || { echo "desktop-wayland: sway did not start" >&2; exit 1; }
session=(env -i PATH="$PATH" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
  NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus")

# Where the Medium window opens on a 1280x800 screen: bottom edge, 24 points in from the right.
win_x=896 win_y=530 win_w=360 win_h=270
home="$work/home"
mkdir -p "$home/config/Nestkin" "$home/data/Nestkin"
printf '{"tipShown":true,"hidden":false,"pet":"pebble","size":"Medium"}\n' >"$home/config/Nestkin/settings.json"
: >"$home/data/Nestkin/mood.log"
[ ${#as_user[@]} -gt 0 ] && chown -R nobody:nogroup "$home"
hook() { printf '{"mood":"%s","event":"Bench","at":%s}\n' "$1" "$(date +%s)" >>"$home/data/Nestkin/mood.log"; }

"${session[@]}" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  "${as_user[@]}" "$nestkin" >/dev/null 2>&1 &
nk_pid=$!
pids+=($nk_pid)
for _ in $(seq 600); do grep -q "window: " "$home/data/Nestkin/desktop.log" 2>/dev/null && break; sleep 0.1; done
path="$(grep -o 'window: .*' "$home/data/Nestkin/desktop.log" | head -1 || true)"
sleep "$settle"  # the page loads and draws its first frames

# The virtual pointer, fed from a pipe; the pointer case moves it over the pet's body.
mkfifo "$work/pointer.in"
"${session[@]}" "${as_user[@]}" "$pointer_tool" 1280 800 <"$work/pointer.in" >/dev/null 2>&1 &
pids+=($!)
exec 4>"$work/pointer.in"
echo "move 5 5" >&4
wiggle() {
  local i=0
  while :; do
    echo "move $((win_x + 150 + (i % 20) * 3)) $((win_y + 150 + (i % 7) * 10))" >&4
    i=$((i + 1))
    sleep 0.03
  done
}

echo "desktop-wayland: $seconds s per case under headless sway (pixman), Pebble at Medium; ${path:-no window line}"
declare -A nk_tree nk_own nk_pss nk_priv
cases="idle pointer walk sleep deep"
sleep "$settle"
for c in $cases; do
  case $c in
    idle | pointer) hook idle ;;
    walk) hook walk ;;
    sleep) hook sleep; slept=$(date +%s) ;;
  esac
  if [ "$c" = deep ]; then
    left=$((slept + 62 - $(date +%s)))
    sleep $((left > 0 ? left : 0))
  else
    sleep "$settle"
  fi
  wig=""
  if [ "$c" = pointer ]; then wiggle & wig=$!; pids+=($wig); fi
  read -r nk_tree[$c] nk_own[$c] nk_pss[$c] nk_priv[$c] < <(measure "$nk_pid")
  if [ -n "$wig" ]; then kill "$wig" 2>/dev/null || true; echo "move 5 5" >&4; fi
done
exec 4>&-

mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
printf '\n%-24s %9s %9s %9s %9s\n' "case (CPU, % of a core)" "tree" "own" "PSS MB" "priv MB"
for c in $cases; do
  label=$c
  case $c in idle) label="awake idle" ;; pointer) label="pointer moving over it" ;; walk) label="walking" ;;
    sleep) label="asleep, first minute" ;; deep) label="asleep, deeply" ;; esac
  printf '%-24s %9s %9s %9s %9s\n' "$label" "${nk_tree[$c]}" "${nk_own[$c]}" "$(mb "${nk_pss[$c]}")" "$(mb "${nk_priv[$c]}")"
done
