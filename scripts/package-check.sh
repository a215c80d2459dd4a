#!/usr/bin/env bash
# CI for the Debian package (as root): builds it, lists it, runs lintian,
# installs it on this machine with dpkg -i, runs the installed program
# (--version, and a headless run with --dir that feeds a watchdog emulated by
# the tests' vartek_emulated_rig, so build the tests first), verifies the
# service unit, removes the package, installs it again, enables the service
# and purges the package: no enable link and no service key may be left.
#
# On a rig where vartek is already installed (its service may be feeding the
# rig's watchdog right now), the installed package is never touched: removing
# it would stop the service and the watchdog would reboot the rig. There the
# new package is unpacked into a temporary folder and its program and unit
# are checked from there; installing, removing and purging are left out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

deb="$(bash "$here/scripts/package.sh" | tail -n 1)"
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
lintian --fail-on error "$deb"

# Any state but "not-installed" (installed, removed with its configuration
# kept, half-installed) is the owner's.
state="$(dpkg-query -W -f='${db:Status-Status}' vartek 2>/dev/null || true)"
installed_here=0
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  installed_here=1
fi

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

# The program and the unit of the package, installed or unpacked under $1.
check_program() {
  local root="$1"
  local unit="$root/lib/systemd/system/vartek.service"
  test -x "$root/usr/bin/vartek"
  "$root/usr/bin/vartek" --version | grep -qx 'Vartek Korda 4.5'

  echo "== systemd-analyze verify"
  if [ -z "$root" ]; then
    systemd-analyze verify "$unit"
  else
    # verify looks for the program and the manual page where the unit names
    # them: a copy of the unit names the unpacked ones.
    local copy
    copy="$(mktemp -d)"
    sed "s#^ExecStart=/usr/bin/vartek #ExecStart=$root/usr/bin/vartek #" "$unit" >"$copy/vartek.service"
    MANPATH="$root/usr/share/man" systemd-analyze verify "$copy/vartek.service"
    rm -rf "$copy"
  fi
  # Fed as soon as the local system is up: never held back until the network is.
  grep -qx 'After=network.target systemd-udevd.service' "$unit"
  [ "$(grep -c 'network-online' "$unit")" -eq 0 ]

  echo "== headless run of the packaged program feeding an emulated watchdog"
  local rig="${VARTEK_BUILD_DIR:-$here/build}/tests/device/vartek_emulated_rig"
  local run rc=0
  run="$(mktemp -d)"
  printf '[SETTINGS]\nIsSetInStartUp=0\nIsPingInternet=0\nIsPingClaymore=0\n' >"$run/config.ini"
  # In a network namespace of its own: a watchdog is claimed by an abstract
  # socket named after its USB port, so the emulated one is never taken for
  # the rig's own, and a service feeding that one is never refused it.
  XDG_CONFIG_HOME="$run/xdg" unshare --net timeout -s TERM 6 \
    "$rig" --watchdogs 1 --requests "$run/requests.txt" -- \
    "$root/usr/bin/vartek" --headless --dir "$run" >"$run/out.txt" 2>"$run/err.txt" || rc=$?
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

if [ "$installed_here" -eq 1 ]; then
  echo "== vartek is installed on this machine ($state): leaving it and its service alone;" \
    "checking the new package unpacked, not installed (no install, remove or purge)"
  unpacked="$(mktemp -d)"
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  check_program "$unpacked"
  rm -rf "$unpacked"
  trap - EXIT
  echo "package check passed (unpacked)"
  exit 0
fi

echo "== install"
dpkg_retry dpkg -i "$deb"
trap 'dpkg_retry dpkg -r vartek >/dev/null || true' EXIT
check_program ""

echo "== remove"
trap - EXIT
dpkg_retry dpkg -r vartek
test ! -e /usr/bin/vartek

echo "== install, enable the service, purge: nothing of it left"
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
trap 'dpkg_retry dpkg --purge vartek >/dev/null || true; restore_key' EXIT
dpkg_retry dpkg -i "$deb"
# Without a running systemd, enable only makes the links; that is what a
# purge must take away again.
systemctl enable vartek.service
test -L "$link"
# The key the service makes for the statistics password.
install -d -m 0700 /root/.config/vartek
head -c 32 /dev/urandom >"$key"
dpkg_retry dpkg --purge vartek
# (test !, not ! test: a negated command never stops a set -e script)
test ! -L "$link"
test ! -e "$key"
test ! -e /lib/systemd/system/vartek.service
trap - EXIT
restore_key
echo "package check passed"
