#!/bin/sh
# Runs every benchmark of the project against the build in $1 (default build).
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$build/bench/norvi_bench" ]; then
  "$build/bench/norvi_bench" --benchmark_min_time=0.2
fi
python3 "$here/whole_run.py" "$build"
python3 "$here/point_run.py" "$build"
