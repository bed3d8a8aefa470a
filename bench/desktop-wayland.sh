#!/usr/bin/env bash
# What the pet costs on a Wayland desktop beside X11, in one run: the real program as a native
# overlay layer under headless sway, and as a keep-above window in Xvfb with a compositing manager
# (xcompmgr); both blend the window with what lies beneath, both draw with software GL (llvmpipe),
# Pebble at Medium. The two take turns (BENCH_ROUNDS rounds, 2) so that whatever else the machine
# does weighs on both alike; each figure is the mean over the rounds, with the lowest and highest.
# Each start's window is photographed and the pet's pixels counted: a pet not drawn is said so
# (BENCH_SHOTS=DIR keeps the pictures there).
# Run through `BENCH_WAYLAND=1 bench/desktop.sh [build dir]`; BENCH_SECONDS (30) per case;
# BENCH_ENV="NAME=VALUE ..." adds to both programs' environment (to try the web engine's switches).
# BENCH_CASES="pointer walk" measures only those cases (of idle pointer walk sleep deep).
# Sway refuses to run as root: as root, it and the program under it run as "nobody".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
seconds="${BENCH_SECONDS:-30}"
settle="${BENCH_SETTLE:-6}"
rounds="${BENCH_ROUNDS:-2}"
nestkin="$build/nestkin"
pointer_tool="$build/nestkin_wl_pointer"
for tool in sway grim Xvfb xcompmgr xdotool import python3 "$nestkin" "$pointer_tool"; do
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
  exec 4>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Headless sway, with no input devices but the virtual pointer below.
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
wayland=(env -i PATH="$PATH" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland)

# Xvfb with a compositing manager.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 3>"$work/display" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
x11=(env -i PATH="$PATH" DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1)
DISPLAY="$display" xcompmgr >/dev/null 2>&1 &
pids+=($!)

# The virtual pointer, fed from a pipe.
mkfifo "$work/pointer.in"
"${wayland[@]}" "${as_user[@]}" "$pointer_tool" 1280 800 <"$work/pointer.in" >/dev/null 2>&1 &
pids+=($!)
exec 4>"$work/pointer.in"

# Where the Medium window opens on a 1280x800 screen: bottom edge, 24 points in from the right.
win_x=896 win_y=530 win_w=360 win_h=270
point() {  # the pointer to x y, in the session being measured
  if [ "$session" = wayland ]; then echo "move $1 $2" >&4; else DISPLAY="$display" xdotool mousemove "$1" "$2" 2>/dev/null || true; fi
}
# Back and forth over the pet's body: under Wayland the pet sees the pointer only over itself.
wiggle() {
  local i=0
  while :; do
    point $((win_x + 150 + (i % 20) * 3)) $((win_y + 150 + (i % 7) * 10))
    i=$((i + 1))
    sleep 0.03
  done
}
still() { point 5 5; }
# The pet's pixels in its window: those that differ from the screen's top-left corner (empty there).
pet_pixels() {
  local shot="$work/$session.ppm"
  if [ "$session" = wayland ]; then
    "${wayland[@]}" "${as_user[@]}" grim -t ppm -g "$win_x,$win_y ${win_w}x$win_h" - >"$shot" 2>/dev/null || true
  else
    DISPLAY="$display" import -window root -crop "${win_w}x$win_h+$win_x+$win_y" -depth 8 ppm:- >"$shot" 2>/dev/null || true
  fi
  [ -n "${BENCH_SHOTS:-}" ] && cp "$shot" "$BENCH_SHOTS/$session-$round.ppm"
  python3 - "$shot" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts, pos = [], 0
while len(parts) < 4:  # P6, width, height, maximum, each after white space
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    parts.append(data[pos:end]); pos = end
pixels = data[pos + 1:]
w, h = int(parts[1]), int(parts[2])
corner = pixels[0:3]
print(sum(1 for i in range(0, w * h * 3, 3) if pixels[i:i + 3] != corner) if parts[0] == b'P6' else 0)
PY
}

cases="${BENCH_CASES:-idle pointer walk sleep deep}"
sessions="wayland x11"
declare -A nk_tree nk_own nk_pss nk_priv all drawn
echo "desktop-wayland: $seconds s per case, $rounds rounds; headless sway (pixman) beside Xvfb with xcompmgr;" \
  "software GL; Pebble at Medium"
