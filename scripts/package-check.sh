#!/usr/bin/env bash
# CI for the two Debian packages (as root): builds them, lists them, runs
# lintian, installs them on this machine with dpkg -i, runs the installed
# programs (--version, and a headless run of the service's program vartekd
# with --dir that feeds a watchdog emulated by the tests' vartek_emulated_rig,
# so build the tests first), verifies the service unit, removes the packages,
# installs them again, enables the service and purges them: no enable link
# and no service key may be left. Last it installs a stand-in of the single
# vartek package of before (its files where that package had them, the
# service enabled, a key), installs the two over it and purges them again.
#
# On a rig where vartek or vartekd is already installed (its service may be
# feeding the rig's watchdog right now), the installed packages are never
# touched: removing one would stop the service and the watchdog would reboot
# the rig. There the new packages are unpacked into a temporary folder and
# their programs and unit are checked from there; installing, upgrading,
# removing and purging are left out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

built="$(bash "$here/scripts/package.sh")"
headless_deb="$(echo "$built" | tail -n 2 | head -n 1)"
desktop_deb="$(echo "$built" | tail -n 1)"
[ "$(dpkg-deb -f "$headless_deb" Package)" = vartekd ]
[ "$(dpkg-deb -f "$desktop_deb" Package)" = vartek ]
for deb in "$headless_deb" "$desktop_deb"; do
  echo "== $deb"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
done

echo "== lintian"
# Together, as one source's packages: the window program's manual page is
# the one in vartekd.
lintian --fail-on error "$headless_deb" "$desktop_deb"

# Any state but "not-installed" (installed, removed with its configuration
# kept, half-installed) is the owner's.
installed_here=""
for package in vartekd vartek; do
  state="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  if [ -n "$state" ] && [ "$state" != not-installed ]; then
    installed_here="$installed_here${installed_here:+, }$package ($state)"
  fi
done

# Another install may hold dpkg's lock for a while: wait for it, not longer.
dpkg_retry() {
  local out
  for _ in $(seq 60); do
    if out="$("$@" 2>&1)"; then echo "$out"; return 0; fi
    echo "$out" | grep -q 'lock' || { echo "$out" >&2; return 1; }
    sleep 10
  done
  echo "$out" >&2
  return 1
}

