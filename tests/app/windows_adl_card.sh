#!/usr/bin/env bash
# The Windows program under Wine with a stand-in atiadlxx.dll dropped beside
# it together with its script (atiadlxx.dll.script; the calls it gets go to
# atiadlxx.dll.calls), as an end-to-end run uses it: the program's own
# loader finds the library, a card at 100 % passes, the same card at 0 %
# pauses the heartbeat and leaves the GPU reason in the day journal.
#   windows_adl_card.sh LOADER EXE ADL_DLL
# Run it under scripts/wine.sh, which gives it the prefix and the server.
set -euo pipefail
loader="$1"
exe="$2"
adl="$3"
work="$(mktemp -d)"
trap 'kill -KILL "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
folder="$work/rig"
mkdir "$folder"
cp "$exe" "$adl" "$folder/"
program="$folder/$(basename "$exe")"
fail() {
  echo "FAILED: $*" >&2
  cat "$work/out.txt" "$work/err.txt" >&2 2>/dev/null || true
  exit 1
}

# One RX 580 (ADL adapter 0) at this load; replaced whole, never half-written.
card() {
  printf 'adapter activity=134000/200000/%s temp=64000 fan=55\n' "$1" >"$folder/script.new"
  mv "$folder/script.new" "$folder/atiadlxx.dll.script"
}
card 100
printf '[SETTINGS]\r\nIsSetInStartUp=0\r\nIsGPUMonitoringAMD=1\r\n' >"$folder/config.ini"

. "$(dirname "${BASH_SOURCE[0]}")/poll.sh"

# Wine has one display adapter of its own: the cards come from the test.
rx580="Radeon RX 580 Series"
cards="$rx580|$rx580|$rx580|$rx580|$rx580|$rx580|$rx580|$rx580"
(cd "$work" && exec env WINEQT_QPA_PLATFORM=offscreen VARTEK_TEST_GPU_WATCH_MS=1000 \
  VARTEK_TEST_DISPLAY_DEVICES="$cards" "$loader" "$program") >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
within 60 log_has '#0 AMD RX-580 занята 100, GPU:1340, Temp:64 C°' || fail "the busy card was not read"
card 0
within 30 log_has 'Пинг приостановлен!' || fail "the idle card did not pause the heartbeat"
journal="$(ls "$folder"/[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9].ini)" || fail "no day journal"
within 10 grep -q 'GPU #0 AMD RX-580 usage is 0, GPU: 1340, Temp: 64 C°' "$journal" ||
  fail "no GPU reason in the journal"
grep -q '^ADL_Overdrive5_CurrentActivity_Get 0' "$folder/atiadlxx.dll.calls" ||
  fail "the stand-in beside the program logged no reading"
# taskkill without /F: WM_CLOSE to its windows, by the process id
# vartek.lock names.
"$loader" taskkill /pid "$(tr -d '\r' <"$folder/vartek.lock")" >/dev/null ||
  fail "taskkill could not ask the program to end"
within 30 ended || fail "taskkill did not end the program within 30 s"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after taskkill"
echo "a stand-in ADL card beside vartek.exe: read at 100 %, the heartbeat paused at 0 %"
