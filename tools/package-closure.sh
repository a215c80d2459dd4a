#!/usr/bin/env bash
# What the two Debian packages bring into a minimal Debian 12, and the
# service's program running there (as root; build the tests first):
#   tools/package-closure.sh [--before SINGLE_DEB] [VARTEKD_DEB VARTEK_DEB]
# Without packages named it builds them (scripts/package.sh). In a minimal
# Debian 12 (tools/minimal-debian.sh: debootstrap --variant=minbase, cached
# in /var/cache/vartek-debootstrap) apt installs vartekd, so that its
# dependencies come from the archive, and the tool prints how many packages
# that added and their installed size (the sum of dpkg's Installed-Size, in
# MB of a million bytes); then the same for vartek installed beside it, each
# with apt's recommends and without. --before measures the single vartek package of before the same
# way, for comparison. Any Qt Gui, Widgets, X, xcb, GL or Wayland package that
# vartekd brings, or such a library that vartekd links there, is a FAIL.
#
# Then, in the root that has vartekd alone (and umockdev, installed after
# the measuring, with the tests' vartek_emulated_rig copied in), the
# service's command line from its unit runs for 10 seconds against an
# emulated watchdog, in a network namespace with nothing but loopback, and
# the requests the watchdog took are printed: the heartbeat on the wire.
#
# apt fetches from the Debian source this machine's apt uses: the tool needs
# that source, about 150 MB of packages the first time (kept for the next
# run), and a minute or two. It is run by hand, not by CI. Its lines PASS:
# and FAIL: are the verdicts; it exits 1 when any is FAIL.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "package-closure.sh: run it as root" >&2
  exit 1
fi
# Every mount goes with this namespace, however the tool ends.
if [ -z "${VARTEK_CLOSURE_NAMESPACE:-}" ]; then
  exec env VARTEK_CLOSURE_NAMESPACE=1 unshare --mount --propagation private -- bash "$0" "$@"
fi
# shellcheck source=tools/minimal-debian.sh
source "$here/tools/minimal-debian.sh"

before_deb=""
if [ "${1:-}" = --before ]; then
  before_deb="$(realpath "$2")"
  shift 2
fi
if [ "$#" -eq 2 ]; then
  headless_deb="$(realpath "$1")"
  desktop_deb="$(realpath "$2")"
elif [ "$#" -eq 0 ]; then
  built="$(bash "$here/scripts/package.sh")"
  headless_deb="$(echo "$built" | tail -n 2 | head -n 1)"
  desktop_deb="$(echo "$built" | tail -n 1)"
else
  sed -n '4p' "$0" | sed 's/^# *//' >&2
  exit 2
fi
rig="${VARTEK_BUILD_DIR:-$here/build}/tests/device/vartek_emulated_rig"
if [ ! -x "$rig" ]; then
  echo "package-closure.sh: no $rig: build the tests first (scripts/build.sh)" >&2
  exit 1
fi

# Packages and libraries of a desktop's graphics stack.
graphics='^(libqt6(gui|widgets|opengl|xcbqpa)[0-9]|qt6-qpa-plugins|qt6-gtk-platformtheme|libx11-|libxcb|libxkb|libx(ext|render|i|au|dmcp|fixes|shmfence|xf86vm|randr|cursor|inerama|composite|damage|tst)[0-9]|libsm6|libice6|libgl[0-9x1]|libglapi|libegl|libgles|libopengl|libgbm|mesa-|libllvm|libwayland-)'
graphics_libraries='^(libQt6(Gui|Widgets|OpenGL|XcbQpa)\.|libX|libxcb|libxkb|libGL|libEGL|libOpenGL|libgbm|libwayland-)'

verdicts=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  verdicts=1
}

