#!/usr/bin/env bash
# Makes the README's pictures from the built program, under a private X server:
#   docs/pictures/moods-<pet>.png   each built-in pet's mood sheet, as `nestkin --shoot` makes it
#   docs/pictures/desktop.png       the pet on a desktop, as a user first sees it
# Run after a build (./nest test or ./nest run have made build/nestkin):
#   bash tools/readme-pictures.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${NESTKIN_PROGRAM:-$here/build/nestkin}"
out="$here/docs/pictures"
[ -x "$program" ] || { echo "readme-pictures: build the program first (./nest test)" >&2; exit 1; }
mkdir -p "$out"

work="$(mktemp -d /tmp/nestkin-pictures-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server; its display number lands in $work/display.
exec 3>"$work/display"
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# Each run gets a fresh home, so nothing the user has set changes the pictures.
in_home() {
  local home="$work/home-$1"
  shift
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    NESTKIN_RESOURCES="$here/resources" "$@"
}

only="${1:-}"  # `desktop` makes only the desktop picture
for dir in "$here"/resources/pets/*/; do
  [ "$only" = desktop ] && break
  id="$(basename "$dir")"
  echo "readme-pictures: mood sheet of $id"
  in_home "$id" timeout 300 "$program" --shoot --pet "$id" >/dev/null 2>&1
  install -m 644 "$work/home-$id/data/Nestkin/shots/$id/sheet.png" "$out/moods-$id.png"
done

echo "readme-pictures: the pet on a desktop"
# A desktop: a compositor for the see-through window and a wallpaper. The compositor paints the root
# window plain grey, so the wallpaper is a window of its own, mapped first and so below the pet.
setsid xcompmgr -n >/dev/null 2>&1 &
pids+=($!)
convert -size 1280x800 gradient:'#9fc3e6'-'#e9dcc9' -depth 8 "$work/wallpaper.png"
setsid display -geometry +0+0 -borderwidth 0 "$work/wallpaper.png" >/dev/null 2>&1 &
pids+=($!)
sleep 2
in_home desktop setsid "$program" >/dev/null 2>&1 &
pids+=($!)
# Once the stage has loaded, long enough for the hello to play and the welcome tip to show.
for _ in $(seq 120); do grep -q "^.* mood " "$work/home-desktop/data/Nestkin/desktop.log" 2>/dev/null && break; sleep 0.5; done
sleep 8
import -window root -crop 640x400+640+400 +repage "$work/desktop.png"
install -m 644 "$work/desktop.png" "$out/desktop.png"
echo "readme-pictures: wrote $(cd "$out" && ls | tr '\n' ' ')"