for round in $(seq "$rounds"); do
  for session in $sessions; do
    home="$work/home-$session-$round"
    mkdir -p "$home/config/Nestkin" "$home/data/Nestkin"
    printf '{"tipShown":true,"hidden":false,"pet":"pebble","size":"Medium"}\n' >"$home/config/Nestkin/settings.json"
    : >"$home/data/Nestkin/mood.log"
    [ ${#as_user[@]} -gt 0 ] && chown -R nobody:nogroup "$home"
    mood() { printf '{"mood":"%s","event":"Bench","at":%s}\n' "$1" "$(date +%s)" >>"$home/data/Nestkin/mood.log"; }
    still
    if [ "$session" = wayland ]; then run=("${wayland[@]}") as=("${as_user[@]}"); else run=("${x11[@]}") as=(); fi
    "${run[@]}" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
      NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" ${BENCH_ENV:-} "${as[@]}" "$nestkin" >/dev/null 2>&1 &
    nk_pid=$!
    pids+=("$nk_pid")
    # Until the pet is on screen (a minute at most), and a while for its first moments.
    for _ in $(seq 120); do drawn[$session,$round]=$(pet_pixels); [ "${drawn[$session,$round]}" -gt 2000 ] && break; sleep 0.5; done
    sleep "$settle"
    if [ "$round" = 1 ] && [ "$session" = wayland ]; then
      echo "sway: $(grep -o 'window: .*' "$home/data/Nestkin/desktop.log" | head -1 || true)"
    fi
    measure_moods "$nk_pid" $cases
    for c in $cases; do
      all[$session,$c,$round]="${nk_tree[$c]} ${nk_own[$c]} ${nk_pss[$c]} ${nk_priv[$c]}"
    done
    kill "$nk_pid" 2>/dev/null || true
    for _ in $(seq 50); do [ -d "/proc/$nk_pid" ] || break; sleep 0.1; done
  done
done
exec 4>&-

# mean (lowest-highest) of field F of a session's case over the rounds; $2 scales (1, or 1/1024 for MB)
summary() {
  local s=$1 c=$2 f=$3 scale=$4 r values=""
  for r in $(seq "$rounds"); do values+="$(echo "${all[$s,$c,$r]}" | awk -v f="$f" '{print $f}') "; done
  echo "$values" | awk -v k="$scale" -v d="$5" '{ lo = hi = $1 * k; sum = 0
    for (i = 1; i <= NF; i++) { v = $i * k; sum += v; if (v < lo) lo = v; if (v > hi) hi = v }
    if (NF > 1) printf "%.*f (%.*f-%.*f)", d, sum / NF, d, lo, d, hi; else printf "%.*f", d, sum }'
}
ratio() {
  local c=$1 r a=0 b=0
  for r in $(seq "$rounds"); do
    a=$(awk -v a="$a" -v x="$(echo "${all[wayland,$c,$r]}" | cut -d' ' -f1)" 'BEGIN { print a + x }')
    b=$(awk -v b="$b" -v x="$(echo "${all[x11,$c,$r]}" | cut -d' ' -f1)" 'BEGIN { print b + x }')
  done
  awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}
printf '\npet drawn (its pixels in the window, by round): '
for s in $sessions; do
  printf '%s' "$s"
  for r in $(seq "$rounds"); do printf ' %s' "${drawn[$s,$r]}"; done
  printf '; '
done
printf '\n\n%-22s %-19s %-19s %-9s %-15s %-15s\n' "case (tree CPU, %)" "sway" "X11 + xcompmgr" "sway/X11" "sway PSS MB" "X11 PSS MB"
for c in $cases; do
  label=$c
  case $c in idle) label="awake idle" ;; pointer) label="pointer moving over" ;; walk) label="walking" ;;
    sleep) label="asleep, first 20 s" ;; deep) label="asleep, deeply" ;; esac
  printf '%-22s %-19s %-19s %-9s %-15s %-15s\n' "$label" "$(summary wayland "$c" 1 1 1)" "$(summary x11 "$c" 1 1 1)" \
    "$(ratio "$c")" "$(summary wayland "$c" 3 0.0009765625 0)" "$(summary x11 "$c" 3 0.0009765625 0)"
done
printf '\nthe program alone (own CPU, %%):'
for c in $cases; do
  printf ' %s sway %s, X11 %s;' "$c" "$(summary wayland "$c" 2 1 1)" "$(summary x11 "$c" 2 1 1)"
done
first=${cases%% *}
printf '\nprivate memory (MB, %s): sway %s, X11 %s\n' "$first" "$(summary wayland "$first" 4 0.0009765625 0)" \
  "$(summary x11 "$first" 4 0.0009765625 0)"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
