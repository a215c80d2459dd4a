#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Run as root on Debian 12. Safe to run again.
#   scripts/setup.sh             the Linux build (quick once installed)
#   scripts/setup.sh --package   only what building the Debian package needs
#                                (scripts/package.sh asks for that itself)
#   scripts/setup.sh --windows   also the Windows toolchain: MinGW-w64, Wine,
#                                Qt and GoogleTest for Windows built into
#                                $VARTEK_WIN64_CACHE (default /opt/vartek-win64);
#                                half an hour to an hour the first time, seconds after
set -euo pipefail
windows=0
only_package=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    --package) only_package=1 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "setup.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

# What building the program and its package needs.
build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libusb-dev libsodium-dev
  dpkg-dev file
)
packages=(
  "${build_packages[@]}"
  qt6-qpa-plugins
  libdrm-common pci.ids
  googletest libgtest-dev libgmock-dev
  umockdev libumockdev-dev
  iputils-ping iproute2 util-linux procps
  clang libclang-rt-14-dev clang-format
  fonts-liberation fonts-dejavu-core
  xvfb xauth dbus
  valgrind
  udev
  lintian systemd man-db
  openssl ca-certificates
  prometheus
)
if [ "$only_package" -eq 1 ]; then
  packages=("${build_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root: bash $0${1:+ $1}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
[ "$only_package" -eq 1 ] && exit 0

# Give the logged-in user (and the plugdev group) access to the watchdog.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rule="$here/packaging/udev/60-vartek-watchdog.rules"
if [ -f "$rule" ] && [ -d /etc/udev/rules.d ]; then
  install -m 0644 "$rule" /etc/udev/rules.d/60-vartek-watchdog.rules
  if command -v udevadm >/dev/null 2>&1; then
    udevadm control --reload-rules >/dev/null 2>&1 || true
    udevadm trigger --subsystem-match=usb >/dev/null 2>&1 || true
  fi
fi

if [ "$windows" = 1 ]; then
  bash "$here/scripts/setup-windows.sh"
fi
