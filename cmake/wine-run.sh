#!/usr/bin/env bash
# Runs a Windows program under Wine with a prefix of its own inside the build directory, quietly
# and without any window: `wine-run.sh program.exe args...`. The prefix is made once (wineboot),
# under a lock, so tests started in parallel share it. WINE_RUN_PREFIX overrides its place.
set -euo pipefail

program=$1
shift
if [ -z "${WINE_RUN_PREFIX:-}" ]; then
  # The build directory: the nearest directory above the program that holds CMakeCache.txt.
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$program")" && pwd)
  WINE_RUN_PREFIX=$dir/wine-prefix
fi
export WINEPREFIX=$WINE_RUN_PREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=
# Wine refuses a prefix owned by another user; CI runs as root, so the prefix is always ours.
mkdir -p "$WINEPREFIX"
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
{
  flock 9
  if [ ! -f "$WINEPREFIX/.booted" ]; then
    timeout 180 "$wine" wineboot --init >/dev/null 2>&1
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.booted"
  fi
} 9>"$WINEPREFIX.lock"
exec "$wine" "$program" "$@"
