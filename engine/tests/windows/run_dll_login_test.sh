#!/usr/bin/env bash
# Runs dll_login_test.exe under Wine against the Linux pelix-server on 127.0.0.1:
#   run_dll_login_test.sh PELIX_SERVER WINE_RUN TEST_EXE PELIX_DLL
# Every wait is bounded; the server goes with the script.
set -euo pipefail

server=$1 wine_run=$2 test_exe=$3 dll=$4
[ -x "$server" ] || { echo "no pelix-server at $server (build the Linux tree first)" >&2; exit 1; }

out=$(mktemp)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
"$server" --listen 127.0.0.1:0 --user alice:wonderland --dns 10.8.0.53 >"$out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^ready ' "$out" && break
  kill -0 "$pid" 2>/dev/null || { cat "$out" >&2; exit 1; }
  sleep 0.1
done
address=$(sed -n 's/^ready //p' "$out" | head -n1)
[ -n "$address" ] || { echo "pelix-server did not get ready:" >&2; cat "$out" >&2; exit 1; }

# Windows wants its own path form for the DLL; Wine maps / to drive Z:.
timeout 120 "$wine_run" "$test_exe" "Z:${dll//\//\\}" "$address" alice wonderland
