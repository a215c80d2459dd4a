#!/usr/bin/env bash
# What a headless run of the program costs: how long it takes from exec to
# the first heartbeat, and what it holds after a while (resident memory,
# threads, the shared libraries it maps, whether the desktop stack is among
# them).
#
#   bench/headless_footprint.sh EXE [SECONDS]     (SECONDS: default 60)
#
# EXE runs as the service runs it, `EXE --headless --dir <folder>`, with no
# display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), a private
# XDG_RUNTIME_DIR and XDG_CONFIG_HOME, in an empty folder: the program writes
# a fresh config.ini, and a fresh one has every health check, the statistics
# posts, the metrics endpoint and the notifications off. The script says so
# on standard error only after it has read that back from the config.ini.
#
# The watchdog is emulated at the kernel interface by the tests'
# vartek_emulated_rig (umockdev; the program's own libusb talks to it), which
# stamps every vendor request it receives with CLOCK_MONOTONIC in whole
# milliseconds. A small perl step between the tool and EXE stamps the exec on
# the same clock (to the microsecond) and then execs EXE, so the program keeps
# its PID. Each run sits in a network namespace of its own: no traffic leaves
# the machine, and the claim of the emulated watchdog (an abstract socket
# named after its USB port) never meets another run's on this machine.
#
# Figures, one per line, `name value unit`, on standard output:
#   start_to_first_heartbeat_ms      median of 5 starts, exec to the first
#   start_to_first_heartbeat_min_ms  heartbeat command (command 0) on the
#   start_to_first_heartbeat_max_ms  emulated wire; each start in a fresh folder
#   then one more run, sampled SECONDS after its exec:
#   rss_kb, rss_anon_kb, threads     VmRSS, RssAnon, Threads of /proc/PID/status
#   mapped_libraries                 distinct .so files in /proc/PID/maps, not
#                                    counting the emulation's preload library
#   gui_stack_mapped                 yes when one of them is Qt Gui, Widgets or
#                                    another Qt GUI module or plugin, X11/xcb/
#                                    xkbcommon, GL/EGL/GBM/Mesa, Wayland,
#                                    fontconfig or freetype
#   gui_stack_libraries              how many of them are
#   heartbeats                       heartbeat commands during that run
#   libraries_file                   the list of the mapped libraries
# The output folder (printed last, kept) also holds the GUI-stack ones, the
# run's event log, its requests to the watchdog and its config.ini.
#
# The emulation tool comes from the build folder, $VARTEK_BUILD_DIR or build/
# of this checkout (build the tests first), or from $VARTEK_EMULATED_RIG.
# Only the processes this script starts are ever signalled.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  echo "usage: $0 EXE [SECONDS]" >&2
  exit 2
}
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
exe="$(realpath -e "$1" 2>/dev/null)" || { echo "no such program: $1" >&2; exit 2; }
[ -x "$exe" ] || { echo "not executable: $exe" >&2; exit 2; }
seconds="${2:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage
rig="${VARTEK_EMULATED_RIG:-${VARTEK_BUILD_DIR:-$here/build}/tests/device/vartek_emulated_rig}"
[ -x "$rig" ] || { echo "no emulation tool at $rig: build the tests first" >&2; exit 2; }
perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 1 2>/dev/null ||
  { echo "perl with Time::HiRes is needed to stamp the exec" >&2; exit 2; }

# A network namespace of our own: as root directly, else inside a user
# namespace of our own.
netns=(unshare --net)
if ! "${netns[@]}" true 2>/dev/null; then
  netns=(unshare --user --map-root-user --net)
  "${netns[@]}" true 2>/dev/null || { echo "cannot make a network namespace" >&2; exit 2; }
fi

out="$(mktemp -d "${TMPDIR:-/tmp}/vartek-footprint.XXXXXX")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vartek-footprint-runs.XXXXXX")"

# Stamps "<pid> <monotonic ms>" into $1, then becomes the program.
# shellcheck disable=SC2016 # perl's own variables
stamp='use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);
my $f = shift @ARGV;
open(my $h, ">", "$f.part") or die "$f: $!";
printf $h "%d %.3f\n", $$, 1000 * clock_gettime(CLOCK_MONOTONIC);
close $h; rename("$f.part", $f) or die "$f: $!";
exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!";'

