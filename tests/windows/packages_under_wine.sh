#!/usr/bin/env bash
# The Windows packages under Wine, on the display and in the prefix of the
# Windows suite (run_windows_tests.sh calls it there):
#   - the zip unpacked into a fresh folder and norvi.exe run in it;
#   - the installer: a silent downgrade refused; an install over norvi
#     1.0.0's, which was for all users, leaving one entry and the user's
#     files; a fresh install for the user alone (HKLM and Program Files
#     unchanged, the entry in HKCU with its fields, the manifests and the
#     signatures read back), the installed norvi run through its Start-menu
#     shortcut's target and working folder, pictures of its window and About
#     box taken, then the uninstaller keeping the user's work; the pages of
#     the installer and the uninstaller gone through as a user does (a
#     picture of the finish page, build-win/windows-installer.png); and an
#     install and uninstall that leave nothing behind.
#
#   packages_under_wine.sh <wine> <windows build folder> <stand-in folder> [<certificate>]
#
# The stand-in folder holds recording notepad.exe and wgnuplot.exe; they go
# first on the Windows PATH (WINEPATH). With the certificate (PEM) that the
# packages were signed with, every signature is verified against it. Exits
# non-zero when anything fails.
set -uo pipefail

wine=$1
build=$2
stubs=$3
certificate=${4:-}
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
# The application manifest of a program, as Windows reads it.
manifest_of() { "$wine" "$build/tests/windows/drive_norvi.exe" --manifest "$(windows_path "$1")" 2>/dev/null | tr -d '\r'; }
asks_as_invoker() { manifest_of "$1" | grep -q 'requestedExecutionLevel level="asInvoker"'; }
signed() {
  if [ -z "$certificate" ]; then
    echo "  (not signed: the suite was given no certificate)"
    return 0
  fi
  osslsigncode verify -in "$1" -CAfile "$certificate" >/dev/null 2>&1
}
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
  check "the zip holds norvi.exe, norvi-point.exe, the examples, README.txt, LICENSE.txt and THIRD-PARTY.txt" \
    test "$(cd "$unpacked" && ls | LC_ALL=C sort | tr '\n' ' ')" = \
    "LICENSE.txt README.txt THIRD-PARTY.txt norvi-point.exe norvi.d norvi.exe norvi.gnu "
  for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
    check "$text has CR LF line ends" crlf_only "$unpacked/$text"
  done
  check "LICENSE.txt is the licence" \
    test "$(tr -d '\r' < "$unpacked/LICENSE.txt")" = "$(cat "$repository/LICENSE")"
  check "the zip's examples are the bundled ones" same_bytes "$unpacked/norvi.d" "$repository/examples/norvi.d"
  check "the zip's norvi.exe is signed" signed "$unpacked/norvi.exe"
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

version=$(basename "$setup" | sed 's/^norvi-\(.*\)-win64-setup.exe$/\1/')
user_folder=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}
documents=$user_folder/Documents
examples=$documents/norvi
installed=$user_folder/AppData/Local/Programs/norvi
shortcut=$user_folder/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/norvi.lnk
program_files=$WINEPREFIX/drive_c/Program\ Files
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\norvi'
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\norvi'
stage=$build/stage/norvi-$version-win64
# A new prefix links Documents to the home folder; the installer must not
# write there.
if [ -L "$documents" ]; then
  rm "$documents"
  mkdir "$documents"
fi

reg_value() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
# The uninstaller runs from a copy of itself in the temporary folder, so the
# first process ends at once: wait until the program folder is gone.
uninstall() {
  local status=0
  timeout 60 "$wine" "$(windows_path "$1")\\Uninstall.exe" /S || status=$?
  local waited=0
  while [ -e "$1" ] && [ $waited -lt 300 ]; do
    sleep 0.2
    waited=$((waited + 1))
  done
  sleep 1
  return $status
}
install_silently() { timeout 120 "$wine" "$setup" /S; }
# Everything that an installation could leave: the program folders, the
# user's folders (but the temporary one) and both uninstall entries.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" "users" -path 'users/*/Temp' -prune \
     -o -print | LC_ALL=C sort)
  has_key "$user_key" && echo "registry: $user_key"
  has_key "$machine_key" && echo "registry: $machine_key"
}
edit_the_examples() {
  printf 'my own case\r\n' >> "$examples/norvi.d"
  for result in norvi.s norvi.dat norvi.png; do printf 'my result\r\n' > "$examples/$result"; done
}
# The edited norvi.d and the results, as edit_the_examples left them.
work_kept() {
  cmp -s <(tail -c 13 "$examples/norvi.d") <(printf 'my own case\r\n') || return 1
  for result in norvi.s norvi.dat norvi.png; do
    cmp -s "$examples/$result" <(printf 'my result\r\n') || return 1
  done
}

