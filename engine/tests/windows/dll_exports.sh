#!/usr/bin/env bash
# pelix.dll exports exactly the functions pelix.h declares, as libpelix.so does (exports.map):
#   dll_exports.sh OBJDUMP PELIX_DLL PELIX_H
set -euo pipefail

objdump=$1 dll=$2 header=$3
declared=$(sed -n 's/^PELIX_API [^(]*[ *]\(PELIX[A-Za-z]*\)(.*/\1/p' "$header" | sort)
# The export table's rows: "[ordinal] name" after the "[Ordinal/Name Pointer] Table" line.
exported=$("$objdump" -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort)
[ -n "$declared" ] || { echo "no PELIX_API declarations found in $header" >&2; exit 1; }
if [ "$declared" != "$exported" ]; then
  echo "exports of $dll differ from $header:" >&2
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  exit 1
fi
echo "$(echo "$exported" | wc -l) exports, as declared"
