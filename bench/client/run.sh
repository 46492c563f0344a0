#!/usr/bin/env bash
# `make bench-client`: the program's own costs next to a minimal Qt Quick window, on a virtual
# display, in the test network namespaces (the tunnel comes up there only). Needs root.
#   run.sh <build-dir> [--runs N] [--idle SECONDS] [--settle SECONDS] [--backend software|default]
# The figures go to stdout; logs and results.json to BENCH_OUT (default: a fresh /tmp folder).
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build-dir> [options]}" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in Xvfb xdotool dbus-run-session gnome-keyring-daemon ping ip; do
    command -v "$tool" >/dev/null || { echo "bench-client: $tool missing (scripts/setup-deps.sh)" >&2; exit 1; }
done
out=${BENCH_OUT:-$(mktemp -d /tmp/nerova-bench-client.XXXXXX)}
mkdir -p "$out"
echo "bench-client: logs in $out"
bash "$root/engine/tests/e2e/with-netns.sh" dbus-run-session -- /usr/bin/python3 \
    "$root/bench/client/bench_client.py" --nerova "$build/host/nerova" \
    --minimal "$build/bench/bench_minimal_window" --build "$build" --out "$out" "$@"
