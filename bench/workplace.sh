# What every desktop benchmark sets up (sourced): its tools, a scratch folder, an X server and a pet
# home of its own, all gone when the bench ends.

# workplace NAME TOOL...: stops with a sentence when a tool is missing; makes $work (a scratch
# folder) and $pids (what the bench starts, ended at exit, then the folder removed).
workplace() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (./nest installs and builds everything)" >&2; exit 1; }
  done
  work="$(mktemp -d "/tmp/nestkin-bench-$name-XXXXXX")"
  pids=()
  trap workplace_cleanup EXIT
}
workplace_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

# own_display FILE: an X server of its own (1280x800, no compositor); its name (":N") in $display.
own_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 3>"$1" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.1; done
  display=":$(head -1 "$1")"
}

# pet_home DIR: a home whose pet is Pebble at Medium, shown, past its welcome tip, with an empty
# hook log.
pet_home() {
  mkdir -p "$1/config/Nestkin" "$1/data/Nestkin"
  printf '{"tipShown":true,"hidden":false,"pet":"pebble","size":"Medium"}\n' >"$1/config/Nestkin/settings.json"
  : >"$1/data/Nestkin/mood.log"
}
