#!/usr/bin/env bash
# The Windows packages under Wine, on the display and in the prefix of the
# Windows suite (run_windows_tests.sh calls it there):
#   - the zip unpacked into a fresh folder and norvi.exe run in it;
#   - the installer run silently, the installed norvi run through its
#     Start-menu shortcut's target and working folder, pictures of its window
#     and About box taken, then the uninstaller run silently and nothing of
#     the installation left behind.
#
#   packages_under_wine.sh <wine> <windows build folder> <stand-in folder>
#
# The stand-in folder holds recording notepad.exe and wgnuplot.exe; they go
# first on the Windows PATH (WINEPATH). Exits non-zero when anything fails.
set -uo pipefail

wine=$1
build=$2
stubs=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repository=$(cd "$here/../.." && pwd)
failures=0

ok() { echo "[ ok ] $1"; }
fail() {
  echo "[FAIL] $1"
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
same_bytes() { cmp -s "$1" "$2"; }
crlf_only() { python3 -c 'import sys; t = open(sys.argv[1], "rb").read(); sys.exit(not t or t.count(b"\n") != t.count(b"\r\n"))' "$1"; }
stub_calls_are() { [ "$(tr -d '\r' < "$1/stub-calls.log" 2>/dev/null)" = $'notepad norvi.d\nnotepad norvi.s\nwgnuplot norvi.gnu' ]; }
# The listing and plot data of the example: 26 rows.
example_outputs_in() { [ "$(wc -c < "$1/norvi.s")" -eq $((323 + 52 * 26)) ] && [ "$(wc -c < "$1/norvi.dat")" -eq $((52 * 26)) ]; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
take_picture() {
  if command -v import >/dev/null 2>&1; then
    import -window root "$1" && echo "picture: $1"
  fi
}

packages=$build/packages
zip=$(ls "$packages"/norvi-*-win64.zip 2>/dev/null | head -n 1)
setup=$(ls "$packages"/norvi-*-win64-setup.exe 2>/dev/null | head -n 1)
export WINEPATH
WINEPATH=$(windows_path "$stubs")
runs=$(mktemp -d "$build/package-runs.XXXXXX")

# ---------------------------------------------------------------- the zip

echo "== the zip: $zip"
if [ -z "$zip" ]; then
  fail "no zip in $packages"
else
  unpacked=$runs/zip
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip")
  check "the zip holds norvi.exe, norvi.d, norvi.gnu and README.txt" \
    test "$(cd "$unpacked" && ls | sort | tr '\n' ' ')" = "README.txt norvi.d norvi.exe norvi.gnu "
  check "README.txt has CR LF line ends" crlf_only "$unpacked/README.txt"
  check "the zip's examples are the bundled ones" same_bytes "$unpacked/norvi.d" "$repository/examples/norvi.d"
  status=0
  (cd "$unpacked" && timeout 120 "$wine" norvi.exe) || status=$?
  check "norvi.exe run in the unpacked folder ends with 0" test "$status" -eq 0
  check "it ran the editor, the listing and the plot in that folder" stub_calls_are "$unpacked"
  check "it wrote the example's listing and plot data there" example_outputs_in "$unpacked"
fi

# ---------------------------------------------------------------- the installer

echo "== the installer: $setup"
if [ -z "$setup" ]; then
  if command -v makensis >/dev/null 2>&1; then
    fail "no installer in $packages"
  else
    echo "Windows installer skipped: makensis not found (Debian package nsis)"
  fi
  rm -rf "$runs"
  [ $failures -eq 0 ]
  exit
fi

user_folder=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}
documents=$user_folder/Documents
# A new prefix links Documents to the home folder; the installer must not
# write there.
if [ -L "$documents" ]; then
  rm "$documents"
  mkdir "$documents"
fi
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\norvi'
program_files=$WINEPREFIX/drive_c/Program\ Files
# Everything that an installation could leave: the program folders, the
# user's folders (but the temporary one) and the uninstall entry.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find "Program Files" "users" -path 'users/*/Temp' -prune -o -print | sort)
  "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && echo "registry: $uninstall_key"
}
# An installation left by an earlier, broken run goes first.
if [ -e "$program_files/norvi/Uninstall.exe" ]; then
  timeout 60 "$wine" "C:\\Program Files\\norvi\\Uninstall.exe" /S || true
  for _ in $(seq 100); do [ -e "$program_files/norvi" ] || break; sleep 0.2; done