# The programs and the unit of the packages, installed or unpacked under $1.
check_program() {
  local root="$1"
  local unit="$root/lib/systemd/system/vartek.service"
  test -x "$root/usr/bin/vartekd"
  test -x "$root/usr/bin/vartek"
  "$root/usr/bin/vartekd" --version | grep -qx 'Vartek Korda 4.5'
  "$root/usr/bin/vartek" --version | grep -qx 'Vartek Korda 4.5'
  echo "== what vartekd links"
  readelf -d "$root/usr/bin/vartekd" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' '
  echo

  echo "== systemd-analyze verify"
  grep -qx 'ExecStart=/usr/bin/vartekd --headless --dir /var/lib/vartek' "$unit"
  if [ -z "$root" ]; then
    systemd-analyze verify "$unit"
  else
    # verify looks for the program and the manual page where the unit names
    # them: a copy of the unit names the unpacked ones.
    local copy
    copy="$(mktemp -d)"
    sed "s#^ExecStart=/usr/bin/vartekd #ExecStart=$root/usr/bin/vartekd #" "$unit" >"$copy/vartek.service"
    MANPATH="$root/usr/share/man" systemd-analyze verify "$copy/vartek.service"
    rm -rf "$copy"
  fi
  # Fed as soon as the local system is up: never held back until the network is.
  grep -qx 'After=network.target systemd-udevd.service' "$unit"
  [ "$(grep -c 'network-online' "$unit")" -eq 0 ]

  echo "== headless run of the service's program feeding an emulated watchdog"
  local rig="${VARTEK_BUILD_DIR:-$here/build}/tests/device/vartek_emulated_rig"
  local run rc=0
  run="$(mktemp -d)"
  printf '[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=0\nIsPingClaymore=0\n' >"$run/config.ini"
  # In a network namespace of its own: a watchdog is claimed by an abstract
  # socket named after its USB port, so the emulated one is never taken for
  # the rig's own, and a service feeding that one is never refused it.
  XDG_CONFIG_HOME="$run/xdg" unshare --net timeout -s TERM 6 \
    "$rig" --watchdogs 1 --requests "$run/requests.txt" -- \
    "$root/usr/bin/vartekd" --headless --dir "$run" >"$run/out.txt" 2>"$run/err.txt" || rc=$?
  cat "$run/out.txt"
  echo "requests to the watchdog (ms, command, parameter):"
  cat "$run/requests.txt"
  [ "$rc" -eq 124 ] # ended by the timeout's SIGTERM, not by itself
  grep -q "^..:..:.. 2 Папка настроек и журналов: $run (задана параметром --dir)$" "$run/out.txt"
  [ "$(grep -c ' 3 Успешно передали пакет устройству WatchDog$' "$run/out.txt")" -eq 1 ]
  grep -q ' 3 Успешно передали пакет устройству WatchDog (повторов: ' "$run/out.txt"
  [ "$(awk '$2 == 0' "$run/requests.txt" | wc -l)" -ge 3 ] # heartbeats
  ls "$run"/*.*.????.ini >/dev/null
  rm -rf "$run"
}

if [ -n "$installed_here" ]; then
  echo "== installed on this machine: $installed_here; leaving the packages and their service" \
    "alone; checking the new packages unpacked, not installed (no install, remove or purge)"
  unpacked="$(mktemp -d)"
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$headless_deb" "$unpacked"
  dpkg-deb -x "$desktop_deb" "$unpacked"
  check_program "$unpacked"
  rm -rf "$unpacked"
  trap - EXIT
  echo "package check passed (unpacked)"
  exit 0
fi

link=/etc/systemd/system/multi-user.target.wants/vartek.service
key=/root/.config/vartek/service.key
saved=""
if [ -e "$key" ]; then # a key of this machine's root: kept aside, put back
  saved="$(mktemp)"
  cp -p "$key" "$saved"
fi
restore_key() {
  if [ -n "$saved" ]; then
    mkdir -p "$(dirname "$key")"
    mv "$saved" "$key"
  fi
}
# A step that fails before vartekd is in leaves nothing whose purge would
# take the enable link away: the link goes here then, unless it was there.
link_was_there=0
[ ! -L "$link" ] || link_was_there=1
clean_up() {
  dpkg_retry dpkg --purge vartek vartekd >/dev/null || true
  [ "$link_was_there" -eq 1 ] || rm -f "$link"
  restore_key
  rm -rf "$work"
}
work="$(mktemp -d)"
trap clean_up EXIT

echo "== install"
dpkg_retry dpkg -i "$headless_deb" "$desktop_deb"
check_program ""

echo "== remove"
dpkg_retry dpkg -r vartek vartekd
test ! -e /usr/bin/vartek
test ! -e /usr/bin/vartekd

echo "== install, enable the service, purge: nothing of it left"
dpkg_retry dpkg -i "$headless_deb" "$desktop_deb"
# Without a running systemd, enable only makes the links; that is what a
# purge must take away again.
systemctl enable vartek.service
test -L "$link"
# The key the service makes for the statistics password.
install -d -m 0700 /root/.config/vartek
head -c 32 /dev/urandom >"$key"
dpkg_retry dpkg --purge vartek vartekd
# (test !, not ! test: a negated command never stops a set -e script)
test ! -L "$link"
test ! -e "$key"
test ! -e /lib/systemd/system/vartek.service

echo "== upgrade from the single vartek package of before"
# Its files were where the two packages put them now, less vartekd's own;
# its unit ran the window program headless.
old="$work/single"
dpkg-deb -x "$headless_deb" "$old"
dpkg-deb -x "$desktop_deb" "$old"
rm -r "$old/usr/bin/vartekd" "$old/usr/share/man/man1/vartekd.1.gz" "$old/usr/share/doc/vartekd" \
  "$old/usr/share/metainfo/vartekd.metainfo.xml"
sed -i 's#^ExecStart=/usr/bin/vartekd #ExecStart=/usr/bin/vartek #' "$old/lib/systemd/system/vartek.service"
mkdir "$old/DEBIAN"
cp "$here"/packaging/debian/vartekd/{postinst,prerm,postrm} "$old/DEBIAN/"
cat >"$old/DEBIAN/control" <<'CONTROL'
Package: vartek
Version: 4.5
Architecture: amd64
Maintainer: Vartek Korda developers <vartek@example.org>
Description: stand-in for the single package of before the split
CONTROL
dpkg-deb --build --root-owner-group "$old" "$work/vartek_4.5_amd64.deb" >/dev/null
dpkg_retry dpkg -i "$work/vartek_4.5_amd64.deb"
systemctl enable vartek.service
install -d -m 0700 /root/.config/vartek
head -c 32 /dev/urandom >"$key"
key_sum="$(sha256sum "$key")"
# The service's package first: it takes the unit, the rule and the manual
# page over from the package it breaks, which is deconfigured until its new
# version is in, as apt has dpkg do.
dpkg_retry dpkg --auto-deconfigure -i "$headless_deb" "$desktop_deb"
[ "$(dpkg-query -W -f='${Version} ${db:Status-Status}' vartek)" = "$(dpkg-deb -f "$desktop_deb" Version) installed" ]
for file in /lib/systemd/system/vartek.service /lib/udev/rules.d/60-vartek-watchdog.rules \
  /usr/share/man/man1/vartek.1.gz; do
  [ "$(dpkg-query -S "$file")" = "vartekd: $file" ]
done
grep -qx 'ExecStart=/usr/bin/vartekd --headless --dir /var/lib/vartek' /lib/systemd/system/vartek.service
test -L "$link"
[ "$(systemctl is-enabled vartek.service)" = enabled ]
[ "$(sha256sum "$key")" = "$key_sum" ]
echo "the unit, its enable link and the key came through; the files moved to vartekd"
dpkg_retry dpkg --purge vartek vartekd
test ! -L "$link"
test ! -e "$key"

trap - EXIT
restore_key
rm -rf "$work"
echo "package check passed"
