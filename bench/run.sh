#!/usr/bin/env bash
# Usage: bench/run.sh BUILD_DIR [anchors.sh options...]
#
# Runs the shared anchors.sh harness with raw veth, wireguard-go, OpenVPN without cipher (skipped
# when not installed) and our tunnel in one run, then prints our figures as ratios of the others
# and the allocations per datagram of both ends.
# ANCHORS (default: ../shared/bench/anchors.sh from the repository root) points at the harness;
# extra arguments go to it (default: --quiet-wait 60). Needs root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [anchors options]}" && pwd)
shift
anchors=${ANCHORS:-$root/../shared/bench/anchors.sh}
[ -f "$anchors" ] || { echo "bench: no harness at $anchors (set ANCHORS)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "bench: needs root (network namespaces, TUN devices)" >&2; exit 1; }
command -v wireguard-go >/dev/null && command -v iperf3 >/dev/null || bash "$anchors" deps

out=${BENCH_OUT:-/tmp/pelix-bench-$(date +%Y%m%d-%H%M%S)}
[ $# -gt 0 ] || set -- --quiet-wait 60
export PELIX_BENCH_BUILD=$build PELIX_ALLOC_LIB=$build/bench/libpelix_alloc_counter.so
cd "$root"
bash "$anchors" --out "$out" "$@" baseline wggo ovpn-none \
    custom:pelix:bench/pelix-up.sh:bench/pelix-down.sh
echo
python3 "$root/bench/report.py" "$out"
