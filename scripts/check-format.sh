#!/bin/sh
# Checks that every C and C++ source of the tree is in the house format
# (.clang-format) as Debian 12's clang-format 14 lays it out. The headers the
# generators in tools/ write say "do not edit" and are left as written.
#
#   check-format.sh          lists the files out of format and fails
#   check-format.sh --fix    formats them in place
set -eu
cd "$(dirname "$0")/.."

format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format.sh: clang-format 14 not found (Debian package clang-format-14)" >&2
  exit 2
fi

sources=$(git ls-files '*.c' '*.cpp' '*.h' | while read -r file; do
  head -n 3 "$file" | grep -q 'do not edit' || echo "$file"
done)

if [ "${1:-}" = "--fix" ]; then
  # shellcheck disable=SC2086
  "$format" -i $sources
  exit 0
fi
# shellcheck disable=SC2086
"$format" --dry-run -Werror $sources
