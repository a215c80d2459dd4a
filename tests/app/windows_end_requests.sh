#!/usr/bin/env bash
# The Windows program under Wine, run without a window (--headless), asked to
# end each way Windows asks a program: taskkill without /F (WM_CLOSE to its
# top-level windows), the end of a log-off session (WM_QUERYENDSESSION, then
# WM_ENDSESSION), and Ctrl+C in the console it was started from. Each ends it
# through its close path: exit code 0, the owner's close in the day journal,
# the process gone within a bound.
#   windows_end_requests.sh LOADER EXE END_REQUEST_EXE [CASE...]
# CASE is taskkill, log-off or ctrl-c; all three without one. Run it under
# scripts/wine.sh, which gives it the prefix, the server and a display (Wine
# makes top-level windows only with one).
set -euo pipefail
loader="$1"
exe="$2"
tool="$3"
shift 3
cases=("$@")
[ "${#cases[@]}" -gt 0 ] || cases=(taskkill log-off ctrl-c)
work="$(mktemp -d)"
trap 'kill -KILL "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAILED ($case): $*" >&2
  cat "$work/out.txt" "$work/err.txt" "$work/asked.txt" >&2 2>/dev/null || true
  exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/poll.sh"

# A folder of its own for each case. No QT_QPA_PLATFORM: a run that built a
# window after all would show it among the process's top-level windows.
start() {
  folder="$work/$case"
  mkdir "$folder"
  cp "$exe" "$folder/"
  local program
  program="$folder/$(basename "$exe")"
  local launch=("$loader" "$program" --headless)
  # Ctrl+C needs a console: started from a command prompt's, the program
  # takes its parent's console for its own.
  [ "$case" = ctrl-c ] && launch=("$loader" "$tool" console "Z:$program" --headless)
  (cd "$work" && exec env -u WINEQT_QPA_PLATFORM "${launch[@]}") \
    >"$work/out.txt" 2>"$work/err.txt" &
  pid=$!
  within 60 log_has ' WatchDog не подключен!' || fail "no heartbeat within 60 s"
  ended && fail "the program ended by itself"
  winpid="$(tr -d '\r' <"$folder/vartek.lock")"
  [[ "$winpid" =~ ^[0-9]+$ ]] || fail "vartek.lock names no process"
}

ask_to_end() {
  case "$case" in
    taskkill) "$loader" taskkill /pid "$winpid" ;;
    *) "$loader" "$tool" "$case" "$winpid" ;;
  esac >"$work/asked.txt" 2>&1 || fail "asking to end failed with $?"
  tr -d '\r' <"$work/asked.txt" | sed 's/^/  /'
}

# What the asking says of the program's answers.
check_answers() {
  local asked
  asked="$(tr -d '\r' <"$work/asked.txt")"
  case "$case" in
    log-off)
      # The hidden window lets the session end, and holds WM_ENDSESSION until
      # the close path has ended the program: once it returns, Windows ends
      # the process, journalled or not.
      grep -qx 'WM_QUERYENDSESSION to VartekEndRequest: TRUE' <<<"$asked" ||
        fail "the hidden window did not let the session end"
      grep -qx 'WM_ENDSESSION to VartekEndRequest: held until the process ended' <<<"$asked" ||
        fail "WM_ENDSESSION was not held until the program ended"
      grep -q ' to Qt' <<<"$asked" && fail "a windowless run has a Qt window"
      ;;
    ctrl-c) grep -qx "Ctrl+C typed into the console of process $winpid" <<<"$asked" ||
      fail "Ctrl+C was not typed" ;;
  esac
  return 0
}

for case in "${cases[@]}"; do
  echo "$case:"
  start
  asked_at=$SECONDS
  ask_to_end
  within 30 ended || { kill -KILL "$pid"; fail "the program did not end within 30 s"; }
  echo "  ended within $((SECONDS - asked_at)) s"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the program ended with $rc"
  check_answers
  journal="$(ls "$folder"/[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9].ini)" || fail "no day journal"
  grep -q '^ClosedByOwner_1=' "$journal" || fail "the run did not end through the close path"
done
echo "ended through the close path: ${cases[*]}"
