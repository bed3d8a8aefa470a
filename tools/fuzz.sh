#!/usr/bin/env bash
# Fuzzes for real: tools/fuzz.sh [target] [seconds]
#   target   one of tests/fuzz/*_fuzz.cpp without the suffix .cpp (e.g. settings_fuzz); all when absent
#   seconds  how long each target runs (default 600)
# Builds the sanitizer build (build-sanitize) when needed. Each target starts from its seed corpus
# and keeps what it finds in build-sanitize/fuzz/<target>/corpus; a crashing input is written to
# build-sanitize/fuzz/<target>/ and the script stops with a failure. Add such an input to
# tests/fuzz/corpus/<target>/ once the fault is mended, so every test run replays it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build=build-sanitize

if [ ! -f "$build/build.ninja" ]; then
  # The same configuration as ./nest test's.
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNESTKIN_SANITIZE=ON -DNESTKIN_PROGRAM="$here/build/nestkin" >/dev/null
fi

targets=()
if [ -n "${1:-}" ]; then
  targets=("$1")
else
  for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
seconds="${2:-600}"

# Another build in the same folder (a test run) may be going on: take turns.
flock "$build/.build-lock" cmake --build "$build" --target "${targets[@]}"
for t in "${targets[@]}"; do
  work="$build/fuzz/$t"
  mkdir -p "$work/corpus"
  echo "fuzz: $t for ${seconds} s"
  "$build/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" -timeout=10 \
    -rss_limit_mb=4096 "$work/corpus" "tests/fuzz/corpus/$t"
done
