# Waiting helpers of the scripts that run the Windows program under Wine;
# sourced. They read $work/out.txt (the program's output) and $pid.

# Polls for a condition for at most $1 seconds.
within() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
log_has() { grep -q -- "$1" "$work/out.txt" 2>/dev/null; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
