#!/usr/bin/env bash
# As root (CI): installs the .deb with dpkg -i, runs norvi from PATH in a
# fresh folder on the installed example, checks that the installed stand-ins
# ran, then removes the package with dpkg -r and checks that nothing of it
# is left.
#
#   install_deb.sh <norvi_<version>_<arch>.deb>
set -euo pipefail
deb=$1

if dpkg-query -W norvi >/dev/null 2>&1; then
  echo "install_deb.sh: norvi is already installed here; not touching it" >&2
  exit 1
fi
dpkg -i "$deb"
files=$(dpkg -L norvi)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp /usr/share/doc/norvi/examples/norvi.d /usr/share/doc/norvi/examples/norvi.gnu .
status=0
env -u DISPLAY PATH=/usr/local/bin:/usr/bin:/bin norvi </dev/null || status=$?
fail() {
  echo "[FAIL] $1"
  dpkg -r norvi >/dev/null || true
  exit 1
}
[ "$status" -eq 0 ] || fail "norvi from PATH ended with $status"
[ "$(wc -c < norvi.s)" -eq $((323 + 52 * 26)) ] || fail "norvi.s is not the example's listing"
if command -v gnuplot >/dev/null 2>&1; then
  [ -s norvi.png ] || fail "the installed wgnuplot stand-in drew no norvi.png"
fi
man -w norvi >/dev/null 2>&1 || fail "man does not find norvi(1)"
echo "[ ok ] dpkg -i, then norvi from PATH ran the example with its stand-ins"

dpkg -r norvi
! dpkg-query -W -f='${db:Status-Status}' norvi 2>/dev/null | grep -qx installed || fail "still installed"
for file in $files; do
  case $file in
    */norvi* | */libexec/norvi/*) [ ! -e "$file" ] || fail "dpkg -r left $file" ;;
  esac
done
echo "[ ok ] dpkg -r removed every file of the package"
