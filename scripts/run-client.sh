#!/usr/bin/env bash
# Starts the desktop client from a build folder.
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/host/nerova" ]; then
  echo "The client is not there yet: the engine library and its tools are built under $build/."
  exit 0
fi
exec "$build/host/nerova"
