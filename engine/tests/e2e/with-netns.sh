#!/usr/bin/env bash
# Usage: with-netns.sh <command> [args...]
#
# Runs the command inside a fresh client network namespace joined by a veth pair to a fresh
# server namespace, then removes both (and every process left in them) whatever happens.
# The command sees (besides an XDG_RUNTIME_DIR of its own):
#   PELIX_E2E_SERVER_NS, PELIX_E2E_CLIENT_NS   the two namespaces
#   PELIX_E2E_SERVER_IP=10.99.0.1              the server side of the veth pair (/24)
#   PELIX_E2E_CLIENT_IP=10.99.0.2              the client side, where the command runs
# and, where the system has IPv6 (the pair then also carries 2001:db8:99::1 and ::2 /64, and the
# client's IPv6 default route goes through the server side):
#   PELIX_E2E_SERVER_IP6=2001:db8:100::1       a global address of the server namespace that the
#                                              client reaches through its default route
#   PELIX_E2E_SERVER_LINK_LOCAL=fe80::1%<link> the server side's link-local address
# Exits with the command's status, or 77 (skipped) without root or iproute2.
set -u

skip() {
    echo "SKIPPED: end-to-end test needs $1; $2" >&2
    exit 77
}

if [[ $# -eq 0 ]]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi
[[ $EUID -eq 0 ]] || skip "root" "run it as root (network namespaces, TUN devices)"
command -v ip >/dev/null 2>&1 || skip "the 'ip' command" "install iproute2"

id=$$
server_ns="nvs-$id"
client_ns="nvc-$id"

remove_namespace() {
    local ns=$1 pids
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
    ip netns delete "$ns" 2>/dev/null
}

# Namespaces of runs that were killed before they could clean up: their script is gone.
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^nv[cs]-[0-9]+$'); do
    kill -0 "${ns#nv?-}" 2>/dev/null || remove_namespace "$ns"
done

runtime_dir=$(mktemp -d /tmp/nerova-e2e-run.XXXXXX) || exit 1

teardown() {
    remove_namespace "$client_ns"
    remove_namespace "$server_ns"
    rm -rf "$runtime_dir"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$server_ns" 2>/dev/null || skip "permission to create network namespaces" \
    "'ip netns add' failed"
ip netns add "$client_ns" || exit 1

set -e
ip link add "vs-$id" netns "$server_ns" type veth peer name "vc-$id" netns "$client_ns"
ip -n "$server_ns" addr add 10.99.0.1/24 dev "vs-$id"
ip -n "$client_ns" addr add 10.99.0.2/24 dev "vc-$id"
for ns in "$server_ns" "$client_ns"; do ip -n "$ns" link set lo up; done
ip -n "$server_ns" link set "vs-$id" up
ip -n "$client_ns" link set "vc-$id" up
set +e

# Fixed addresses without duplicate detection, so they answer at once.
if ip -n "$server_ns" addr add 2001:db8:99::1/64 dev "vs-$id" nodad &&
    ip -n "$server_ns" addr add fe80::1/64 dev "vs-$id" nodad &&
    ip -n "$server_ns" addr add 2001:db8:100::1/128 dev lo &&
    ip -n "$client_ns" addr add 2001:db8:99::2/64 dev "vc-$id" nodad &&
    ip -n "$client_ns" addr add fe80::2/64 dev "vc-$id" nodad &&
    ip -n "$client_ns" -6 route add default via 2001:db8:99::1 dev "vc-$id"; then
    export PELIX_E2E_SERVER_IP6=2001:db8:100::1 PELIX_E2E_SERVER_LINK_LOCAL="fe80::1%vc-$id"
else
    echo "with-netns.sh: no IPv6 in the namespaces; the tests that need it skip" >&2
fi

export PELIX_E2E_SERVER_NS="$server_ns" PELIX_E2E_CLIENT_NS="$client_ns"
export PELIX_E2E_SERVER_IP=10.99.0.1 PELIX_E2E_CLIENT_IP=10.99.0.2
# The engine records what it changes on the machine in the runtime directory: one of our own, so
# parallel runs never take each other's records for leftovers.
export XDG_RUNTIME_DIR="$runtime_dir"
ip netns exec "$client_ns" "$@"
status=$?
exit "$status"
