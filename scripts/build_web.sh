#!/bin/sh
# Builds the browser page into a folder (default build-web): norvi.js and
# norvi.wasm from the same sources with Emscripten, the page of web/page,
# gnuplot built to WebAssembly from Debian's source package
# (scripts/build_gnuplot_web.sh, kept in OUT/gnuplot-build between builds),
# the service worker's list and the single self-contained norvi.html
# (scripts/finish_web_page.py). The folder is the whole page: serve it with
# any static file server, or open norvi.html from anywhere.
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
sh "$here/scripts/build_gnuplot_web.sh" "$out" "$out/gnuplot-build"
python3 "$here/scripts/finish_web_page.py" "$out"
echo "page built in $out (served: index.html; single file: norvi.html)"
