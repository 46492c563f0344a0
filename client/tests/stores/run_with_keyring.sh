#!/bin/sh
# Runs a test inside a private D-Bus session with a freshly unlocked gnome-keyring, so the
# real Secret Service is exercised without touching the user's own keyring.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool missing: cannot reach a Secret Service"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# The keyring daemon detaches from the session and would outlive it, holding the caller's
# descriptors (a test runner's pipes or locks) open: end it with the test. It is found by the
# private runtime folder it was started with, so no other keyring is touched.
status=0
dbus-run-session -- sh -c \
    'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
    sh "$@" || status=$?
for proc in /proc/[0-9]*; do
    case "$(cat "$proc/comm" 2>/dev/null)" in gnome-keyring-d*) ;; *) continue ;; esac
    if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
        kill "${proc#/proc/}" 2>/dev/null || true
    fi
done
exit "$status"
