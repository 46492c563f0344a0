#!/usr/bin/env bash
# anchors.sh custom UP script: pelix-server with its own TUN device in the server namespace, the
# engine (loaded by pelix_bench_client through its C interface) in the client namespace.
# Besides anchors.sh's variables it reads PELIX_BENCH_BUILD (the build folder) and, when set,
# PELIX_ALLOC_LIB (the counting allocator, preloaded into both ends; samples go to CASE_DIR).
set -euo pipefail
build=${PELIX_BENCH_BUILD:?set PELIX_BENCH_BUILD to the build folder}
d=$CASE_DIR
port=8700

preload() {  # $1 = side
    [ -n "${PELIX_ALLOC_LIB:-}" ] && echo "LD_PRELOAD=$PELIX_ALLOC_LIB PELIX_ALLOC_LOG=$d/alloc-$1.log"
    return 0
}

wait_line() {  # $1 = file, $2 = text, $3 = pid: until the line shows, the process ends or 15 s pass
    for _ in $(seq 150); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        kill -0 "$3" 2>/dev/null || break
        sleep 0.1
    done
    echo "pelix-up: no '$2' in $1" >&2
    cat "$1" "${1%.out}.log" >&2 2>/dev/null || true
    return 1
}

ip netns exec "$NS_SRV" env $(preload server) "$build/tools/pelix-server/pelix-server" \
    --listen "$VETH_SRV_IP:$port" --user bench:bench --tun pxs0 --mtu "$TUN_MTU" \
    --address "$INNER_SRV_IP/$INNER_PREFIX" >"$d/server.out" 2>"$d/server.log" &
echo $! >"$d/server.pid"
wait_line "$d/server.out" '^ready' "$!"

ip netns exec "$NS_CLI" env $(preload client) "$build/bench/pelix_bench_client" \
    "$build/engine/libpelix.so" "$VETH_SRV_IP:$port" bench bench "$TUN_MTU" pxc0 \
    >"$d/client.out" 2>"$d/client.log" &
echo $! >"$d/client.pid"
wait_line "$d/client.out" '^running' "$!"
grep -q "\"vip\":\"$INNER_CLI_IP\"" "$d/client.out" || {
    echo "pelix-up: the client did not get $INNER_CLI_IP: $(cat "$d/client.out")" >&2
    exit 1
}
