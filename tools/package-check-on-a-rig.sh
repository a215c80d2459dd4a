#!/usr/bin/env bash
# Plays a rig on which the watchdog's package is installed and its service
# runs, and runs scripts/package-check.sh on it (as root; build the tests
# first): the installed package, its program, unit and enable link, the
# service's key and the running service must all come out as they went in.
# Two rigs, one after the other: one with the single vartek package of
# before, one with vartekd, the service's package since.
#
# The rig is this machine seen through a mount namespace of its own whose
# /etc, /usr, /var and /root are overlays on the real ones: the stand-in
# package installed there, and whatever the check did to it, go with the
# namespace, and no one else on the machine (another dpkg run included) ever
# sees them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ -z "${VARTEK_PLAYED_RIG:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "package-check-on-a-rig.sh: run it as root" >&2
    exit 1
  fi
  for package in vartek vartekd; do
    state="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
    if [ -n "$state" ] && [ "$state" != not-installed ]; then
      echo "$package is installed on this machine ($state): it is a rig already, and" \
        "scripts/package-check.sh leaves it alone; nothing to play"
      exit 0
    fi
  done
  for package in vartek vartekd; do
    layers="$(mktemp -d)"
    rc=0
    VARTEK_PLAYED_RIG="$layers" VARTEK_PLAYED_PACKAGE="$package" \
      unshare --mount --propagation private -- bash "$0" || rc=$?
    rm -rf "$layers"
    [ "$rc" -eq 0 ] || exit "$rc"
  done
  exit 0
fi

layers="$VARTEK_PLAYED_RIG"
package="$VARTEK_PLAYED_PACKAGE"
program="/usr/bin/$package"
for dir in etc usr var root; do
  mkdir -p "$layers/$dir/upper" "$layers/$dir/work"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$layers/$dir/upper,workdir=$layers/$dir/work" "/$dir"
done

echo "== the rig: a stand-in $package package installed, its service enabled and running"
pkg="$layers/stand-in"
mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/lib/systemd/system"
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: $package
Version: 0.0~stand-in
Architecture: all
Maintainer: Vartek Korda developers <vartek@example.org>
Description: stand-in for the installed watchdog feeder of a rig
CONTROL
cat >"$pkg$program" <<'PROGRAM'
#!/bin/sh
[ "$1" = --version ] && { echo "stand-in"; exit 0; }
exec sleep infinity
PROGRAM
chmod 0755 "$pkg$program"
cat >"$pkg/lib/systemd/system/vartek.service" <<UNIT
[Unit]
Description=stand-in for the watchdog feeder

[Service]
ExecStart=$program --headless --dir /var/lib/vartek

[Install]
WantedBy=multi-user.target
UNIT
dpkg-deb --build --root-owner-group "$pkg" "$layers/stand-in.deb" >/dev/null
dpkg -i "$layers/stand-in.deb" >/dev/null
# Enabled as systemctl enable would, without asking a running systemd (the
# real one, outside the namespace, must not hear of it).
link=/etc/systemd/system/multi-user.target.wants/vartek.service
mkdir -p "$(dirname "$link")"
ln -s /lib/systemd/system/vartek.service "$link"
install -d -m 0700 /root/.config/vartek
head -c 32 /dev/urandom >/root/.config/vartek/service.key
"$program" --headless --dir /var/lib/vartek </dev/null >/dev/null 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT

rig_state() {
  dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}\n' "$package"
  sha256sum "$program" /lib/systemd/system/vartek.service /root/.config/vartek/service.key
  echo "$link -> $(readlink "$link")"
  echo "service: process $service, $(tr '\0' ' ' <"/proc/$service/cmdline")"
}
before="$(rig_state)"
echo "$before"

echo "== scripts/package-check.sh on the rig"
bash "$here/scripts/package-check.sh" | tee "$layers/check.log"
grep -q "^== installed on this machine: $package (installed); leaving the packages" "$layers/check.log"

echo "== the rig after the check"
after="$(rig_state)"
echo "$after"
[ "$after" = "$before" ]
kill -0 "$service"
echo "the installed package and its running service were left alone"
