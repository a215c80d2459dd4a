#!/usr/bin/env bash
# The upgrade from the single vartek package of before to the two packages,
# in a minimal Debian 12 booted by systemd (systemd-nspawn) as a rig's owner
# would do it (as root):
#   tools/package-upgrade-check.sh [VARTEKD_DEB VARTEK_DEB]
# Without packages named it builds them (scripts/package.sh). The single
# package is built from commit $VARTEK_UPGRADE_FROM (default 54b2c28, the
# last with one package) of this repository, in a temporary clone with that
# commit's own scripts/package.sh, and kept in the Debian root's cache
# (tools/minimal-debian.sh).
#
# First boot: the single package installed, the owner's settings written to
# /var/lib/vartek/config.ini, the statistics password sealed with
# `vartek --set-service-password` from standard input, the service enabled
# and started (it writes today's journal; a copy of it stands for an earlier
# day's), then `apt upgrade` from a local archive that holds the two
# packages. After it, and again after a second boot: the service enabled,
# running /usr/bin/vartekd, its log saying nothing of an unreadable password,
# every setting, the key and the earlier journal as they were, today's
# journal continued. The container has no network but loopback
# (--private-network): nothing leaves the machine. apt fetches the single
# package's dependencies from the machine's Debian source before the boot.
#
# Run by hand, not by CI: it needs that source and a few minutes. It prints
# PASS: and FAIL: lines and exits 1 when any is FAIL.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "package-upgrade-check.sh: run it as root" >&2
  exit 1
fi
# Every mount goes with this namespace, however the tool ends.
if [ -z "${VARTEK_UPGRADE_NAMESPACE:-}" ]; then
  exec env VARTEK_UPGRADE_NAMESPACE=1 unshare --mount --propagation private -- bash "$0" "$@"
