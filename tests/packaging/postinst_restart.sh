#!/usr/bin/env bash
# The service package's postinst on a system run by systemd (a private /run
# with systemd's marker folder, in a mount namespace of its own) and on one
# without, with stand-ins for deb-systemd-helper, deb-systemd-invoke and
# systemctl on PATH that log their calls. An enabled service keeps its links
# and a running one is restarted on the new program, at the first
# installation too: there the unit and the running service came from the
# single package of before, which ran the window program.
#   postinst_restart.sh POSTINST
set -euo pipefail
postinst="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace here (not root?): skipped"
  exit 77
fi

mkdir "$work/bin"
# RECORDED: deb-systemd-helper has a record of the unit; ENABLED: its links are there.
cat >"$work/bin/deb-systemd-helper" <<'STUB'
#!/bin/sh
[ "$1" = --quiet ] && shift
echo "helper $*" >>"$WORK/calls"
case "$1" in
debian-installed) [ "$RECORDED" = yes ] ;;
was-enabled) [ "$ENABLED" = yes ] ;;
*) exit 0 ;;
esac
STUB
printf '#!/bin/sh\necho "invoke $*" >>"$WORK/calls"\n' >"$work/bin/deb-systemd-invoke"
printf '#!/bin/sh\necho "systemctl $*" >>"$WORK/calls"\n' >"$work/bin/systemctl"
chmod +x "$work/bin/"*

# systemd recorded enabled  postinst's arguments  what must be called, in order (| between)
cases=(
  "yes yes yes|configure|helper enable vartek.service|systemctl --system daemon-reload|invoke try-restart vartek.service"
  "yes yes yes|configure 4.5-1|helper enable vartek.service|invoke try-restart vartek.service"
  "yes yes no|configure|invoke try-restart vartek.service"
  "yes no no|configure|helper update-state vartek.service|invoke try-restart vartek.service"
  "no yes yes|configure 4.5-1|helper enable vartek.service"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  read -r systemd recorded enabled <<<"${fields[0]}"
  args="${fields[1]}"
  rm -f "$work/calls"
  marker=""
  [ "$systemd" = no ] || marker='mkdir -p /run/systemd/system &&'
  RECORDED="$recorded" ENABLED="$enabled" WORK="$work" PATH="$work/bin:$PATH" \
    unshare -m --propagation private sh -c \
    "mount -t tmpfs none /run && $marker exec sh \"\$0\" $args" "$postinst" >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "$case: postinst failed"; }
  # Each expected call is there, after the one before it.
  from=1
  for expected in "${fields[@]:2}"; do
    at="$(tail -n +"$from" "$work/calls" | grep -nxF -m1 "$expected" | cut -d: -f1 || true)"
    [ -n "$at" ] || { cat "$work/calls"; fail "$case: no '$expected' (in order)"; }
    from=$((from + at))
  done
  if [ "$enabled" = no ] && grep -q '^helper enable' "$work/calls"; then
    fail "$case: a service that was off was enabled"
  fi
  if [ "$systemd" = no ] && grep -q -e '^invoke' -e '^systemctl' "$work/calls"; then
    fail "$case: systemd was asked where it does not run"
  fi
  echo "passed: $case"
done
