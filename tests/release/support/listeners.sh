# Sourced by the release checks, for programs that print where they listen.
# start_listener VAR LOG PREFIX COMMAND... starts COMMAND in the background,
# its stderr in LOG, waits for its stdout line "PREFIX ADDRESS" and sets VAR
# to ADDRESS. await_listener_line VAR PREFIX does the same for a later line of
# the program started last. stop_listeners stops every program started so.
listener_pids=()

start_listener() {
  local var=$1 log=$2 prefix=$3
  shift 3
  mkfifo "$log.out"
  "$@" >"$log.out" 2>"$log" </dev/null &
  listener_pids+=($!)
  listener_log=$log listener_command=$*
  # Kept open to the end: the program may print more, and must not find its
  # output closed.
  exec {listener_fd}<"$log.out"
  await_listener_line "$var" "$prefix"
}

await_listener_line() {
  local var=$1 prefix=$2 line
  while read -r -t 60 -u "$listener_fd" line; do
    if [[ $line == "$prefix "* ]]; then
      printf -v "$var" '%s' "${line#"$prefix "}"
      return 0
    fi
  done
  echo "$listener_command printed no '$prefix' line; its log:" >&2
  cat "$listener_log" >&2
  return 1
}

stop_listeners() {
  local pid
  for pid in "${listener_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  listener_pids=()
}