fi
# shellcheck source=tools/minimal-debian.sh
source "$here/tools/minimal-debian.sh"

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
for tool in systemd-nspawn:systemd-container dpkg-scanpackages:dpkg-dev git:git; do
  command -v "${tool%%:*}" >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${tool#*:}" >&2
done

from="${VARTEK_UPGRADE_FROM:-54b2c28}"
single_dir="$debian_cache/single-$from"
single_deb="$(ls "$single_dir"/vartek_*.deb 2>/dev/null | head -n 1 || true)"
if [ -z "$single_deb" ]; then
  echo "== building the single package from $from (once)"
  clone="$(mktemp -d)"
  git clone -q --no-checkout "$here" "$clone"
  git -C "$clone" -c advice.detachedHead=false checkout -q "$from"
  rm -rf "$single_dir"
  VARTEK_PACKAGE_DIR="$single_dir" bash "$clone/scripts/package.sh" >"$clone.log" 2>&1 ||
    { tail -n 30 "$clone.log" >&2; exit 1; }
  rm -rf "$clone" "$clone.log"
  find "$single_dir" -mindepth 1 -maxdepth 1 ! -name 'vartek_*.deb' -exec rm -rf {} +
  single_deb="$(ls "$single_dir"/vartek_*.deb | head -n 1)"
fi
echo "== from $(dpkg-deb -f "$single_deb" Package) $(dpkg-deb -f "$single_deb" Version)" \
  "to $(dpkg-deb -f "$headless_deb" Package) and $(dpkg-deb -f "$desktop_deb" Package)" \
  "$(dpkg-deb -f "$desktop_deb" Version)"

work="$(mktemp -d /tmp/vartek-upgrade.XXXXXX)"
root="$work/stage/root"
clean_up() {
  umount -R "$root" 2>/dev/null || true
  rm -rf --one-file-system "$work"
}
trap clean_up EXIT

debian_make_base
debian_stage upgrade "$work/stage"
echo "== the single package installed, with systemd to boot"
cp "$single_deb" "$root/tmp/"
# The archive the upgrade comes from, as an owner's apt would have it.
mkdir -p "$root/srv/vartek-archive"
cp "$headless_deb" "$desktop_deb" "$root/srv/vartek-archive/"
(cd "$root/srv/vartek-archive" && dpkg-scanpackages --multiversion . 2>/dev/null >Packages)
{
  debian_apt "$root" update
  debian_apt "$root" full-upgrade
  debian_apt "$root" install --no-install-recommends systemd systemd-sysv dbus \
    "/tmp/$(basename "$single_deb")"
  # What the upgrade will install from Debian (vartekd's recommends), fetched
  # now: the container has no network.
  echo 'deb [trusted=yes] file:/srv/vartek-archive ./' >"$root/etc/apt/sources.list.d/vartek.list"
  debian_apt "$root" update
  debian_apt "$root" --download-only --with-new-pkgs upgrade
} >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
# systemd mounts its own; the stage's mounts of these would be in its way.
for mount in tmp run dev sys proc; do
  umount -R "$root/$mount"
done

cat >"$root/usr/local/sbin/vartek-upgrade-scenario.sh" <<'SCENARIO'
#!/bin/sh
# One boot of the upgrade check; the first also upgrades.
set -u
report=/results/report.txt
state=/var/lib/vartek-upgrade-check
data=/var/lib/vartek
key=/root/.config/vartek/service.key
pass() { echo "PASS: $*" >>"$report"; }
fail() { echo "FAIL: $*" >>"$report"; }
check() {
  what="$1"
  shift
  if "$@" >/dev/null 2>&1; then pass "$what"; else fail "$what"; fi
}
service_exe() { readlink "/proc/$(systemctl show -p MainPID --value vartek.service)/exe"; }
start_count() { sed -n 's/^StartCount=//p' "$data/$(date +%d.%m.%Y).ini"; }

# What must hold once the two packages are in; $1 says when, the rest are
# journalctl's options for the service's log since then.
after_upgrade() {
  when="$1"
  shift
  check "$when: systemctl is-enabled vartek says enabled" \
    test "$(systemctl is-enabled vartek.service)" = enabled
  check "$when: the service runs" systemctl is-active --quiet vartek.service
  check "$when: the service runs /usr/bin/vartekd" test "$(service_exe)" = /usr/bin/vartekd
  journalctl --no-pager -o cat -u vartek.service "$@" >"$state/log"
  check "$when: the service started on the data folder" \
    grep -q ' 2 Папка настроек и журналов: /var/lib/vartek ' "$state/log"
  if grep -q -e 'расшифровать' -e 'не читается' -e 'нечитаемые' "$state/log"; then
    fail "$when: the service's log speaks of an unreadable password: $(grep -e 'расшифровать' -e 'не читается' -e 'нечитаемые' "$state/log" | head -n 1)"
  else
    pass "$when: the service's log says nothing of an unreadable password"
  fi
  missing="$(grep -vxF -f "$data/config.ini" "$state/config-before.ini" || true)"
  if [ -z "$missing" ]; then
    pass "$when: every setting of config.ini as it was, the sealed password among them"
  else
    fail "$when: config.ini lost or changed: $(echo "$missing" | tr '\n' ' ')"
  fi
  check "$when: the service's key and the earlier day's journal as they were" \
    sha256sum -c "$state/sums-before"
  check "$when: today's journal went on (StartCount $(start_count), was $(cat "$state/starts-before"))" \
    test "$(start_count)" -gt "$(cat "$state/starts-before")"
}

mkdir -p "$state"
if [ ! -e "$state/upgraded" ]; then
  # The owner's rig on the single package.
  install -d -m 0750 "$data"
  printf '%s\n' '[SETTINGS]' 'ResetAfter=7' 'IsSetInStartUp=0' 'IsPingInternet=0' \
    'IsPingClaymore=0' 'GPUDownPercent=80' '[EXPORT_WD_INFO]' 'ServiceName=127.0.0.1:9' \
    'ServiceLogin=rig-07' >"$data/config.ini"
  printf 'Rig seven, password 7\n' | vartek --set-service-password --dir "$data" >"$state/sealed.txt" 2>&1
  check "before: the password sealed into config.ini by vartek --set-service-password" \
    grep -q '^ServicePass=..' "$data/config.ini"
  check "before: the password is not in config.ini as typed" \
    test "$(grep -c 'Rig seven' "$data/config.ini")" -eq 0
  systemctl enable --now vartek.service >"$state/enable.txt" 2>&1
  sleep 5
  check "before: the service runs the window program headless" test "$(service_exe)" = /usr/bin/vartek
  check "before: systemctl is-enabled vartek says enabled" \
    test "$(systemctl is-enabled vartek.service)" = enabled
  earlier="$data/$(date -d yesterday +%d.%m.%Y).ini"
  cp "$data/$(date +%d.%m.%Y).ini" "$earlier"
  cp "$data/config.ini" "$state/config-before.ini"
  start_count >"$state/starts-before"
  sha256sum "$key" "$earlier" >"$state/sums-before"
  journalctl --no-pager -o cat -u vartek.service >"/results/service-before.log"

  # The owner's upgrade.
  since="$(date '+%Y-%m-%d %H:%M:%S')"
  sleep 1
  apt-get update -o Dir::Etc::sourcelist=/etc/apt/sources.list.d/vartek.list \
    -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0 >/results/apt-update.txt 2>&1
  rc=0
  DEBIAN_FRONTEND=noninteractive apt upgrade -y >/results/apt-upgrade.txt 2>&1 || rc=$?
  check "apt upgrade ended well (status $rc)" test "$rc" -eq 0
  new="$(sed -n '/^The following NEW packages will be installed:$/{n;p}' /results/apt-upgrade.txt)"
  check "apt upgrade brought vartekd as a new package (new:$new)" \
    test "$(echo "$new" | tr ' ' '\n' | grep -cx vartekd)" -eq 1
  check "vartekd and vartek $VERSION are installed" \
    test "$(dpkg-query -W -f='${Version} ${db:Status-Status}|' vartekd vartek)" = \
    "$VERSION installed|$VERSION installed|"
  sleep 5
  after_upgrade "after the upgrade" --since "$since"
  journalctl --no-pager -o cat -u vartek.service --since "$since" >"/results/service-after.log"

  # A key that does not open the password is said in the log: the checks
  # above would see it.
  mkdir -p /tmp/other/data /tmp/other/key
  cp "$data/config.ini" /tmp/other/data/
  XDG_CONFIG_HOME=/tmp/other/key timeout -s TERM 4 vartekd --headless --dir /tmp/other/data \
    >/tmp/other/out.txt 2>&1
  check "with another key the log says the password is unreadable" \
    grep -q 'расшифровать' /tmp/other/out.txt
  touch "$state/upgraded"
else
  # The service has just started: give its first lines a moment.
  sleep 5
  journalctl --no-pager -o cat -b -u vartek.service >"/results/service-boot2.log"
  after_upgrade "after a reboot" -b
  touch "$state/rebooted"
fi
systemctl poweroff
SCENARIO
chmod 755 "$root/usr/local/sbin/vartek-upgrade-scenario.sh"
cat >"$root/etc/systemd/system/vartek-upgrade-scenario.service" <<UNIT
[Unit]
Description=The upgrade check's steps of this boot
After=multi-user.target vartek.service

[Service]
Type=oneshot
User=root
Environment=VERSION=$(dpkg-deb -f "$desktop_deb" Version)
ExecStart=/usr/local/sbin/vartek-upgrade-scenario.sh
TimeoutStartSec=600

[Install]
WantedBy=multi-user.target
UNIT
chroot "$root" systemctl enable vartek-upgrade-scenario.service >/dev/null 2>&1

results="$work/results"
mkdir -p "$results"
for boot in 1 2; do
  echo "== boot $boot"
  timeout 900 systemd-nspawn -q -D "$root" -M vartek-upgrade --boot --register=no --keep-unit \
    --private-network --bind="$results:/results" >"$work/boot$boot.log" 2>&1 || true
done

verdicts=0
for marker in upgraded rebooted; do
  if [ ! -e "$root/var/lib/vartek-upgrade-check/$marker" ]; then
    echo "FAIL: the container did not get as far as $marker (its console: $work/boot*.log)"
    tail -n 20 "$work"/boot*.log
    verdicts=1
  fi
done
echo "== apt upgrade in the container"
grep -E -A1 '(NEW packages|will be upgraded).*:$' "$results/apt-upgrade.txt" 2>/dev/null | grep -v '^--' || true
grep -E '^(De-configuring|Unpacking|Replacing|Setting up) (vartek|files)' "$results/apt-upgrade.txt" 2>/dev/null || true
echo "== the service's log after the upgrade"
cat "$results/service-after.log" 2>/dev/null || true
echo "== verdicts"
cat "$results/report.txt" 2>/dev/null || true
grep -q '^PASS: ' "$results/report.txt" 2>/dev/null || verdicts=1
! grep -q '^FAIL: ' "$results/report.txt" 2>/dev/null || verdicts=1
exit "$verdicts"
