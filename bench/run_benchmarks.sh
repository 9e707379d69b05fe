#!/bin/sh
# Runs every benchmark of the project against the build in $1 (default build).
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$build/bench/norvi_bench" ]; then
  "$build/bench/norvi_bench" --benchmark_min_time=0.2
fi
python3 "$here/whole_run.py" "$build"
# The page against the native binary, when the page is built and its driver
# is installed (bench/README.md, "The page against native").
if [ -f build-web/index.html ] && [ -d "$here/../tests/web/node_modules/playwright-core" ] && command -v chromium >/dev/null 2>&1; then
  node "$here/page_vs_native.js" build-web "$build/norvi" 5
fi
python3 "$here/point_run.py" "$build"
