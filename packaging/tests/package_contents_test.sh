#!/usr/bin/env bash
# Usage: package_contents_test.sh <build dir>
#
# Makes the two packages from the build's binaries and checks what they hold (paths, kinds,
# modes, nothing else), what they declare (dependencies found by shlibdeps and the ones it
# cannot see, conffiles), the menu entry, metadata and icons, and that lintian finds no error.
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=package_lib.sh
. "$here/package_lib.sh"

command -v dpkg-deb >/dev/null 2>&1 || {
    echo "SKIPPED: making and checking Debian packages needs dpkg-deb" >&2
    exit 77
}
[[ $# -eq 1 ]] || { echo "usage: $0 <build dir>" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_packages "$1" "$work/debs" || exit 1

icon_sizes=(16 22 24 32 48 64 128 256 512)

# package | path | mode as dpkg-deb lists it (a link: "-> target")
expected=(
    "nerova|usr/lib/nerova/nerova|-rwxr-xr-x"
    "nerova|usr/lib/nerova/nerova-launcher|-rwxr-xr-x"
    "nerova|usr/lib/nerova/libpelix.so|-rw-r--r--"
    "nerova|usr/bin/nerova|-> ../lib/nerova/nerova-launcher"
    "nerova|usr/lib/nerova/nerova-cli|-rwxr-xr-x"
    "nerova|usr/bin/nerova-cli|-> ../lib/nerova/nerova-launcher"
    "nerova|usr/share/applications/com.example.nerova.desktop|-rw-r--r--"
    "nerova|usr/share/metainfo/com.example.nerova.metainfo.xml|-rw-r--r--"
    "nerova|usr/share/doc/nerova/copyright|-rw-r--r--"
    "nerova|usr/share/doc/nerova/changelog.gz|-rw-r--r--"
    "nerova-server|usr/bin/pelix-server|-rwxr-xr-x"
    "nerova-server|lib/systemd/system/nerova-server.service|-rw-r--r--"
    "nerova-server|etc/default/nerova-server|-rw-r--r--"
    "nerova-server|usr/share/doc/nerova-server/copyright|-rw-r--r--"
    "nerova-server|usr/share/doc/nerova-server/changelog.gz|-rw-r--r--"
)
for size in "${icon_sizes[@]}"; do
    expected+=("nerova|usr/share/icons/hicolor/${size}x${size}/apps/nerova.png|-rw-r--r--")
done

deb_of() { [[ $1 == nerova ]] && echo "$client_deb" || echo "$server_deb"; }

# "path|mode" of every file and link in a package ("path|-> target" for links).
listing() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ {
        path = $6; sub(/^\.\//, "", path)
        if ($1 ~ /^l/) print path "|-> " $8; else print path "|" $1
    }'
}

for package in nerova nerova-server; do
    deb=$(deb_of "$package")
    listing "$deb" >"$work/$package.list"
    # Everything root's, as dpkg will install it.
    if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep -q .; then
        fail "$package: entries not owned by root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
    fi
    wanted=()
    for row in "${expected[@]}"; do
        IFS='|' read -r p path mode <<<"$row"
        [[ $p == "$package" ]] || continue
        wanted+=("$path|$mode")
        grep -qxF "$path|$mode" "$work/$package.list" ||
            fail "$package: no $path with $mode; it holds: $(grep -F "$path|" "$work/$package.list" || echo nothing)"
    done
    # Nothing beyond that: a stray install rule would ship build leftovers.
    while IFS= read -r entry; do
        printf '%s\n' "${wanted[@]}" | grep -qxF "$entry" || fail "$package: unexpected $entry"
    done <"$work/$package.list"
    dpkg-deb -x "$deb" "$work/root"
done
root=$work/root

# package | control field | text it must hold
declared=(
    "nerova|Depends|libqt6quick6"
    "nerova|Depends|libqt6keychain1"
    "nerova|Depends|libssl3"
    "nerova|Depends|qml6-module-qtquick-controls"
    "nerova|Depends|qml6-module-qtquick-shapes"
    "nerova|Depends|qml6-module-qtquick-dialogs"
    "nerova|Depends|fonts-jetbrains-mono"
    "nerova|Depends|fonts-noto-cjk"
    "nerova|Depends|libsecret-1-0"
    "nerova|Depends|libcap2-bin"
    "nerova|Recommends|gnome-keyring"
    "nerova|Section|net"
    "nerova-server|Depends|libssl3"
    "nerova-server|Depends|libc6"
)
for row in "${declared[@]}"; do
    IFS='|' read -r package field text <<<"$row"
    value=$(dpkg-deb -f "$(deb_of "$package")" "$field")
    [[ ", $value," == *", $text"[\ ,]* ]] || fail "$package: $field lacks $text: '$value'"
done
server_depends=$(dpkg-deb -f "$server_deb" Depends)
[[ $server_depends != *qt6* ]] || fail "nerova-server depends on the client's Qt: $server_depends"
dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles 2>/dev/null |
    grep -qx /etc/default/nerova-server || fail "nerova-server: /etc/default/nerova-server is no conffile"
for script in postinst prerm postrm; do
    dpkg-deb --ctrl-tarfile "$client_deb" | tar -t | grep -qx "./$script" ||
        fail "nerova: no $script maintainer script"
done

# The menu entry starts the packaged program and names a shipped icon.
entry=$root/usr/share/applications/com.example.nerova.desktop
key() { sed -n "s/^$1=//p" "$entry"; }
exec_word=$(key Exec | awk '{print $1}')
[[ $(readlink -f "$root/usr/bin/$exec_word") == "$root/usr/lib/nerova/nerova-launcher" ]] ||
    fail "the menu entry's Exec '$(key Exec)' is not the packaged launcher"
[[ -f $root/usr/share/icons/hicolor/48x48/apps/$(key Icon).png ]] ||
    fail "the menu entry's icon '$(key Icon)' is not shipped"
[[ ";$(key Categories)" == *";Network;"* ]] || fail "the menu entry is not in Network: $(key Categories)"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
fi
metainfo=$root/usr/share/metainfo/com.example.nerova.metainfo.xml
grep -q '<launchable type="desktop-id">com.example.nerova.desktop</launchable>' "$metainfo" ||
    fail "the metadata does not launch the shipped menu entry"
grep -q "<release version=\"$(dpkg-deb -f "$client_deb" Version)\"" "$metainfo" ||
    fail "the metadata's release is not the package's version"
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli rejects the metadata"; }
fi

# Each icon is a PNG of the size its folder names (width and height from the IHDR chunk).
for size in "${icon_sizes[@]}"; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/nerova.png
    [[ -f $icon ]] || continue
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
    height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
    [[ $(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
        fail "$icon is no PNG"
    [[ $width == "$size" && $height == "$size" ]] || fail "icon ${size}x${size} is ${width}x${height}"
done

# The program finds the engine library in its own folder, and neither carries a search path
# into the build folder.
for elf in usr/lib/nerova/nerova usr/lib/nerova/nerova-cli usr/lib/nerova/nerova-launcher \
    usr/lib/nerova/libpelix.so usr/bin/pelix-server; do
    if readelf -d "$root/$elf" | grep -Eq '\((RPATH|RUNPATH)\)'; then
        fail "$elf keeps a library search path: $(readelf -d "$root/$elf" | grep -E 'RPATH|RUNPATH')"
    fi
done

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the test; warnings are shown.
    lintian --fail-on error "$client_deb" "$server_deb" ||
        fail "lintian reports errors"
else
    echo "lintian is not installed (scripts/setup-deps.sh installs it): its checks are left out" >&2
fi

finish
