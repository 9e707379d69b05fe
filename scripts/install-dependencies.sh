#!/bin/sh
# The one list of the Debian and Ubuntu packages that building, testing and
# packaging norvi use, and their installation.
#
#   install-dependencies.sh          installs what is missing with apt-get (as
#                                    root, or through sudo when it needs no
#                                    password); otherwise stops with one line
#                                    naming the command to run
#   install-dependencies.sh --list   prints the list
#
# `make test` runs it first; .ci/run runs it as root. On a system without
# apt-get and dpkg it does nothing: the test suites then say what they skip.
set -eu

packages="
  cmake make g++ clang libclang-rt-14-dev clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 gnuplot-nox strace e2fsprogs
  g++-mingw-w64-x86-64 wine64 wine64-preloader xvfb xauth xdotool imagemagick
  nsis osslsigncode openssl lintian dpkg-dev fakeroot man-db groff-base
  emscripten chromium nodejs npm autoconf automake patch
"

# The browser suite's driver and its accessibility checker come from the npm
# registry (the driver drives the system's Chromium and downloads no browser
# of its own). The page's gnuplot is built from Debian's source package with
# Emscripten, autoconf and automake (scripts/build_gnuplot_web.sh).
install_page_driver() {
  here=$(cd "$(dirname "$0")/.." && pwd)
  [ -d "$here/tests/web/node_modules/playwright-core" ] && [ -d "$here/tests/web/node_modules/axe-core" ] && return 0
  command -v npm >/dev/null 2>&1 || return 0
  (cd "$here/tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    echo "install-dependencies.sh: npm ci in tests/web failed; the browser suite will say it skipped" >&2
}

if [ "${1:-}" = "--list" ]; then
  for package in $packages; do echo "$package"; done
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  install_page_driver
  exit 0
fi

# Node.js and npm may come from elsewhere than Debian (a node with its own
# npm conflicts with Debian's npm): a command already there is enough.
provided_by_command() {
  case $1 in
    nodejs) command -v node >/dev/null 2>&1 ;;
    npm) command -v npm >/dev/null 2>&1 ;;
    *) return 1 ;;
  esac
}

missing=
for package in $packages; do
  provided_by_command "$package" && continue
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $package"
done
if [ -z "$missing" ]; then
  install_page_driver
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  echo "norvi: packages missing:$missing; run: sudo sh $0" >&2
  exit 1
fi

# A release may name a package differently or lack it (the fuzzer's
# runtime, for one): the suites that need it then say what they skip. The
# package lists are fetched when they are empty or something can be had.
known_to_apt() {
  for package in $missing; do
    if apt-cache show --no-all-versions "$package" >/dev/null 2>&1; then printf ' %s' "$package"; fi
  done
}
available=$(known_to_apt)
if [ -n "$available" ] || ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  available=$(known_to_apt)
fi
for package in $missing; do
  case " $available " in
    *" $package "*) ;;
    *) echo "install-dependencies.sh: $package is not available from apt here; skipped" >&2 ;;
  esac
done
if [ -n "$available" ]; then
  echo "Installing:$available"
  # shellcheck disable=SC2086
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $available
fi
install_page_driver
