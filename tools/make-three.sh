#!/usr/bin/env bash
# Turns the npm package "three" (CommonJS build) into one classic script defining window.THREE.
set -euo pipefail
out="$1"
tools="$(cd "$(dirname "$0")" && pwd)"
src="$tools/node_modules/three/build/three.cjs"
[ -f "$src" ] || { echo "make-three: $src is missing" >&2; exit 1; }
tmp="$out.tmp.$$"
{
  echo "/* three.js $(node -p 'require(process.argv[1]).version' "$tools/node_modules/three/package.json"), MIT licence */"
  echo "var THREE = (function () { var exports = {}; var module = { exports: exports };"
  cat "$src"
  echo ";return module.exports; })();"
} >"$tmp"
mv "$tmp" "$out"
