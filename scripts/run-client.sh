#!/usr/bin/env bash
# Starts the desktop client from a build folder.
set -euo pipefail
build=${1:-build}
shift || true
program="$build/host/nerova"
# Holds the capability and passes it to the program alone (packaging/launcher_linux.cpp).
launcher="$build/host/nerova-launcher"
if [ ! -x "$program" ] || [ ! -x "$launcher" ]; then
  echo "The client is not there yet: the engine library and its tools are built under $build/."
  exit 0
fi
# Creating the virtual network adapter needs CAP_NET_ADMIN. As root, give the launcher that
# file capability, so later runs by an ordinary user can connect too (a rebuild drops it).
if [ "$(id -u)" -eq 0 ]; then
  if command -v setcap >/dev/null && setcap cap_net_admin+ep "$launcher"; then
    :
  else
    echo "run-client: could not grant CAP_NET_ADMIN to $launcher; connecting may fail" >&2
  fi
fi
exec "$launcher" "$@"
