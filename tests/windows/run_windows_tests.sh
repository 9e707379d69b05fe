#!/usr/bin/env bash
# The Windows suite: builds norvi.exe and its test programs with MinGW-w64
# into build-win/, and runs them under Wine on a virtual X display:
#   - the file and command seam tests,
#   - the window driver (reports, exit question, Pause, closing the window),
#   - a byte comparison of the files written under Wine with those of the
#     Linux build (NORVI_LINUX_BINARY names it; skipped without it),
#   - norvi-point.exe against the Linux norvi-point beside that binary (or
#     NORVI_LINUX_POINT_BINARY) on a shared set of inputs (point_under_wine.sh),
#   - a picture of the window with a report box (build-win/windows-report.png),
#   - the title of a norvi.exe whose path is longer than MAX_PATH,
#   - the zip and the installer (packages_under_wine.sh; pictures of the
#     installed program's window and About box, build-win/windows-*.png),
#     signed with a throwaway certificate made here (openssl) and verified.
# Wine runs with a home folder of its own inside the build folder (HOME and
# the XDG folders), so that nothing outside the build folder changes: a
# prefix made with a display links its Documents and the like to folders of
# the home folder, and the installer writes there.
# Exits non-zero when anything fails; exits 0 with "Windows suite skipped:
# <reason>" when the cross compiler, Wine or xvfb-run is missing.
#
# Environment: NORVI_LINUX_BINARY (Linux norvi to compare with),
# NORVI_LINUX_POINT_BINARY (Linux norvi-point, default beside it),
# NORVI_WINDOWS_BUILD (build folder, default <repository>/build-win).
set -euo pipefail

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NORVI_WINDOWS_BUILD:-$repository/build-win}

skip() {
  echo "Windows suite skipped: $1"
  exit 0
}

