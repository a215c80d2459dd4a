#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Run as root on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libusb-dev
  libdrm-common pci.ids
  googletest libgtest-dev libgmock-dev
  umockdev libumockdev-dev
  iputils-ping iproute2 util-linux procps
  clang libclang-rt-14-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth dbus
  valgrind
  udev
  dpkg-dev file lintian systemd man-db
  libsodium-dev
  openssl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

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
