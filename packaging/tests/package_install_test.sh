#!/usr/bin/env bash
# Usage: package_install_test.sh <build dir>
#
# Installs both packages with dpkg in a throw-away root (throwaway-root.sh) and checks what the
# maintainer scripts do: the installed launcher gets cap_net_admin, also after reinstalling, and
# passes it to the program; the server starts with its shipped options; removing the client takes
# the capability (also from a hard link), ends a running copy and the routes a crashed copy left,
# and leaves no file.
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=package_lib.sh
. "$here/package_lib.sh"

program=/usr/lib/nerova/nerova
launcher=/usr/lib/nerova/nerova-launcher

inside() {
    local debs=$1 log=$1/dpkg.log
    client_deb=$(echo "$debs"/nerova_*.deb)
    server_deb=$(echo "$debs"/nerova-server_*.deb)
    dpkg_run() {
        dpkg "$@" >>"$log" 2>&1 || { cat "$log" >&2; fail "dpkg $*"; }
    }

    dpkg_run -i "$server_deb" "$client_deb"
    [[ $(getcap "$launcher") == *"cap_net_admin=ep"* ]] ||
        fail "installed launcher lacks cap_net_admin: '$(getcap "$launcher")'"
    [[ -z $(getcap "$program") ]] || fail "the program itself holds a capability: $(getcap "$program")"
    exec_word=$(sed -n 's/^Exec=//p' /usr/share/applications/com.example.nerova.desktop | awk '{print $1}')
    [[ $(readlink -f "$(command -v "$exec_word")") == "$launcher" ]] ||
        fail "the menu entry's command '$exec_word' does not start $launcher"

    # The service's command line with the shipped options comes up once there are users.
    mkdir -p /etc/nerova-server
    echo "alice:secret" >/etc/nerova-server/users
    chmod 600 /etc/nerova-server/users
    command=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/nerova-server.service)
    (set -a && . /etc/default/nerova-server && eval "exec $command") >"$debs/server.out" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        grep -q '^ready ' "$debs/server.out" && break
        kill -0 $server 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^ready ' "$debs/server.out" ||
        fail "the service's command did not come up: $(cat "$debs/server.out")"
    kill -TERM $server 2>/dev/null
    wait $server

    # A new file on reinstalling: it needs the capability again.
    dpkg_run -i "$client_deb"
    [[ $(getcap "$launcher") == *"cap_net_admin=ep"* ]] ||
        fail "reinstalled launcher lacks cap_net_admin: '$(getcap "$launcher")'"

    # What removal must clear: a hard link to the privileged file, a running copy, and routes a
    # crashed copy left (the program marks its routes with protocol 157); a route of someone
    # else must stay.
    ln "$launcher" /usr/lib/nerova-hard-link
    home=$(mktemp -d)
    HOME=$home XDG_RUNTIME_DIR=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        XDG_CACHE_HOME=$home/cache QT_QPA_PLATFORM=offscreen "$launcher" >"$debs/program.out" 2>&1 &
    running=$!
    ip route add 192.0.2.0/24 dev lo proto 157
    ip route add 198.51.100.0/24 dev lo proto static
    for _ in $(seq 50); do
        [[ $(readlink "/proc/$running/exe") == "$program" ]] && break
        sleep 0.1
    done
    [[ $(readlink "/proc/$running/exe") == "$program" ]] ||
        fail "the installed program did not start: $(cat "$debs/program.out")"

    dpkg_run -r nerova
    state=$(awk '{print $3}' "/proc/$running/stat" 2>/dev/null)
    [[ -z $state || $state == Z ]] || fail "the program still runs after removal"
    kill -KILL $running 2>/dev/null
    wait $running 2>/dev/null
    [[ -z $(getcap /usr/lib/nerova-hard-link) ]] ||
        fail "a hard link keeps the capability: $(getcap /usr/lib/nerova-hard-link)"
    [[ -z $(ip route show proto 157) ]] || fail "routes of a crashed copy stay: $(ip route show proto 157)"
    [[ -n $(ip route show 198.51.100.0/24) ]] || fail "removal took another program's route"
    rm -f /usr/lib/nerova-hard-link
    rm -rf "$home"

    dpkg_run -P nerova nerova-server
    while read -r path; do
        [[ -e /$path || -L /$path ]] && fail "left behind: /$path"
    done < <( (dpkg-deb -c "$client_deb"; dpkg-deb -c "$server_deb") |
        awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }')
    [[ ! -d /usr/lib/nerova ]] || fail "left behind: /usr/lib/nerova"
    finish
}

if [[ ${1:-} == --inside ]]; then
    inside "$2"
fi

command -v dpkg-deb >/dev/null 2>&1 || {
    echo "SKIPPED: installing Debian packages needs dpkg" >&2
    exit 77
}
[[ $# -eq 1 ]] || { echo "usage: $0 <build dir>" >&2; exit 2; }
[[ $EUID -eq 0 ]] || { echo "SKIPPED: installing packages needs root" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_packages "$1" "$work/debs" || exit 1
"$here/throwaway-root.sh" bash "$0" --inside "$work/debs"
