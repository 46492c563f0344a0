#!/usr/bin/env bash
# anchors.sh custom DOWN script: both ends exit on SIGTERM (the client logs out, the server removes
# its device); give them a few seconds, so the allocation samples get their last line.
set -u
d=$CASE_DIR
pids=$(cat "$d/client.pid" "$d/server.pid" 2>/dev/null)
[ -n "$pids" ] || exit 0
kill -TERM $pids 2>/dev/null
for _ in $(seq 50); do
    alive=0
    for p in $pids; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && exit 0
    sleep 0.1
done
exit 0
