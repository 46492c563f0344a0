#!/usr/bin/env bash
# The launcher hands a capability to the program, so the program must not get the caller's
# loader or module paths (they would run the caller's code with the capability), while the
# session's variables and the arguments pass unchanged. A stand-in program beside a copy of the
# launcher prints what it was given.
set -euo pipefail
launcher="$1/host/nerova-launcher"
[[ -x $launcher ]] || { echo "no launcher at $launcher (build the nerova_launcher target)"; exit 77; }
source "$(dirname "$0")/package_lib.sh"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$launcher" "$dir/nerova-launcher"
printf '#!/bin/sh\nprintf "arg=%%s\\n" "$@"\nenv\n' >"$dir/nerova"
chmod +x "$dir/nerova"

dropped=(LD_PRELOAD=/x/evil.so LD_LIBRARY_PATH=/x LD_AUDIT=/x/a.so QT_PLUGIN_PATH=/x
    QT_QPA_PLATFORM_PLUGIN_PATH=/x QML2_IMPORT_PATH=/x QML_IMPORT_PATH=/x GIO_EXTRA_MODULES=/x
    GTK_MODULES=x GCONV_PATH=/x GLIBC_TUNABLES=glibc.malloc.check=3)
kept=(DBUS_SESSION_BUS_ADDRESS=unix:path=/x/bus DISPLAY=:9 HOME=/x/home LANG=zh_CN.UTF-8
    XDG_RUNTIME_DIR=/x/run QT_QPA_PLATFORM=offscreen NEROVA_EXAMPLE=1)
seen=$(env -i "${dropped[@]}" "${kept[@]}" "$dir/nerova-launcher" --minimized "two words" 2>/dev/null)

for entry in "${dropped[@]}"; do
    if grep -q "^${entry%%=*}=" <<<"$seen"; then fail "the program was given ${entry%%=*}"; fi
done
for entry in "${kept[@]}" "arg=--minimized" "arg=two words"; do
    if ! grep -qxF "$entry" <<<"$seen"; then fail "the program was not given $entry"; fi
done

# The command's name picks the program beside the launcher: nerova-cli the command line, any
# other name the window.
printf '#!/bin/sh\necho command-line "$@"\n' >"$dir/nerova-cli"
chmod +x "$dir/nerova-cli"
mkdir "$dir/bin"
for row in "nerova-cli|command-line status" "nerova|arg=status" "nerova-cli-x|arg=status"; do
    IFS='|' read -r name expected <<<"$row"
    ln -s ../nerova-launcher "$dir/bin/$name"
    started=$("$dir/bin/$name" status 2>/dev/null)
    started=${started%%$'\n'*}
    [[ $started == "$expected" ]] || fail "the command $name started '$started', not '$expected'"
done
finish