work="$(mktemp -d /tmp/vartek-closure.XXXXXX)"
stages=()
clean_up() {
  local stage
  for stage in "${stages[@]}"; do
    umount -R "$stage/root" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap clean_up EXIT

# A new stage $1 on the base root, with fresh package lists; prints its root.
new_stage() {
  local stage="$work/$1"
  stages+=("$stage")
  debian_stage "$1" "$stage"
  debian_apt "$stage/root" update >"$stage/update.log" 2>&1 ||
    { cat "$stage/update.log" >&2; return 1; }
}

# Installs the packages $3... into stage $1's root with apt's options $2 and
# prints "COUNT SIZE-MB"; what was added goes to $work/$1.added, one
# "PACKAGE KiB" a line.
measured_install() {
  local stage="$work/$1" options="$2"
  shift 2
  local root="$stage/root" deb files=()
  for deb in "$@"; do
    cp "$deb" "$root/tmp/"
    files+=("/tmp/$(basename "$deb")")
  done
  debian_installed "$root" >"$stage/before"
  # shellcheck disable=SC2086 # the options are words
  debian_apt "$root" install $options "${files[@]}" >"$stage/install.log" 2>&1 ||
    { tail -n 30 "$stage/install.log" >&2; return 1; }
  debian_installed "$root" >"$stage/after"
  join -v 2 "$stage/before" "$stage/after" >"$stage.added"
  awk '{ n++; kib += $2 } END { printf "%d %.0f\n", n, kib * 1024 / 1e6 }' "$stage.added"
}

figure() { # label, "COUNT MB"
  read -r count mb <<<"$2"
  printf '%-44s %4d packages %6d MB\n' "$1" "$count" "$mb"
}

debian_make_base
echo "== a minimal Debian 12: $(debian_installed "$debian_base" | wc -l) packages in $debian_base"

echo "== vartekd, with apt's recommends"
new_stage headless
headless="$(measured_install headless "" "$headless_deb")"
figure "vartekd" "$headless"
echo "added: $(cut -d' ' -f1 "$work/headless.added" | tr '\n' ' ')"
found="$(cut -d' ' -f1 "$work/headless.added" | grep -E "$graphics" | tr '\n' ' ' || true)"
if [ -z "$found" ]; then
  pass "vartekd brings no Qt Gui, Widgets, X, xcb, GL or Wayland package"
else
  fail "vartekd brings graphics packages: $found"
fi
root="$work/headless/root"
linked="$(chroot "$root" ldd /usr/bin/vartekd | awk '{ print $1 }')"
found="$(echo "$linked" | grep -E "$graphics_libraries" | tr '\n' ' ' || true)"
if [ -z "$found" ]; then
  pass "vartekd links no graphics library there: $(echo "$linked" | tr '\n' ' ')"
else
  fail "vartekd links graphics libraries there: $found"
fi

echo "== vartek beside vartekd, with apt's recommends"
new_stage desktop
measured_install desktop "" "$headless_deb" >/dev/null
desktop="$(measured_install desktop "" "$desktop_deb")"
figure "vartek (added to vartekd)" "$desktop"
if version="$(chroot "$work/desktop/root" /usr/bin/vartek --version)"; then
  pass "the window program starts beside vartekd: $version"
else
  fail "the window program does not start beside vartekd"
fi

echo "== both again, without recommends"
new_stage bare
headless_bare="$(measured_install bare --no-install-recommends "$headless_deb")"
cp "$work/bare.added" "$work/bare-headless.added"
desktop_bare="$(measured_install bare --no-install-recommends "$desktop_deb")"
figure "vartekd, no recommends" "$headless_bare"
figure "vartek (added to vartekd), no recommends" "$desktop_bare"
echo "added by vartekd: $(cut -d' ' -f1 "$work/bare-headless.added" | tr '\n' ' ')"

if [ -n "$before_deb" ]; then
  echo "== the single package of before, for comparison"
  new_stage before
  before="$(measured_install before "" "$before_deb")"
  new_stage before-bare
  before_bare="$(measured_install before-bare --no-install-recommends "$before_deb")"
fi

echo "== the service's command line in the root with vartekd alone, against an emulated watchdog"
debian_apt "$root" install --no-install-recommends umockdev >"$work/umockdev.log" 2>&1 ||
  { tail -n 30 "$work/umockdev.log" >&2; exit 1; }
cp "$rig" "$root/usr/local/bin/"
command_line="$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/vartek.service")"
echo "ExecStart=$command_line"
mkdir -p "$root/var/lib/vartek" "$root/run/vartek" "$root/root/.config/vartek"
# No check that would reach past the machine: none could in the namespace.
printf '[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=0\nIsPingClaymore=0\n' >"$root/var/lib/vartek/config.ini"
rc=0
# shellcheck disable=SC2086 # the unit's command line is words
unshare --net chroot "$root" env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  XDG_RUNTIME_DIR=/run/vartek timeout -s TERM 10 \
  vartek_emulated_rig --watchdogs 1 --requests /tmp/requests.txt -- $command_line \
  >"$work/service.out" 2>"$work/service.err" || rc=$?
cat "$work/service.out"
sed 's/^/stderr: /' "$work/service.err"
echo "requests the watchdog took (ms, command, parameter; command 0 is the heartbeat):"
touch "$root/tmp/requests.txt"
cat "$root/tmp/requests.txt"
beats="$(awk '$2 == 0' "$root/tmp/requests.txt" | wc -l)"
if [ "$rc" -eq 124 ] && [ "$beats" -ge 5 ]; then
  pass "the service fed the emulated watchdog $beats heartbeats in 10 s, with vartekd alone installed"
else
  fail "the service ended with status $rc after $beats heartbeats in 10 s"
fi
if ls "$root"/var/lib/vartek/??.??.????.ini >/dev/null 2>&1; then
  pass "the day journal is in /var/lib/vartek"
else
  fail "no day journal in /var/lib/vartek"
fi

echo "== figures"
figure "vartekd" "$headless"
figure "vartek (added to vartekd)" "$desktop"
figure "vartekd, no recommends" "$headless_bare"
figure "vartek (added to vartekd), no recommends" "$desktop_bare"
if [ -n "$before_deb" ]; then
  figure "single package of before" "$before"
  figure "single package of before, no recommends" "$before_bare"
fi
exit "$verdicts"
