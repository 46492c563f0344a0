#!/usr/bin/env bash
# Usage: throwaway-root.sh <command> [args...]
#
# Runs the command in a private mount and network namespace where /usr, /etc and /var are
# overlays over throw-away folders: the command may install packages with dpkg for real (the
# maintainer scripts included), and every change is gone when it exits. The namespace has only
# its own loopback, so nothing done to routes or adapters there reaches the machine.
# Exits with the command's status, or 77 (skipped) without root or overlay mounts.
set -u

skip() {
    echo "SKIPPED: $1" >&2
    exit 77
}

if [[ $# -eq 0 ]]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi
[[ $EUID -eq 0 ]] || skip "installing packages needs root"
command -v unshare >/dev/null 2>&1 || skip "needs unshare (util-linux)"
command -v ip >/dev/null 2>&1 || skip "needs the 'ip' command (iproute2)"

# Outside the overlaid folders: an upper folder may not lie inside its lower one.
layers=$(mktemp -d /tmp/nerova-root.XXXXXX)
trap 'rm -rf "$layers"' EXIT

unshare --mount --net --propagation private bash -c '
    layers=$1
    shift
    for dir in usr etc var; do
        mkdir -p "$layers/$dir.up" "$layers/$dir.work"
        mount -t overlay overlay \
            -o "lowerdir=/$dir,upperdir=$layers/$dir.up,workdir=$layers/$dir.work" "/$dir" || {
            echo "SKIPPED: cannot mount an overlay over /$dir" >&2
            exit 77
        }
    done
    ip link set lo up
    "$@"
' throwaway-root "$layers" "$@"
