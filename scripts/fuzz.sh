#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs each for FUZZ_SECONDS
# (default 60) seconds on a fresh corpus; a crash, a sanitizer report, a
# leak or a broken reference property fails the run (the input that did it,
# or for a leak the run's corpus, is kept in the build folder). Ends with a
# table of each target's executions per second and peak memory. Up to four
# targets run at a time, one a core.
# Called by scripts/test.sh; expects setup.sh to have run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_BUILD_DIR:-$here/build}-fuzz"
seconds="${FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARTEK_BUILD_TESTS=OFF -DVARTEK_BUILD_BENCH=OFF -DVARTEK_BUILD_TOOLS=OFF \
  -DVARTEK_BUILD_FUZZ=ON -DVARTEK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Targets run side by side, one a core up to four: each is single-threaded,
# and on a two-core machine one after another would take 13 minutes.
jobs_at_once="$(nproc)"
[ "$jobs_at_once" -gt 4 ] && jobs_at_once=4

# Fuzzes one target; its log, its table row and a FAILED mark go to $work.
fuzz_one() {
  local target="$1" name
  name="$(basename "$target")"
  mkdir "$work/$name"
  # A target's own flags (fuzz/<name>.options, one per line): an input
  # size bound where longer inputs only repeat what shorter ones reach.
  local flags=()
  [ -f "$here/fuzz/$name.options" ] && mapfile -t flags <"$here/fuzz/$name.options"
  # Its dictionary (fuzz/<name>.dict): tokens worth trying whole.
  [ -f "$here/fuzz/$name.dict" ] && flags+=("-dict=$here/fuzz/$name.dict")
  echo "fuzzing $name for $seconds s ${flags[*]}" >"$work/$name.head"
  # -detect_leaks=0: libFuzzer then installs no malloc and free hooks, which
  # counted every allocation with a locked instruction (about a tenth of a
  # run's time). Leaks are still looked for once, when the run ends, and
  # fail it; the corpus is then kept, and replaying it finds the input:
  #   ASAN_OPTIONS=malloc_context_size=30 <target> <corpus>/*
  if ! (cd "$work" && "$target" "${flags[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -detect_leaks=0 -artifact_prefix="$build/$name-" -print_final_stats=1 "$work/$name" \
        >"$work/$name.log" 2>&1); then
    rm -rf "$build/$name-corpus"
    cp -r "$work/$name" "$build/$name-corpus"
    echo "$name FAILED (its corpus is kept in $build/$name-corpus)" >"$work/$name.row"
    touch "$work/$name.failed"
    return
  fi
  awk -v name="$name" '
    /stat::number_of_executed_units:/ { runs = $2 }
    /stat::average_exec_per_sec:/ { speed = $2 }
    /stat::peak_rss_mb:/ { rss = $2 }
    END { printf "%-22s %12s %14s %10s\n", name, runs, speed, rss }' "$work/$name.log" >"$work/$name.row"
}

targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait

status=0
: >"$work/table"
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  cat "$work/$name.head"
  if [ -e "$work/$name.failed" ]; then
    status=1
    tail -n 40 "$work/$name.log"
  else
    tail -n 5 "$work/$name.log"
  fi
  cat "$work/$name.row" >>"$work/table"
done
table="$work/table"

echo
echo "fuzz targets, $seconds s each:"
printf "%-22s %12s %14s %10s\n" "target" "executions" "executions/s" "peak MB"
cat "$table"
exit "$status"
