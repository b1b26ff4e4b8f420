# Sourced by the release checks, for programs that print where they listen.
# start_listener VAR LOG PREFIX COMMAND... starts COMMAND in the background,
# its stderr in LOG, waits for its stdout line "PREFIX ADDRESS" and sets VAR
# to ADDRESS. stop_listeners stops every program started so.
listener_pids=()

start_listener() {
  local var=$1 log=$2 prefix=$3 line fd
  shift 3
  mkfifo "$log.out"
  "$@" >"$log.out" 2>"$log" </dev/null &
  listener_pids+=($!)
  # Kept open to the end: the program may print more, and must not find its
  # output closed.
  exec {fd}<"$log.out"
  while read -r -t 60 -u "$fd" line; do
    if [[ $line == "$prefix "* ]]; then
      printf -v "$var" '%s' "${line#"$prefix "}"
      return 0
    fi
  done
  echo "$* printed no '$prefix' line; its log:" >&2
  cat "$log" >&2
  return 1
}

stop_listeners() {
  local pid
  for pid in "${listener_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
