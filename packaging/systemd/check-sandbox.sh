#!/usr/bin/env bash
# Boots a minimal Debian 12 under systemd-nspawn with the service's package
# (vartekd) installed and vartek.service enabled, and checks what the
# service's sandbox lets through: ping to 127.0.0.1, /proc and /sys, the key
# folder under /root/.config/vartek, read-only system and home folders, USB
# and DRM device nodes, and a restart without a stale lock after SIGKILL. Not
# part of CI: the first run fetches a minimal Debian 12 and the package's
# dependencies (tools/minimal-debian.sh keeps them for the next) and takes a
# few minutes. As root:
#   bash packaging/systemd/check-sandbox.sh [VARTEKD_DEB] [WORKDIR]
# Without a package named it builds it (scripts/package.sh); the container's
# console and the results stay in WORKDIR (default: a temporary folder). The
# container has no network of its own (--private-network): nothing leaves
# the machine. Device access rules (DeviceAllow) are only enforced where the
# container's systemd may write the devices cgroup.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Every mount goes with this namespace, however the check ends.
if [ -z "${VARTEK_SANDBOX_NAMESPACE:-}" ]; then
  exec env VARTEK_SANDBOX_NAMESPACE=1 unshare --mount --propagation private -- bash "$0" "$@"
fi
# shellcheck source=tools/minimal-debian.sh
source "$here/tools/minimal-debian.sh"
if [ -n "${1:-}" ]; then
  deb="$(realpath "$1")"
else
  deb="$(bash "$here/scripts/package.sh" | tail -n 2 | head -n 1)"
fi
work="$(realpath -m "${2:-$(mktemp -d /tmp/vartek-sandbox-check.XXXXXX)}")"
root="$work/stage/root"
results="$work/results"
trap 'umount -R "$root" 2>/dev/null || true; rm -rf --one-file-system "$work/stage"' EXIT

export DEBIAN_FRONTEND=noninteractive
command -v systemd-nspawn >/dev/null || apt-get install -y --no-install-recommends systemd-container
debian_make_base
mkdir -p "$work"
debian_stage sandbox "$work/stage"
cp "$deb" "$root/tmp/vartekd.deb"
{
  debian_apt "$root" update
  debian_apt "$root" install --no-install-recommends systemd systemd-sysv dbus procps \
    /tmp/vartekd.deb
} >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
# systemd mounts its own; the stage's mounts of these would be in its way.
for mount in tmp run dev sys proc; do
  umount -R "$root/$mount"
done

# The service's own settings: ping the loopback, no device ids a real one has.
mkdir -p "$root/var/lib/vartek"
printf '[SETTINGS]\nVID=0x0000\nPID=0x0000\nIsSetInStartUp=0\nIsPingInternet=1\nPingIPAddress=127.0.0.1\n' \
  >"$root/var/lib/vartek/config.ini"

cat >"$root/usr/local/sbin/vartek-probe.sh" <<'PROBE'
#!/bin/sh
r() { if "$@" >/dev/null 2>&1; then echo "PASS: $*"; else echo "FAIL($?): $*"; fi; }
echo "capability bounding set: $(grep CapBnd /proc/self/status)"
r ping -c1 -W2 127.0.0.1
echo "processes seen: $(ls -d /proc/[0-9]* | wc -l); pid 1 is $(cat /proc/1/comm)"
r cat /proc/1/cmdline
r cat /sys/class/net/lo/operstate
r touch /var/lib/vartek/probe-write
r touch /root/.config/vartek/probe-write
if touch /root/probe-write 2>/dev/null; then echo "FAIL: /root writable"; else echo "PASS: /root read-only"; fi
if touch /usr/probe-write 2>/dev/null; then echo "FAIL: /usr writable"; else echo "PASS: /usr read-only"; fi
r /usr/bin/vartekd --version
# ENXIO: the node opened past the device policy (no device behind it);
# EPERM: the policy refused it.
for n in /dev/bus/usb/001/001 /dev/dri/card0 /dev/probe-tun; do
  echo "open $n: $(dd if=$n of=/dev/null count=1 2>&1 | head -1)"
done
PROBE
chmod 755 "$root/usr/local/sbin/vartek-probe.sh"

# The probe runs under exactly the service's sandbox.
sed -e 's|^ExecStart=.*|ExecStart=/bin/sh /usr/local/sbin/vartek-probe.sh|' -e 's|^Type=exec|Type=oneshot|' \
  -e '/^Restart/d' -e 's|^Description=.*|Description=Probe under the vartek sandbox|' \
  "$root/lib/systemd/system/vartek.service" >"$root/etc/systemd/system/vartek-probe.service"
cat >"$root/etc/systemd/system/vartek-nodes.service" <<'UNIT'
[Unit]
Description=Device nodes for the probe
Before=vartek.service vartek-probe.service
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'mkdir -p /dev/bus/usb/001 /dev/dri; mknod /dev/bus/usb/001/001 c 189 0; mknod /dev/dri/card0 c 226 0; mknod /dev/probe-tun c 10 200'
[Install]
WantedBy=multi-user.target
UNIT
cat >"$root/etc/systemd/system/vartek-collect.service" <<'UNIT'
[Unit]
Description=Kill the feeder once, collect the results, power off
After=vartek-probe.service vartek.service
[Service]
Type=oneshot
ExecStartPre=/bin/sleep 40
ExecStartPre=/bin/sh -c 'systemctl kill -s KILL vartek; sleep 6'
ExecStart=/bin/sh -c 'journalctl --no-pager -b -u vartek -u vartek-probe > /results/journal.txt; systemctl show vartek -p NRestarts -p ActiveState > /results/status.txt; ls -la /var/lib/vartek /root/.config/vartek > /results/files.txt'
ExecStartPost=/bin/systemctl poweroff
[Install]
WantedBy=multi-user.target
UNIT
chroot "$root" systemctl enable vartek vartek-probe vartek-nodes vartek-collect
rm -rf "$results" "$root/root/.config"
mkdir -p "$results"
timeout 600 systemd-nspawn -q -D "$root" -M vartek-sandbox --boot --register=no --keep-unit --private-network \
  --bind="$results:/results" >"$work/boot.log" 2>&1 || true

cat "$results/status.txt" "$results/journal.txt"
grep -q '^NRestarts=1$' "$results/status.txt"
grep -q '^ActiveState=active$' "$results/status.txt"
grep -q 'Интернет подключ' "$results/journal.txt"
grep -q 'повторов: ' "$results/journal.txt"
[ "$(grep -c 'Папка настроек и журналов: /var/lib/vartek' "$results/journal.txt")" -eq 2 ]
# (a negated command never stops a set -e script: test the count instead)
[ "$(grep -c 'уже работает другая копия' "$results/journal.txt")" -eq 0 ]
[ "$(grep -c 'FAIL' "$results/journal.txt")" -eq 0 ]
grep -q 'open /dev/bus/usb/001/001: .*No such device or address' "$results/journal.txt"
echo "sandbox check passed"
