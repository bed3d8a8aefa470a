#!/usr/bin/env bash
# Screen recordings of the pet to look at before and after a change to what it draws or when: in a
# private Xvfb (software GL, no compositor), Pebble at Medium, a warm start, then three cases of 10 s
# each, a frame of the pet's window every 100 ms: idle (pointer far away), the pointer moving near it,
# and walking. Writes OUTDIR/CASE-NNN.png and OUTDIR/sheet-CASE.png (every tenth frame, one a second)
# and prints how many frames of each case differ from one another.
#
#   bench/record.sh OUTDIR [build dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:?bench/record.sh OUTDIR [build dir]}"
build="${2:-$here/build}"
nestkin="$build/nestkin"
# shellcheck source=bench/workplace.sh
. "$here/bench/workplace.sh"
workplace record Xvfb xdotool import montage "$nestkin"
mkdir -p "$out"
own_display "$work/display"
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
home="$work/home"
pet_home "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# Where the Medium window opens on a 1280x800 screen: bottom edge, 24 points in from the right.
win_x=896 win_y=530 win_w=360 win_h=270
xdotool mousemove 5 5

# The pet greets, then idles: recording starts once it is idle (two minutes at most).
"$nestkin" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1200); do grep -q "mood idle" "$home/data/Nestkin/desktop.log" 2>/dev/null && break; sleep 0.1; done
hook() { printf '{"mood":"%s","event":"Bench","at":%s}\n' "$1" "$(date +%s)" >>"$home/data/Nestkin/mood.log"; }
wiggle() {
  local i=0
  while :; do
    xdotool mousemove $((win_x - 120 + (i % 20) * 6)) $((win_y + 60 + (i % 7) * 15)) 2>/dev/null || true
    i=$((i + 1))
    sleep 0.03
  done
}
# record CASE: 100 frames of the window's place, one every 100 ms (a late frame is taken at once).
record() {
  local t0 k due now
  t0=$(date +%s%N)
  for k in $(seq 0 99); do
    due=$((t0 + k * 100000000))
    now=$(date +%s%N)
    [ "$now" -lt "$due" ] && sleep "$(awk -v d=$((due - now)) 'BEGIN { print d / 1e9 }')"
    import -window root -crop "${win_w}x$win_h+$win_x+$win_y" +repage "$out/$1-$(printf %03d "$k").png" 2>/dev/null
  done
}
hook idle
sleep 3
record idle
wiggle &
wig=$!
pids+=($wig)
sleep 1
record pointer
kill "$wig" 2>/dev/null || true
xdotool mousemove 5 5
hook walk
sleep 1
record walk
for c in idle pointer walk; do
  montage $(ls "$out/$c"-*.png | awk 'NR % 10 == 1') -tile 5x2 -geometry 180x135+2+2 "$out/sheet-$c.png"
  echo "$c: $(md5sum "$out/$c"-*.png | awk '{print $1}' | sort -u | wc -l) different frames of 100; $out/sheet-$c.png"
done
