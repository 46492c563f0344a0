#!/usr/bin/env bash
# Runs dll_login_test.exe under Wine against the Linux pelix-server on 127.0.0.1, through
# udp_tap.py, which shows that heartbeats went out and were answered:
#   run_dll_login_test.sh PELIX_SERVER WINE_RUN TEST_EXE PELIX_DLL
# Every wait is bounded; the server and the tap go with the script.
set -euo pipefail

server=$1 wine_run=$2 test_exe=$3 dll=$4
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$server" ] || { echo "no pelix-server at $server (build the Linux tree first)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# Starts a program that prints "ready HOST:PORT" and sets `ready` to that address. Not called in
# a command substitution: that subshell would keep the pid, and the trap would miss the program.
start_ready() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^ready ' "$log"; then
      ready=$(sed -n 's/^ready //p' "$log" | head -n1)
      return
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not get ready:" >&2
  cat "$log" >&2
  exit 1
}

start_ready "$work/server" "$server" --listen 127.0.0.1:0 --user alice:wonderland --dns 10.8.0.53
server_address=$ready
start_ready "$work/tap" python3 "$here/udp_tap.py" "$server_address" 150
tap_address=$ready

# Windows wants its own path form for the DLL; Wine maps / to drive Z:.
timeout 120 "$wine_run" "$test_exe" "Z:${dll//\//\\}" "$tap_address" alice wonderland

# Heartbeats: echo requests (21) out and echo replies (22) back, while logged in.
grep -q '^c2s 21$' "$work/tap" || { echo "no heartbeat reached the server" >&2; exit 1; }
grep -q '^s2c 22$' "$work/tap" || { echo "no heartbeat answer came back" >&2; exit 1; }
echo "heartbeats: $(grep -c '^c2s 21$' "$work/tap") sent, $(grep -c '^s2c 22$' "$work/tap") answered"
