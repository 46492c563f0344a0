#!/usr/bin/env bash
# Usage: readme_help_test.sh <nerova-cli> <README.md>
# The README shows the program's --help as it is: the block after "$ nerova-cli --help".
set -euo pipefail
shown=$(sed -n '/^\$ nerova-cli --help$/,/^```$/p' "$2" | sed '1d;$d')
actual=$("$1" --help)
if [[ -z $shown ]]; then
    echo "the README has no '\$ nerova-cli --help' block" >&2
    exit 1
fi
if [[ $shown != "$actual" ]]; then
    echo "the README's help differs from the program's:" >&2
    diff <(printf '%s\n' "$shown") <(printf '%s\n' "$actual") >&2
    exit 1
fi