# An installation left by an earlier, broken run goes first.
[ -e "$installed/Uninstall.exe" ] && uninstall "$installed"
"$wine" reg delete "$user_key" /f >/dev/null 2>&1
"$wine" reg delete "$machine_key" /f >/dev/null 2>&1
rm -rf "$program_files/norvi" "$examples" "$shortcut"
snapshot > "$runs/clean.txt"

echo "-- the installer's manifest"
check "the installer asks for no elevation (asInvoker)" asks_as_invoker "$setup"
check "the installer is signed" signed "$setup"

echo "-- a silent downgrade"
"$wine" reg add "$user_key" /v DisplayName /d "norvi 99.0.0" /f >/dev/null 2>&1
"$wine" reg add "$user_key" /v DisplayVersion /d "99.0.0" /f >/dev/null 2>&1
status=0
install_silently || status=$?
check "is refused with exit code 2" test "$status" -eq 2
check "and installs nothing" test ! -e "$installed"
check "and leaves the newer entry" test "$(reg_value "$user_key" DisplayVersion)" = 99.0.0
"$wine" reg delete "$user_key" /f >/dev/null 2>&1

echo "-- over norvi 1.0.0, installed for all users"
old_setup=$runs/norvi-1.0.0-setup.exe
if ! makensis -V1 -DSTAGE="$stage" -DICON="$repository/packaging/windows/norvi.ico" -DSETUP="$old_setup" \
  "$here/norvi-1.0.0.nsi"; then
  fail "the 1.0.0 installer does not build"
else
  timeout 120 "$wine" "$old_setup" /S
  check "1.0.0 is installed for all users" test -e "$program_files/norvi/Uninstall.exe"
  check "with its entry in HKLM" has_key "$machine_key"
  edit_the_examples
  status=0
  install_silently || status=$?
  check "the installer ends with 0" test "$status" -eq 0
  check "1.0.0's program folder is gone" test ! -e "$program_files/norvi"
  check "one entry is left, in HKCU" \
    bash -c '! "$1" reg query "$2" >/dev/null 2>&1 && "$1" reg query "$3" >/dev/null 2>&1' \
    _ "$wine" "$machine_key" "$user_key"
  check "the user's edited norvi.d and results are untouched" work_kept
  uninstall "$installed"
  check "and still there after the uninstaller" work_kept
  rm -rf "$examples"
fi

