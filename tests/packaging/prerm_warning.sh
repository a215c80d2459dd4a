#!/usr/bin/env bash
# The package's prerm on a system run by systemd, in a mount namespace of its
# own (a private /run with systemd's marker folder) and with stand-ins for
# systemctl, deb-systemd-invoke and journalctl on PATH: removing the package
# while the service feeds the watchdog prints the program's closing line,
# and says nothing of a reboot when the service was not running.
#   prerm_warning.sh PRERM
set -euo pipefail
prerm="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace here (not root?): skipped"
  exit 77
fi

mkdir "$work/bin"
# ACTIVE says whether the service runs; the log holds what the program printed.
cat >"$work/bin/systemctl" <<'STUB'
#!/bin/sh
[ "$1 $2 $3" = "is-active --quiet vartek.service" ] && [ "$ACTIVE" = yes ]
STUB
cat >"$work/bin/deb-systemd-invoke" <<'STUB'
#!/bin/sh
echo "$*" >>"$WORK/invoked"
[ "$ACTIVE" = yes ] && cat "$WORK/closing" >>"$WORK/log"
exit 0
STUB
cat >"$work/bin/journalctl" <<'STUB'
#!/bin/sh
echo "$*" >>"$WORK/asked"
cat "$WORK/log" 2>/dev/null
STUB
chmod +x "$work/bin/"*

line='Программа закрыта, а WatchDog продолжает отсчёт: ПК будет перезагружен в 14:35:07, если до этого не запустить программу снова или не отключить WatchDog.'
run_prerm() {
  rm -f "$work/invoked" "$work/log" "$work/asked"
  printf '14:32:06 3 Успешно передали пакет устройству WatchDog\n14:32:07 0 %s\n' "$line" \
    >"$work/closing"
  ACTIVE="$1" WORK="$work" PATH="$work/bin:$PATH" unshare -m --propagation private sh -c \
    'mount -t tmpfs none /run && mkdir -p /run/systemd/system && exec sh "$0" remove' \
    "$prerm" >"$work/out" 2>"$work/err"
}

run_prerm yes
grep -qx 'stop vartek.service' "$work/invoked" || fail "the service was not stopped"
[ "$(cat "$work/err")" = "vartek: $line" ] || { cat "$work/err"; fail "no closing line"; }
grep -q -- '--since=' "$work/asked" || fail "the log was read without a start time"
echo "running: $(cat "$work/err")"

run_prerm no
grep -qx 'stop vartek.service' "$work/invoked" || fail "the stop was left out"
[ ! -s "$work/err" ] || { cat "$work/err"; fail "a stopped service said something"; }
[ ! -e "$work/asked" ] || fail "the log was read for a service that did not run"
echo "not running: nothing said"
