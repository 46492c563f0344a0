#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Quiet and quick when all are present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  # engine
  libssl-dev nlohmann-json3-dev libgtest-dev googletest
  # engine: systemd-resolved over D-Bus (sd-bus)
  libsystemd-dev
  # engine: the kill switch's firewall table
  libnftables-dev
  # engine for Windows (`make windows`): mingw-w64 with posix threads; its tests run under Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
  # client: Qt 6, QML modules, coroutines, credential store
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n qt6-l10n-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qttest qml6-module-qtcore
  # the save dialog where the platform has none of its own
  qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 libgl-dev
  # fonts
  fonts-jetbrains-mono fonts-noto-cjk
  # Debian packages: making them (dpkg-shlibdeps) and checking them
  dpkg-dev lintian desktop-file-utils appstream
  # `make fuzz`: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # tests: window, Secret Service, namespaces and traffic
  xvfb xauth libxcb1-dev dbus dbus-x11 gnome-keyring libcap2-bin iproute2 iputils-ping iperf3 procps
  # tests: the accessibility bus and a client of it, keys sent to the virtual display
  at-spi2-core python3 python3-gi gir1.2-atspi-2.0 xdotool
  # tests: a stand-in systemd-resolved on a private bus
  python3-dbus
  # tests: a system tray on the virtual display (the tray host draws its frame in a core font)
  wmsystemtray xfonts-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "setup-deps: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
else
  SUDO=
fi

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