echo "-- a fresh install for the user alone"
program_files_listing() { (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" | LC_ALL=C sort); }
program_files_listing > "$runs/program-files-before.txt"
"$wine" reg export 'HKLM\Software' "$(windows_path "$runs")\\machine-before.reg" /y >/dev/null 2>&1
status=0
install_silently || status=$?
check "the silent installer ends with 0" test "$status" -eq 0
program_files_listing > "$runs/program-files-after.txt"
"$wine" reg export 'HKLM\Software' "$(windows_path "$runs")\\machine-after.reg" /y >/dev/null 2>&1
check "Program Files is unchanged" diff "$runs/program-files-before.txt" "$runs/program-files-after.txt"
check "HKLM\Software is unchanged" cmp -s "$runs/machine-before.reg" "$runs/machine-after.reg"
check "norvi.exe is installed under %LOCALAPPDATA%\\Programs\\norvi" same_bytes "$installed/norvi.exe" "$stage/norvi.exe"
for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
  check "$text is installed beside it" same_bytes "$installed/$text" "$stage/$text"
done
check "the examples are in Documents\\norvi" same_bytes "$examples/norvi.d" "$repository/examples/norvi.d"
install_location=$(windows_path "$installed")
cases=(
  # value of the entry, what it holds
  "DisplayName|norvi $version"
  "DisplayVersion|$version"
  "Publisher|the norvi developers"
  "InstallLocation|$install_location"
  "UninstallString|\"$install_location\\Uninstall.exe\""
  "QuietUninstallString|\"$install_location\\Uninstall.exe\" /S"
  "DisplayIcon|$install_location\\norvi.exe"
  "URLInfoAbout|$install_location\\README.txt"
  "HelpLink|$install_location\\README.txt"
  "NoModify|0x1"
  "NoRepair|0x1"
)
for case in "${cases[@]}"; do
  name=${case%%|*}
  check "the entry's $name" test "$(reg_value "$user_key" "$name")" = "${case#*|}"
done
size=$(reg_value "$user_key" EstimatedSize)
check "the entry's EstimatedSize (kilobytes) is the program folder's" \
  test "$((size))" -ge "$(( $(du -sk "$installed" | cut -f1) / 2 ))" -a "$((size))" -gt 0
check "the uninstaller asks for no elevation (asInvoker)" asks_as_invoker "$installed/Uninstall.exe"
check "the uninstaller is signed" signed "$installed/Uninstall.exe"
check "the installed norvi.exe is signed" signed "$installed/norvi.exe"
manifest=$(manifest_of "$installed/norvi.exe")
for wanted in 'requestedExecutionLevel level="asInvoker"' '>PerMonitorV2' \
  'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
  '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
  check "norvi.exe's manifest: $wanted" grep -qF "$wanted" <<<"$manifest"
done

if [ ! -f "$shortcut" ]; then
  fail "no Start-menu shortcut"
else
  { read -r target; read -r working; } < <(python3 "$here/shortcut.py" "$shortcut")
  check "the shortcut's target is the installed norvi.exe" test "$(unix_path "$target")" -ef "$installed/norvi.exe"
  check "the shortcut's working folder is Documents\\norvi" test "$(unix_path "$working")" -ef "$examples"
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

echo "-- the uninstaller keeps the user's work"
edit_the_examples
status=0
uninstall "$installed" || status=$?
check "the silent uninstaller starts" test "$status" -eq 0
check "the program folder is gone" test ! -e "$installed"
check "the shortcut is gone" test ! -e "$shortcut"
check "the entry is gone" bash -c '! "$1" reg query "$2" >/dev/null 2>&1' _ "$wine" "$user_key"
check "the untouched norvi.gnu is gone" test ! -e "$examples/norvi.gnu"
check "the edited norvi.d and the results stay in Documents\\norvi" work_kept
rm -rf "$examples"

echo "-- the installer's and the uninstaller's pages, as a user goes through them"
# Without a wgnuplot on PATH, so that the finish page has its note; "Run
# norvi" then runs it with the recording notepad only.
only_notepad=$runs/only-notepad
mkdir -p "$only_notepad"
cp "$stubs/notepad.exe" "$only_notepad/"
flags=$runs/flags
mkdir -p "$flags"
WINEPATH=$(windows_path "$only_notepad") "$wine" "$build/tests/windows/drive_norvi.exe" --installer \
  "$(windows_path "$setup")" "norvi $version Setup" no-gnuplot "$(windows_path "$flags")" &
walker=$!
waited=0
while [ ! -e "$flags/installer-shown" ] && [ $waited -lt 600 ] && kill -0 $walker 2>/dev/null; do
  sleep 0.1
  waited=$((waited + 1))
done
[ -e "$flags/installer-shown" ] && take_picture "$build/windows-installer.png"
: > "$flags/installer-shot"
wait $walker || failures=$((failures + 1))
two_calls() {
  [ -f "$examples/stub-calls.log" ] &&
    [ "$(tr -d '\r' < "$examples/stub-calls.log")" = $'notepad norvi.d\nnotepad norvi.s' ]
}
waited=0
while ! { two_calls && [ -s "$examples/norvi.dat" ]; } && [ $waited -lt 300 ]; do
  sleep 0.2
  waited=$((waited + 1))
done
sleep 1
check "Run norvi on the finish page ran norvi in Documents\\norvi" two_calls
check "it wrote the example's listing and plot data there" example_outputs_in "$examples"
"$wine" "$build/tests/windows/drive_norvi.exe" --uninstaller "$(windows_path "$installed/Uninstall.exe")" \
  "norvi $version Uninstall" || failures=$((failures + 1))
waited=0
while [ -e "$installed" ] && [ $waited -lt 300 ]; do
  sleep 0.2
  waited=$((waited + 1))
done
check "the program folder is gone" test ! -e "$installed"
check "the untouched examples are gone, the results stay" \
  bash -c '[ ! -e "$1/norvi.d" ] && [ ! -e "$1/norvi.gnu" ] && [ -s "$1/norvi.s" ] && [ -s "$1/norvi.dat" ]' \
  _ "$examples"
rm -rf "$examples"

echo "-- an install and uninstall of untouched examples"
install_silently
uninstall "$installed"
check "Documents\\norvi is gone" test ! -e "$examples"
snapshot > "$runs/after.txt"
if diff "$runs/clean.txt" "$runs/after.txt" > "$runs/left.txt"; then
  ok "nothing of the installation is left behind"
else
  fail "the uninstallation left this behind:"
  cat "$runs/left.txt"
fi

rm -rf "$runs"
[ $failures -eq 0 ]
