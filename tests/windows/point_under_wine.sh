#!/usr/bin/env bash
# norvi-point.exe under Wine against the Linux norvi-point on one shared set
# of inputs: the same records and messages (the Windows console writes CR LF
# where Linux writes LF) and the same exit status, so the same bits.
#
#   point_under_wine.sh <wine> <norvi-point.exe> <Linux norvi-point> <scratch folder>
#
# Exits non-zero when anything differs.
set -uo pipefail

wine=$1
windows_point=$2
linux_point=$3
scratch=$4
failures=0
mkdir -p "$scratch"

# Values spread over each quantity's range and beyond it, a column each.
python3 - "$scratch" <<'PYTHON'
import math, random, sys
folder = sys.argv[1]
rng = random.Random(20)
def column(name, values):
    with open(f"{folder}/{name}.txt", "w", newline="\n") as out:
        out.writelines(f"{v!r}\n" if isinstance(v, float) else f"{v}\n" for v in values)
column("mach", [math.exp(rng.uniform(-8, 8)) for _ in range(400)] + [0.0, 1.0, 2.0, "x", -1.0])
column("area", [1 + math.exp(rng.uniform(-40, 6)) for _ in range(400)] + [1.0, 0.5, "1e999"])
column("ratio", [rng.random() for _ in range(400)] + [1.0, 1.5, ""])
column("angle", [rng.uniform(0, 90) for _ in range(300)] + [90.0, 30.0, 0.0, 100.0])
column("nu", [rng.uniform(0, 130) for _ in range(300)] + [0.0, 131.0])
PYTHON

compare() {
  local name=$1 input=$2
  shift 2
  local stdin=/dev/null
  [ -n "$input" ] && stdin="$scratch/$input.txt"
  "$linux_point" "$@" < "$stdin" > "$scratch/$name.linux.out" 2> "$scratch/$name.linux.err"
  local linux_status=$?
  "$wine" "$windows_point" "$@" < "$stdin" > "$scratch/$name.wine.raw" 2> "$scratch/$name.wine.rawerr"
  local wine_status=$?
  tr -d '\r' < "$scratch/$name.wine.raw" > "$scratch/$name.wine.out"
  tr -d '\r' < "$scratch/$name.wine.rawerr" > "$scratch/$name.wine.err"
  if [ $linux_status -eq $wine_status ] && cmp -s "$scratch/$name.linux.out" "$scratch/$name.wine.out" &&
     cmp -s "$scratch/$name.linux.err" "$scratch/$name.wine.err"; then
    echo "[ ok ] norvi-point $*: the same under Wine and Linux ($(wc -l < "$scratch/$name.linux.out") lines, exit $linux_status)"
  else
    echo "[FAIL] norvi-point $*: differs between Wine (exit $wine_status) and Linux (exit $linux_status)"
    diff "$scratch/$name.linux.out" "$scratch/$name.wine.out" | head -5
    diff "$scratch/$name.linux.err" "$scratch/$name.wine.err" | head -5
    failures=$((failures + 1))
  fi
}

compare mach mach --mach - --format csv
compare mach-gamma mach --mach - --gamma 1.0001 --format json
compare supersonic area --area-ratio - --supersonic --format csv
compare subsonic area --area-ratio - --subsonic --gamma 1.67
compare pressure ratio --stagnation-pressure-ratio - --format json
compare density ratio --density-ratio - --gamma 3 --format csv
compare speed ratio --speed-ratio - --format csv
compare angle angle --mach-angle - --format csv
compare radians ratio --mach-angle - --radians --format json
compare nu nu --prandtl-meyer-angle - --gamma 1.3
compare single "" --mach 2
compare range "" --pressure-ratio 2
compare usage "" --area-ratio 2
compare version "" --version

if [ $failures -ne 0 ]; then
  echo "norvi-point under Wine: $failures case(s) differ"
  exit 1
fi