find_wine() {
  if command -v wine64 >/dev/null 2>&1; then
    command -v wine64
  elif [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64
  fi
}

wine=$(find_wine)
wineserver=$(command -v wineserver || echo "$(dirname "${wine:-/}")/wineserver")
export WINEPREFIX="$build/wineprefix"
export HOME="$build/wine-home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
# The throwaway code-signing certificate of the suite's packages.
signing=$build/test-signing
export WINEDEBUG=-all
# No Mono or Gecko: nothing is downloaded while the prefix is made. No menu
# builder: the installer's shortcut must not become a launcher in the home
# folder.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

# ---------------------------------------------------------------- on the display

# A Linux run of the same input, with stand-ins that do nothing.
compare_with_linux() {
  local case_name=$1 windows_folder="drive/$1" linux_folder="linux/$1"
  mkdir -p "$linux_folder" linux/stubs
  printf '#!/bin/sh\nexit 0\n' > linux/stubs/notepad
  printf '#!/bin/sh\nexit 0\n' > linux/stubs/wgnuplot
  chmod +x linux/stubs/notepad linux/stubs/wgnuplot
  cp "$windows_folder/norvi.d.input" "$linux_folder/norvi.d"
  (cd "$linux_folder" && PATH="$PWD/../stubs:$PATH" timeout 60 "$NORVI_LINUX_BINARY" \
     </dev/null >linux-output.txt 2>&1) || {
    echo "[FAIL] Linux run of $case_name"
    return 1
  }
  local file status=0
  for file in norvi.d norvi.s norvi.dat; do
    if cmp "$windows_folder/$file" "$linux_folder/$file"; then
      echo "[ ok ] $case_name: $file the same under Wine and Linux"
    else
      echo "[FAIL] $case_name: $file differs between Wine and Linux"
      status=1
    fi
  done
  return $status
}

run_on_display() {
  local runs="$build/windows-runs" failures=0
  rm -rf "$runs"
  mkdir -p "$runs/stubs"
  cd "$runs"
  cp "$build/tests/windows/recording_stub.exe" stubs/notepad.exe
  cp "$build/tests/windows/recording_stub.exe" stubs/wgnuplot.exe

  echo "== file seam"
  "$wine" "$build/tests/windows/file_system_win32_test.exe" || failures=$((failures + 1))
  echo "== command seam"
  "$wine" "$build/tests/windows/command_win32_test.exe" || failures=$((failures + 1))

  echo "== window seam"
  "$wine" "$build/tests/windows/window_win32_test.exe" || failures=$((failures + 1))

  echo "== norvi.exe driven through its window"
  local norvi_exe
  norvi_exe=$("$wine" winepath -w "$build/norvi.exe")
  "$wine" "$build/tests/windows/drive_norvi.exe" "$norvi_exe" stubs drive --screenshot &
  local driver=$!
  local waited=0
  while [ ! -e drive/report-shown ] && [ $waited -lt 600 ] && kill -0 $driver 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ -e drive/report-shown ]; then
    sleep 0.5
    if command -v import >/dev/null 2>&1; then
      import -window root "$build/windows-report.png" && echo "picture: $build/windows-report.png"
    else
      echo "no picture taken: imagemagick's import is missing"
    fi
  fi
  : > drive/report-shot
  wait $driver || failures=$((failures + 1))

  echo "== the title from a path longer than MAX_PATH (started by Wine's loader)"
  local deep="$runs/deep" deep_run="$runs/deep-run"
  while [ ${#deep} -lt 320 ]; do deep="$deep/$(printf 'd%.0s' $(seq 50))"; done
  mkdir -p "$deep" "$deep_run"
  cp "$build/norvi.exe" "$deep/norvi-deep.exe"
  printf '0.5\r\n2.5\r\n3\r\n1.4\r\n' > "$deep_run/norvi.d"
  : > "$deep_run/notepad.hold"
  (cd "$deep_run" && WINEPATH=$("$wine" winepath -w "$runs/stubs") timeout 60 "$wine" "$deep/norvi-deep.exe") &
  local deep_norvi=$!
  "$wine" "$build/tests/windows/drive_norvi.exe" --frame-titled norvi-deep close || failures=$((failures + 1))
  rm -f "$deep_run/notepad.hold"
  wait $deep_norvi || failures=$((failures + 1))

  echo "== the zip and the installer"
  bash "$repository/tests/windows/packages_under_wine.sh" "$wine" "$build" "$runs/stubs" "$signing/cert.pem" ||
    failures=$((failures + 1))
  echo "== the prefix's folders stay inside the build folder"
  if links_outside_build; then
    echo "[FAIL] these folders of the prefix lead outside $build:"
    links_outside_build
    failures=$((failures + 1))
  else
    echo "[ ok ] every folder of the prefix's users is inside $build"
  fi

  echo "== files written under Wine and under Linux"
  if [ -n "${NORVI_LINUX_BINARY:-}" ] && [ -x "$NORVI_LINUX_BINARY" ]; then
    for case_name in normal long-listing; do
      compare_with_linux "$case_name" || failures=$((failures + 1))
    done
  else
    echo "comparison with Linux skipped: NORVI_LINUX_BINARY does not name the Linux norvi"
  fi

  echo "== norvi-point.exe under Wine and norvi-point under Linux"
  local linux_point=${NORVI_LINUX_POINT_BINARY:-$(dirname "${NORVI_LINUX_BINARY:-/nonexistent}")/norvi-point}
  if [ -x "$linux_point" ]; then
    bash "$repository/tests/windows/point_under_wine.sh" "$wine" "$build/norvi-point.exe" "$linux_point" \
      "$runs/point" || failures=$((failures + 1))
  else
    echo "comparison with Linux skipped: no Linux norvi-point beside NORVI_LINUX_BINARY"
  fi

  if [ $failures -ne 0 ]; then
    echo "Windows suite: $failures part(s) failed"
    return 1
  fi
  echo "Windows suite passed"
}

# The folders of the prefix's users that are links leading outside the build
# folder; true when there is one.
links_outside_build() {
  local link found=1
  while IFS= read -r -d '' link; do
    case $(readlink -f "$link") in
      "$build" | "$build"/*) ;;
      *) echo "  $link -> $(readlink "$link")"; found=0 ;;
    esac
  done < <(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l -print0 2>/dev/null)
  return $found
}

# An older prefix may have linked them to the caller's home folder: they
# become plain folders of the prefix.
keep_links_inside_build() {
  local link
  while IFS= read -r -d '' link; do
    case $(readlink -f "$link") in
      "$build" | "$build"/*) ;;
      *) rm "$link" && mkdir "$link" ;;
    esac
  done < <(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l -print0 2>/dev/null)
}

if [ "${1:-}" = "--on-display" ]; then
  run_on_display
  exit $?
fi

# ---------------------------------------------------------------- preparing

command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || skip "x86_64-w64-mingw32-g++ not found"
[ -n "$wine" ] || skip "wine64 not found"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run not found"
command -v cmake >/dev/null 2>&1 || skip "cmake not found"
command -v openssl >/dev/null 2>&1 || skip "openssl not found"
command -v osslsigncode >/dev/null 2>&1 || skip "osslsigncode not found"

# A self-signed certificate for code signing, good for a day, made anew each
# time; `make package` configures the folder again with its own (or none).
mkdir -p "$signing" "$HOME"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=norvi test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
cmake -S "$repository" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repository/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNORVI_SIGN_CERT="$signing/cert.pem" -DNORVI_SIGN_KEY="$signing/key.pem" >/dev/null
cmake --build "$build" -j"$(nproc)" --target norvi norvi-point file_system_win32_test command_win32_test \
  window_win32_test drive_norvi recording_stub windows_packages

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix (once): $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
fi
keep_links_inside_build
# Every window inside one virtual desktop that Wine draws itself, title bars
# included (there is no window manager on the display).
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1

# Wine's services started above have no display: they must be gone before
# the programs run on the virtual one.
"$wineserver" -w

status=0
xvfb-run -a -s "-screen 0 1024x768x24" "${BASH_SOURCE[0]}" --on-display || status=$?
# Stand-ins left waiting by a failed case must not outlive the suite.
"$wineserver" -k >/dev/null 2>&1 || true
exit $status
