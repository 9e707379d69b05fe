#!/usr/bin/env bash
# The browser suite: builds the page with Emscripten into build-web/
# (scripts/build_web.sh), runs the Linux norvi on every input of the
# end-to-end suite (e2e_inputs.py), and drives the page in the system's
# headless Chromium with playwright-core (page_test.js): the example run with
# gnuplot's plot, the user's own plot script, the editor's bytes, a failing
# input with both answers, closing at random moments of a long run, a reload,
# offline, the single norvi.html from file://, small screens, the keyboard
# and axe-core, and the page's downloads and boxes against the Linux build's
# for every input, and the norvi-point module against the Linux norvi-point
# (point_module_test.js). Pictures of the page go to build-web/screenshots/.
# Exits non-zero when anything fails; exits 0 with "Browser suite skipped:
# <reason>" when Emscripten, Chromium, node, playwright-core or axe-core is
# missing. The page's gnuplot is built from Debian's source package
# (scripts/build_gnuplot_web.sh); a failure to fetch or build it fails.
#
# Environment: NORVI_LINUX_BINARY (Linux norvi to compare with, default
# build/norvi), NORVI_WEB_BUILD (page folder, default <repository>/build-web),
# NORVI_CHROMIUM (the browser, default chromium on PATH).
set -euo pipefail

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NORVI_WEB_BUILD:-$repository/build-web}
linux=${NORVI_LINUX_BINARY:-$repository/build/norvi}

skip() {
  echo "Browser suite skipped: $1"
  exit 0
}

command -v emcmake >/dev/null 2>&1 || skip "emcmake not found (Debian package emscripten)"
chromium=${NORVI_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || skip "chromium not found"
command -v node >/dev/null 2>&1 || skip "node not found"
for package in playwright-core axe-core; do
  [ -d "$repository/tests/web/node_modules/$package" ] || skip "$package not installed (npm ci in tests/web)"
done
[ -x "$linux" ] || skip "no Linux norvi to compare with at $linux"

sh "$repository/scripts/build_web.sh" "$build"
# The file seam's faults, under node.
node "$build/cmake/tests/web/file_system_web_test.js"
NORVI_BINARY=$linux python3 "$repository/tests/web/e2e_inputs.py" "$build/e2e-cases.json" "$build/long-run"
mkdir -p "$build/screenshots"
NORVI_WEB_BUILD=$build NORVI_CHROMIUM=$chromium NORVI_SCREENSHOTS=$build/screenshots \
  NORVI_LINUX_POINT="$(dirname "$linux")/norvi-point" \
  node "$repository/tests/web/page_test.js" "$build/e2e-cases.json" "$build/long-run"

# norvi-point's solver module beside the page, against the Linux norvi-point.
node "$repository/tests/web/point_module_test.js" "$build" "$(dirname "$linux")/norvi-point"