fi
snapshot > "$runs/before.txt"

status=0
timeout 120 "$wine" "$setup" /S || status=$?
check "the silent installer ends with 0" test "$status" -eq 0
installed=$program_files/norvi
check "norvi.exe is installed under Program Files" same_bytes "$installed/norvi.exe" "$build/norvi.exe"
check "the examples are in Documents\\norvi" same_bytes "$documents/norvi/norvi.d" "$repository/examples/norvi.d"
check "the uninstall entry names the version" \
  bash -c '"$1" reg query "$2" /v DisplayVersion 2>/dev/null | grep -q "$3"' _ "$wine" "$uninstall_key" \
  "$(basename "$setup" | sed 's/^norvi-\(.*\)-win64-setup.exe$/\1/')"

shortcut=$user_folder/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/norvi.lnk
if [ ! -f "$shortcut" ]; then
  fail "no Start-menu shortcut"
else
  { read -r target; read -r working; } < <(python3 "$here/shortcut.py" "$shortcut")
  check "the shortcut's target is the installed norvi.exe" test "$(unix_path "$target")" -ef "$installed/norvi.exe"
  check "the shortcut's working folder is Documents\\norvi" test "$(unix_path "$working")" -ef "$documents/norvi"
  folder=$(unix_path "$working")
  status=0
  (cd "$folder" && timeout 120 "$wine" "$target") || status=$?
  check "norvi started by the shortcut ends with 0" test "$status" -eq 0
  check "it ran the three commands in its working folder" stub_calls_are "$folder"
  check "it wrote the example's listing and plot data there" example_outputs_in "$folder"
  rm -f "$folder/stub-calls.log"  # the stand-ins' record, not norvi's

  # Pictures of the installed program: its window, paused once the editor
  # has ended (so that no console window of the command is in front), then
  # its About box.
  : > "$folder/notepad.hold"
  (cd "$folder" && timeout 120 "$wine" "$target") &
  shown=$!
  "$wine" "$build/tests/windows/drive_norvi.exe" --frame-titled norvi pause || failures=$((failures + 1))
  rm -f "$folder/notepad.hold"
  sleep 2
  take_picture "$build/windows-installed.png"
  "$wine" "$build/tests/windows/drive_norvi.exe" --frame-titled norvi about || failures=$((failures + 1))
  sleep 1
  take_picture "$build/windows-about.png"
  "$wine" "$build/tests/windows/drive_norvi.exe" --frame-titled norvi close >/dev/null || true
  wait $shown || true
  sleep 0.5
  rm -f "$folder/stub-calls.log"
fi

# The uninstaller runs from a copy of itself in the temporary folder, so the
# first process ends at once: wait until the program folder is gone.
status=0
timeout 60 "$wine" "C:\\Program Files\\norvi\\Uninstall.exe" /S || status=$?
check "the silent uninstaller starts" test "$status" -eq 0
waited=0
while [ -e "$installed" ] && [ $waited -lt 300 ]; do
  sleep 0.2
  waited=$((waited + 1))
done
sleep 1
check "the program folder is gone" test ! -e "$installed"
check "Documents\\norvi is gone" test ! -e "$documents/norvi"
check "the shortcut is gone" test ! -e "$shortcut"
snapshot > "$runs/after.txt"
if diff "$runs/before.txt" "$runs/after.txt" > "$runs/left.txt"; then
  ok "nothing of the installation is left behind"
else
  fail "the uninstallation left this behind:"
  cat "$runs/left.txt"
fi

rm -rf "$runs"
[ $failures -eq 0 ]