tool_pid=""
program_pid=""

# True while $program_pid is still our program (a PID can be reused).
program_alive() {
  [ -n "$program_pid" ] && [ "$(readlink "/proc/$program_pid/exe" 2>/dev/null)" = "$exe" ]
}

# Ends the current run: SIGTERM to the tool, which passes it on to the
# program and waits for it (the program's close path); SIGKILL to both if
# that takes longer than 10 s. The tool's exit status goes to $run_status.
run_status=0
stop_run() {
  run_status=0
  [ -n "$tool_pid" ] || return 0
  kill -TERM "$tool_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$tool_pid" 2>/dev/null; then
    echo "the run did not end within 10 s of SIGTERM: killed" >&2
    program_alive && kill -KILL "$program_pid" 2>/dev/null
    kill -KILL "$tool_pid" 2>/dev/null || true
  fi
  wait "$tool_pid" || run_status=$?
  tool_pid=""
  program_pid=""
}
cleanup() {
  stop_run 2>/dev/null || true
  rm -rf "$work"
  rmdir "$out" 2>/dev/null || true # kept only when it holds figures
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts one run in the fresh folder $1: the program's PID and exec stamp go
# to $1/exec, its event log to $1/log.txt, the watchdog's requests to
# $1/requests.txt.
start_run() {
  local dir="$1"
  mkdir -p "$dir/data" "$dir/xdg" "$dir/runtime"
  chmod 0700 "$dir/runtime"
  : >"$dir/requests.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    XDG_CONFIG_HOME="$dir/xdg" XDG_RUNTIME_DIR="$dir/runtime" \
    "${netns[@]}" "$rig" --watchdogs 1 --requests "$dir/requests.txt" -- \
    perl -e "$stamp" "$dir/exec" "$exe" --headless --dir "$dir/data" \
    >"$dir/log.txt" 2>"$dir/err.txt" </dev/null &
  tool_pid=$!
  for _ in $(seq 200); do
    [ -s "$dir/exec" ] && break
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$dir/exec" ]; then
    echo "the program did not start; the tool said:" >&2
    cat "$dir/err.txt" >&2
    exit 1
  fi
  program_pid="$(cut -d' ' -f1 "$dir/exec")"
}

exec_ms() { cut -d' ' -f2 "$1/exec"; }
# Heartbeats are command 0: "<ms> 0 <delay>" in the requests file.
first_heartbeat_ms() { awk '$2 == 0 { print $1; exit }' "$1/requests.txt"; }

# Waits up to 20 s for the first heartbeat of the run in $1; prints exec to
# heartbeat in whole milliseconds.
time_first_heartbeat() {
  local dir="$1" beat=""
  for _ in $(seq 1000); do
    beat="$(first_heartbeat_ms "$dir")"
    [ -n "$beat" ] && break
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.02
  done
  if [ -z "$beat" ]; then
    if kill -0 "$tool_pid" 2>/dev/null; then
      echo "no heartbeat within 20 s of the start; event log:" >&2
    else
      echo "the program ended before its first heartbeat; event log:" >&2
    fi
    cat "$dir/log.txt" "$dir/err.txt" >&2
    exit 1
  fi
  # The tool's stamp is the millisecond the request fell in: take its middle.
  awk -v b="$beat" -v e="$(exec_ms "$dir")" 'BEGIN { printf "%d\n", b + 0.5 - e + 0.5 }'
}

# What a fresh config.ini left switched on; the figures are meant for a
# program with every check off.
switched_on() {
  grep -E '^(IsPingInternet|IsPingClaymore|IsGPUMonitoringAMD|IsGPUMonitoringNVIDIA|IsCheckGPUDegrices|IsSendToServer|Enabled)=1' \
    "$1/data/config.ini" 2>/dev/null || true
  grep -E '^WebhookURL=.+' "$1/data/config.ini" 2>/dev/null || true
}

echo "program: $exe" >&2
starts=()
for n in 1 2 3 4 5; do
  dir="$work/start$n"
  start_run "$dir"
  ms="$(time_first_heartbeat "$dir")"
  stop_run
  starts+=("$ms")
  echo "start $n: first heartbeat $ms ms after exec" >&2
done
on="$(switched_on "$work/start1")"
if [ -n "$on" ]; then
  echo "a fresh config.ini switches these on (the figures include them):" >&2
  echo "$on" >&2
else
  echo "settings: a fresh config.ini; every health check, statistics, metrics and" \
    "notifications off" >&2
fi
sorted="$(printf '%s\n' "${starts[@]}" | sort -n)"
echo "start_to_first_heartbeat_ms $(sed -n 3p <<<"$sorted") ms"
echo "start_to_first_heartbeat_min_ms $(head -n 1 <<<"$sorted") ms"
echo "start_to_first_heartbeat_max_ms $(tail -n 1 <<<"$sorted") ms"

dir="$work/run"
start_run "$dir"
time_first_heartbeat "$dir" >/dev/null
# Sampled SECONDS after the exec, not after the first heartbeat.
wake="$(awk -v e="$(exec_ms "$dir")" -v s="$seconds" 'BEGIN { printf "%.3f\n", e + 1000 * s }')"
now="$(perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 'printf "%.3f", 1000 * clock_gettime(CLOCK_MONOTONIC)')"
sleep "$(awk -v w="$wake" -v n="$now" 'BEGIN { d = (w - n) / 1000; printf "%.3f\n", (d > 0 ? d : 0) }')"
if ! program_alive; then
  echo "the program ended before $seconds s; event log:" >&2
  cat "$dir/log.txt" "$dir/err.txt" >&2
  exit 1
fi
status="/proc/$program_pid/status"
field() { awk -v k="$1:" '$1 == k { print $2 }' "$status"; }
rss="$(field VmRSS)"
anon="$(field RssAnon)"
threads="$(field Threads)"
awk 'NF >= 6 { print $6 }' "/proc/$program_pid/maps" |
  grep -E '/[^/]*\.so(\.[^/]*)?$' | grep -v '/libumockdev-preload\.so' | sort -u >"$out/libraries.txt"
# The desktop stack, by file name: Qt's GUI modules and the plugins only
# they load, X11 and xcb, GL, EGL and Mesa, Wayland, fontconfig, freetype.
gui_stack=(
  -e '/libQt6(Gui|Widgets|OpenGL|OpenGLWidgets|XcbQpa|Wayland[A-Za-z]*|EglFS[A-Za-z]*|Svg|Quick|Qml)\.so'
  -e '/qt6/plugins/(platforms|platformthemes|platforminputcontexts|xcbglintegrations|egldeviceintegrations|wayland-[a-z-]+|imageformats|iconengines|styles)/'
  -e '/lib(X[A-Za-z0-9_-]*|xcb[A-Za-z0-9_-]*|xkbcommon[A-Za-z0-9_-]*|xshmfence|ICE|SM)\.so'
  -e '/lib(GL|GLX|GLdispatch|GLESv[12]|EGL|OpenGL|gbm|gallium|glapi)[A-Za-z0-9_-]*\.so'
  -e '/[^/]*_dri\.so'
  -e '/libwayland-[a-z-]+\.so'
  -e '/lib(fontconfig|freetype)\.so'
)
grep -E "${gui_stack[@]}" \
  "$out/libraries.txt" >"$out/gui-libraries.txt" || true
cp "/proc/$program_pid/maps" "$out/maps.txt"
beats_before_stop="$(awk '$2 == 0' "$dir/requests.txt" | wc -l)"
stop_run
cp "$dir/log.txt" "$dir/requests.txt" "$out/"
cp "$dir/data/config.ini" "$out/" 2>/dev/null || true
[ "$run_status" -eq 0 ] || echo "the run ended with status $run_status after SIGTERM (0 expected)" >&2

echo "rss_kb $rss kB"
echo "rss_anon_kb $anon kB"
echo "threads $threads count"
echo "mapped_libraries $(wc -l <"$out/libraries.txt") count"
if [ -s "$out/gui-libraries.txt" ]; then
  echo "gui_stack_mapped yes bool"
else
  echo "gui_stack_mapped no bool"
fi
echo "gui_stack_libraries $(wc -l <"$out/gui-libraries.txt") count"
echo "heartbeats $beats_before_stop count"
echo "libraries_file $out/libraries.txt path"
echo "output folder (kept): $out" >&2
