#!/usr/bin/env bash
# The Windows program under Wine, as an owner starts it: --version, then a
# first start offscreen in an empty folder that writes config.ini and the
# day journal beside the executable and runs until `taskkill` (without /F:
# WM_CLOSE to its top-level windows) ends it cleanly, then a second start
# that the journal counts.
#   windows_first_start.sh LOADER EXE            runs a copy of EXE in a new folder
#   windows_first_start.sh LOADER EXE --in-place runs EXE where it is (a folder
#                                                of its own, without config.ini)
# Run it under scripts/wine.sh, which gives it the prefix and the server.
set -euo pipefail
loader="$1"
exe="$2"
mode="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$mode" = --in-place ]; then
  folder="$(cd "$(dirname "$exe")" && pwd)"
else
  folder="$work/rig"
  mkdir "$folder"
  cp "$exe" "$folder/"
fi
program="$folder/$(basename "$exe")"
fail() { echo "FAILED: $*" >&2; exit 1; }
[ ! -e "$folder/config.ini" ] || fail "$folder already holds a config.ini"

# Windows ends its lines with CR LF.
version="$("$loader" "$program" --version | tr -d '\r')" || fail "--version ended with $?"
[ "$version" = "Vartek Korda 4.5" ] || fail "--version printed '$version'"
echo "--version: $version"

. "$(dirname "${BASH_SOURCE[0]}")/poll.sh"

# While the first runs, a second copy on its folder says who holds it and
# ends, and the lock file names the holder for people to read.
second_copy_is_refused() {
  local rc=0
  (cd "$work" && exec env WINEQT_QPA_PLATFORM=offscreen timeout 60 "$loader" "$program") \
    >"$work/second-out.txt" 2>"$work/second-err.txt" || rc=$?
  [ "$rc" -eq 1 ] || { cat "$work/second-err.txt"; fail "the second copy ended with $rc"; }
  grep -q 'уже работает другая копия программы (процесс [0-9]\+)' "$work/second-err.txt" ||
    { cat "$work/second-err.txt"; fail "the second copy did not name the first"; }
  tr -d '\r' <"$folder/vartek.lock" | grep -qx '[0-9]\+' || fail "vartek.lock names no process"
  echo "second copy refused: $(tr -d '\r' <"$work/second-err.txt")"
}

# Asks the program to end as a user's taskkill does; the Windows process id
# is the one vartek.lock names.
ask_to_end() {
  local winpid
  winpid="$(tr -d '\r' <"$folder/vartek.lock")"
  "$loader" taskkill /pid "$winpid" >"$work/taskkill.txt" 2>&1 ||
    { cat "$work/taskkill.txt"; fail "taskkill /pid $winpid failed"; }
}

# One start until the heartbeat has run, ended by taskkill.
run_once() {
  (cd "$work" && exec env WINEQT_QPA_PLATFORM=offscreen "$loader" "$program") \
    >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  within 60 log_has ' WatchDog не подключен!' ||
    { cat "$work/out.txt" "$work/err.txt"; fail "no heartbeat within 60 s"; }
  ended && fail "the program ended by itself"
  [ "${1:-}" = --second-copy ] && second_copy_is_refused
  ask_to_end
  within 30 ended || { kill -KILL "$pid"; fail "taskkill did not end the program within 30 s"; }
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "the program ended with $rc after taskkill"; }
  sed -i 's/\r$//' "$work/out.txt"
}

run_once --second-copy
cat "$work/out.txt"
grep -qx "..:..:.. 2 Папка настроек и журналов: .*/$(basename "$folder") (рядом с программой)" \
  "$work/out.txt" || fail "the files are not kept beside the executable"
# No libusb-win32 driver in this prefix: said once, however many heartbeats.
[ "$(grep -c ' 0 Не найдена библиотека libusb0.dll: ' "$work/out.txt")" -eq 1 ] ||
  fail "the missing USB driver is not said exactly once"
config="$(tr -d '\r' <"$folder/config.ini")"
echo "config.ini:"
echo "$config"
echo "$config" | grep -qx 'WDHash=[0-9a-f]\{32\}' || fail "no installation id in config.ini"
for key in IsSetInStartUp=1 IsCollapsToTray=1 IsMolexMonitorON=1 '\[SETTINGS\]' '\[EXPORT_WD_INFO\]'; do
  echo "$config" | grep -qx "$key" || fail "config.ini lacks $key"
done
journal="$(ls "$folder"/[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9].ini)" || fail "no day journal"
grep -q '^StartCount=1' "$journal" || fail "the journal did not count the first start"
# Both were started by the program: Windows' own CR LF on every line.
for file in "$folder/config.ini" "$journal"; do
  lines="$(wc -l <"$file")"
  [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$file")" -eq "$lines" ] ||
    fail "$(basename "$file") has lines that do not end with CR LF"
done
leftovers="$(ls -A "$folder" | grep -v -x -e "$(basename "$program")" -e config.ini \
  -e "$(basename "$journal")" -e '.*\.dll' -e platforms -e styles -e tls -e 'vartek\.ico' \
  -e 'vartek\.svg' -e 'vartek\.lock' || true)"
[ -z "$leftovers" ] || fail "left beside the executable: $leftovers"

hash="$(grep '^WDHash=' "$folder/config.ini")"
# The normal close path marks the run as closed by its owner (a process that
# was only killed has no such mark), and the next start journals it so, not
# as a freeze. No watchdog took a heartbeat: nothing is said of a reboot.
grep -q '^ClosedByOwner_1=' "$journal" || fail "the first run did not end by the close path"
run_once
grep -q '^ClosedByOwner_2=' "$journal" || fail "the second run did not end by the close path"
tr -d '\r' <"$journal" | grep -qx 'RebootReson_1=Closed by the owner. Закрыта владельцем.' ||
  { cat "$journal"; fail "the first run is not journalled as closed by its owner"; }
grep -q 'WatchDog продолжает отсчёт' "$work/out.txt" && fail "a reboot was announced with no watchdog fed"
grep -q '^StartCount=2' "$journal" || fail "the journal did not count the second start"
grep -q '^StartTime_2=' "$journal" || fail "the second run has no start time"
[ "$(grep '^WDHash=' "$folder/config.ini")" = "$hash" ] || fail "the installation id changed"
echo "two starts ended by taskkill, files beside the executable"
