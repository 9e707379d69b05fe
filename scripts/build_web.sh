#!/bin/sh
# Builds the browser page into a folder (default build-web): norvi.js and
# norvi.wasm from the same sources with Emscripten, and the page of web/page.
# The folder is the whole page: serve it with any static file server.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build-web}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

if ! command -v emcmake >/dev/null 2>&1; then
  echo "emcmake not found: install Emscripten (Debian package emscripten)" >&2
  exit 2
fi
# Emscripten's JavaScript tools take acorn from Debian's node modules, which
# a node from elsewhere does not look in by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

emcmake cmake -S "$here" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release -DNORVI_WEB_OUTPUT_DIR="$out" >/dev/null
cmake --build "$out/cmake" -j "$(nproc 2>/dev/null || echo 2)"
echo "page built in $out"
