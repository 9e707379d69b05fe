#!/bin/sh
# Runs norvi on the bundled example in a fresh scratch directory, with the
# Linux shims for the editor and the plotting program first on PATH.
set -eu
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$2
here=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$here/examples/norvi.d" "$here/examples/norvi.gnu" "$scratch/"
cd "$scratch"
status=0
PATH="$here/examples/bin:$PATH" "$binary" || status=$?
where=$(pwd)
echo
echo "norvi ended with exit code $status in $where"
echo "  listing:    $where/norvi.s"
echo "  plot data:  $where/norvi.dat"
if [ -f norvi.png ]; then
  echo "  plot:       $where/norvi.png"
elif command -v gnuplot >/dev/null 2>&1; then
  echo "  plot:       shown in a window"
else
  echo "  plot:       not drawn (gnuplot is not installed)"
fi
exit "$status"
