#!/usr/bin/env bash
# Checks Nestkin as a user gets it, not as it runs from the build folder.
#   check.sh installed BUILD SOURCE   install into a throwaway prefix; validate the desktop entry,
#                                     the AppStream file and the manual; run the installed copy
#   check.sh package BUILD SOURCE     build the Debian package; check its dependencies and files;
#                                     run the program unpacked from it
set -euo pipefail
mode=$1 build=$2 source=$3
work="$(mktemp -d /tmp/nestkin-install-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The program never looks at the source tree's resources here.
unset NESTKIN_RESOURCES NESTKIN_BACKEND

install_files() {
  cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
  (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
}

installed() {
  local prefix="$work/prefix"
  install_files "$prefix" >"$work/files"
  for f in bin/nestkin share/nestkin/stage.html share/nestkin/three.min.js share/nestkin/pet-kit.js \
    share/nestkin/pet-rig.js share/nestkin/pet-frame.js \
    share/nestkin/pets/pebble/pet.json share/nestkin/claude-plugin/.claude-plugin/marketplace.json \
    share/icons/hicolor/scalable/apps/nestkin.svg share/applications/nestkin.desktop \
    share/metainfo/io.github.nestkin.Nestkin.metainfo.xml share/man/man1/nestkin.1.gz; do
    grep -qx "$f" "$work/files" || fail "not installed: $f"
  done
  [ -s "$prefix/share/nestkin/three.min.js" ] || fail "three.min.js is empty"

  desktop-file-validate "$prefix/share/applications/nestkin.desktop" || fail "desktop entry"
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.nestkin.Nestkin.metainfo.xml" || fail "AppStream"
  grep -q '^Icon=nestkin$' "$prefix/share/applications/nestkin.desktop" || fail "desktop entry icon"

  # The manual lists every option --help lists, with the same words.
  local help man
  help="$("$prefix/bin/nestkin" --help)"
  man="$(gzip -dc "$prefix/share/man/man1/nestkin.1.gz" | sed 's/\\-/-/g; s/\\fR//g; s/\\fI//g; s/\\fB//g')"
  while IFS= read -r line; do
    [[ "$line" =~ ^\ \ (--[a-z-]+)(\ [A-Z]+)?\ +(.*)$ ]] || continue
    grep -qF -- "${BASH_REMATCH[1]}" <<<"$man" || fail "option ${BASH_REMATCH[1]} is not in the manual"
    grep -qxF -- "${BASH_REMATCH[3]}" <<<"$man" || fail "the manual does not say: ${BASH_REMATCH[3]}"
  done <<<"$help"

  # The installed copy finds its own resources: a pet that only the installed copy has is shot.
  cp -r "$prefix/share/nestkin/pets/pebble" "$prefix/share/nestkin/pets/onlyhere"
  sed -i 's/"id": *"pebble"/"id": "onlyhere"/; s/"name": *"Pebble"/"name": "Onlyhere"/' \
    "$prefix/share/nestkin/pets/onlyhere/pet.json"
  local home="$work/home"
  mkdir -p "$home"
  exec 3>"$work/display"
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    DISPLAY=":$(cat "$work/display")" timeout 300 "$prefix/bin/nestkin" --shoot --pet onlyhere \
    >/dev/null 2>"$work/shoot.err" || { cat "$work/shoot.err" >&2; fail "--shoot from the installed copy"; }
  grep -q "shot 10 moods of Onlyhere" "$home/data/Nestkin/desktop.log" || fail "no mood sheet in the log"
  [ -s "$home/data/Nestkin/shots/onlyhere/sheet.png" ] || fail "no sheet.png"
  echo "installed copy: ok"
}

package() {
  local out="$work/deb"
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
  local deb
  deb="$(ls "$out"/nestkin_*.deb)"
  local depends
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  # Computed from the program: the package of every library it links directly is there.
  local lib path pkg
  for lib in $(objdump -p "$build/nestkin" | awk '/NEEDED/ {print $2}'); do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l && !found {print $NF; found = 1}')"
    [ -n "$path" ] || continue
    pkg="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)" || true
    [ -n "$pkg" ] || pkg="$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)" || true
    [ -n "$pkg" ] || continue
    # Package names may hold regex characters ("libstdc++6"): compare whole names.
    tr -d ' ' <<<"$depends" | tr ',' '\n' | sed 's/(.*//' | grep -Fxq "$pkg" || fail "$lib ($pkg) is not among the dependencies"
  done
  grep -Eq "(^|, )espeak-ng-data( |,|$)" <<<"$depends" || fail "espeak-ng-data is not among the dependencies"

  # The package holds what an install holds, under /usr.
  install_files "$work/prefix" >"$work/installed"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$work/packed"
  diff -u "$work/installed" "$work/packed" || fail "the package's files differ from an install"

  dpkg-deb -x "$deb" "$work/root"
  local version
  version="$("$work/root/usr/bin/nestkin" --version)" || fail "--version from the package"
  [ "$version" = "$(cd "$work" && "$build/nestkin" --version)" ] || fail "version: $version"
  "$work/root/usr/bin/nestkin" --help | grep -q -- "--menu-test" || fail "--help from the package"
  echo "package: ok"
}

case "$mode" in
  installed) installed ;;
  package) package ;;
  *) fail "unknown mode $mode" ;;
esac
