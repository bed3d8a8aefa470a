#!/usr/bin/env bash
# Makes the built-in pets' mood sheets for the README: "nestkin --shoot" for each pet at the Small
# size, under a private X server, with a throwaway home. Writes docs/images/<pet>-moods.png.
# Usage: tools/mood-sheets.sh [build dir] [pet id...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
pets=("$@")
[ ${#pets[@]} -gt 0 ] || pets=(pebble miso pip)
[ -x "$build/nestkin" ] || { echo "mood-sheets: build nestkin first ($build/nestkin)" >&2; exit 1; }
mkdir -p "$root/docs/images"
for pet in "${pets[@]}"; do
  work="$(mktemp -d /tmp/nestkin-sheets-XXXXXX)"
  n=120; while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  mkdir -p "$work/config/Nestkin"
  echo '{"size":"Small"}' >"$work/config/Nestkin/settings.json"
  status=0
  DISPLAY=":$n" HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" NESTKIN_RESOURCES="$root/resources" \
    timeout 300 "$build/nestkin" --shoot --pet "$pet" >/dev/null 2>&1 || status=$?
  kill "$xpid" 2>/dev/null || true
  sheet="$work/data/Nestkin/shots/$pet/sheet.png"
  if [ "$status" -ne 0 ] || [ ! -s "$sheet" ]; then
    echo "mood-sheets: $pet failed (exit $status)" >&2
    rm -rf "$work"
    exit 1
  fi
  install -m 644 "$sheet" "$root/docs/images/$pet-moods.png"
  echo "docs/images/$pet-moods.png"
  rm -rf "$work"
done
