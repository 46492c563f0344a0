#!/usr/bin/env bash
# Usage: installed_connect_test.sh <build dir>
#
# The installed program connects as an ordinary user: both packages installed with dpkg in a
# throw-away root (throwaway-root.sh), the packaged pelix-server in the server namespace of
# with-netns.sh, and in the client namespace the menu entry's command started as "nobody" on a
# virtual display, its password typed, its tunnel carrying a ping to the server's side; started
# again, it connects by itself with the password it kept in the keyring.
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=package_lib.sh
. "$here/package_lib.sh"

user_id=65534  # nobody
host_behind_server=10.8.0.1

as_user() {
    setpriv --reuid=$user_id --regid=$user_id --clear-groups env -i PATH=/usr/bin:/bin \
        HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
        XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" DISPLAY="$display" "$@"
}

# Waits up to ten seconds for the command to succeed.
wait_for() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A profile of that server with the user's name, the policy already agreed and connecting at
# start chosen, as the program stores them; the password is left for the window.
seed_home() {
    home=$(mktemp -d)
    mkdir -p "$home/data/Nerova/Nerova" "$home/config/Nerova" "$home/run" "$home/cache"
    printf '[{"id":"pk1","name":"Packaged","serverAddr":"%s","interfaceName":"nvp","username":"alice","encrypted":true,"mtu":1400,"keepAlive":false,"createdAt":1,"updatedAt":1}]' \
        "$1" >"$home/data/Nerova/Nerova/configs.json"
    printf '[General]\nagreedPolicyVersion=1\nautoConnect=true\n' >"$home/config/Nerova/Nerova.conf"
    chown -R $user_id:$user_id "$home"
    chmod 700 "$home" "$home/run"
}

# Runs the menu entry's command as the user in a session bus of its own with an unlocked keyring
# (kept in the user's data folder across runs); sets program and window.
start_program() {
    as_user dbus-run-session -- sh -c "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; echo \$\$ >\$HOME/program.pid; exec $command" \
        >"$out/program.$1.log" 2>&1 &
    session=$!
    window=
    find_window() { window=$(as_user xdotool search --name '^Nerova' | head -n1); [[ -n $window ]]; }
    wait_for find_window || { fail "no window: $(cat "$out/program.$1.log")"; finish; }
    program=$(cat "$home/program.pid")
}

stop_program() {
    kill -TERM "$program" && wait "$session"
}

inside() {
    local debs=$1 out=$1/run
    mkdir -p "$out"
    dpkg -i "$debs"/nerova-server_*.deb "$debs"/nerova_*.deb >"$out/dpkg.log" 2>&1 ||
        { cat "$out/dpkg.log" >&2; fail "dpkg -i"; finish; }
    # A desktop system's /dev/net/tun is open to everyone (the capability guards the rest); a
    # container may keep it root's. Here only, a node of the same device open to everyone.
    if ! setpriv --reuid=$user_id --regid=$user_id --clear-groups test -w /dev/net/tun; then
        mknod -m 666 "$out/tun" c 10 200 && mount --bind "$out/tun" /dev/net/tun
    fi

    ip netns exec "$PELIX_E2E_SERVER_NS" pelix-server --listen "$PELIX_E2E_SERVER_IP:8700" \
        --user alice:secret --tun nvpsrv >"$out/server.out" 2>"$out/server.log" &
    wait_for grep -q '^ready ' "$out/server.out" || { fail "pelix-server: $(cat "$out/server.log")"; finish; }

    seed_home "$PELIX_E2E_SERVER_IP:8700"
    display=
    exec 4>"$out/display"
    as_user Xvfb -displayfd 4 -nolisten tcp -screen 0 1280x900x24 >"$out/xvfb.log" 2>&1 &
    wait_for test -s "$out/display" || { fail "Xvfb did not start: $(cat "$out/xvfb.log")"; finish; }
    display=:$(cat "$out/display")

    command=$(sed -n 's/^Exec=//p' /usr/share/applications/com.example.nerova.desktop)
    start_program first
    echo "program: pid $program, uid $(awk '/^Uid/ {print $2}' "/proc/$program/status"), $(readlink "/proc/$program/exe")"
    grep -E '^Cap(Eff|Amb)' "/proc/$program/status"
    [[ $(awk '/^CapEff/ {print $2}' "/proc/$program/status") == 0000000000001000 ]] ||
        fail "the program's effective capabilities are not cap_net_admin alone"
    [[ $(awk '/^CapAmb/ {print $2}' "/proc/$program/status") == 0000000000000000 ]] ||
        fail "the program would hand its capability to the programs it starts"

    # The login screen by the keyboard: the server picker, "add", the user name, then the
    # password, whose Return connects. Keys sent while the splash still shows reach no field,
    # so the whole sequence is sent again until the server sees the login.
    for _ in 1 2 3 4 5; do
        as_user xdotool windowfocus --sync "$window" key Tab Tab Tab Tab ctrl+a
        as_user xdotool type --delay 30 secret
        as_user xdotool key Return
        wait_for grep -q 'login alice' "$out/server.log" && break
    done
    grep -q 'login alice' "$out/server.log" ||
        fail "the program did not log in: $(tail -n 20 "$out/program.first.log")"
    adapter_up() { ip -br link | grep -q '^nvp'; }
    wait_for adapter_up || fail "no adapter after the login"
    echo "adapter and routes: $(ip -br addr | grep '^nvp')"; ip route | grep 'proto 157'
    ping -n -c 3 -i 0.2 -W 2 "$host_behind_server" >"$out/ping.log" 2>&1 ||
        fail "no reply through the tunnel: $(cat "$out/ping.log")"
    grep 'packets transmitted' "$out/ping.log"

    stop_program

    # Started again, it connects by itself with the password the first run kept in the keyring.
    start_program second
    logins() { [[ $(grep -c 'login alice from' "$out/server.log") -ge 2 ]]; }
    wait_for logins || fail "the second start did not connect with the kept password: $(tail -n 20 "$out/program.second.log")"
    stop_program
    cat "$out/server.log"
    rm -rf "$home"
    finish
}

if [[ ${1:-} == --inside ]]; then
    inside "$2"
fi

[[ $# -eq 1 ]] || { echo "usage: $0 <build dir>" >&2; exit 2; }
for tool in dpkg-deb Xvfb xdotool dbus-run-session gnome-keyring-daemon setpriv ping; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIPPED: needs $tool" >&2; exit 77; }
done
[[ $EUID -eq 0 ]] || { echo "SKIPPED: installing packages needs root" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_packages "$1" "$work/debs" || exit 1
"$here/throwaway-root.sh" "$here/../../engine/tests/e2e/with-netns.sh" bash "$0" --inside "$work/debs"
