#!/bin/sh
# Takes a picture of the helper settings window on a private X server, as a user sees it after
# "nestkin --link" with Claude Code answering, and writes it as a PNG (default:
# docs/helper-settings.png). Needs Xvfb, openbox, xdotool and imagemagick; nothing leaves the
# machine: the agent is a small stand-in script in a throwaway home.
#   tools/helper-settings-shot.sh [out.png] [path/to/nestkin]
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/docs/helper-settings.png}
bin=${2:-$repo/build/nestkin}
[ -x "$bin" ] || { echo "build nestkin first (or give its path): $bin" >&2; exit 1; }

tmp=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids="$!"
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
pids="$pids $!"

home="$tmp/home"
mkdir -p "$home/.local/bin"
cat >"$home/.local/bin/claude" <<'AGENT'
#!/bin/sh
echo "Hi! I'm so happy to be your helper today!"
AGENT
chmod +x "$home/.local/bin/claude"

env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" NO_AT_BRIDGE=1 \
  NESTKIN_BACKEND= "$bin" --link >/dev/null 2>&1 &
pids="$pids $!"

log="$home/.local/share/Nestkin/desktop.log"
for _ in $(seq 600); do
  grep -q "link test ok" "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q "link test ok" "$log" || { echo "the link test did not finish" >&2; cat "$log" >&2 || true; exit 1; }
win=$(xdotool search --onlyvisible --name "helper settings\$" | head -n 1)
[ -n "$win" ] || { echo "no settings window" >&2; exit 1; }
sleep 0.5
mkdir -p "$(dirname "$out")"
import -window "$win" -frame "$out"
echo "$out"
