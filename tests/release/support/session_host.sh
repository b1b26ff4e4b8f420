# Sourced by the release checks of the session library, after listeners.sh:
# examples/session_host.c, built from an artifact, says a line through the
# local chat service with a token from pairing.
#
# start_chat_service LOG starts the local chat service on free ports and sets
# chat_url and pairing_url; stop_listeners stops it.
# check_session_host PROGRAM WORK [RUNNER...] says a line with PROGRAM (its
# output goes to WORK/), run by RUNNER when given (an emulator), and fails
# unless it exits 0 with the line delivered and the session closed, the player
# shown by the name paired and never by the token.

start_chat_service() {
  start_listener chat_url "$1" chat /usr/bin/python3 tools/service/ezu_service.py
  await_listener_line pairing_url pairing
}

check_session_host() {
  local program=$1 work=$2
  shift 2
  local name=Aiko$RANDOM text="hello from $program" token status=0
  token=$(/usr/bin/python3 tests/release/session_token.py "$pairing_url" "$name")
  # The host ends by itself; the limit only bounds a fault.
  EZU_CHAT_TOKEN=$token timeout 120 "$@" "$program" "$chat_url" lobby "$text" \
    >"$work/session_host.out" 2>"$work/session_host.err" </dev/null || status=$?
  local problem=
  if [ "$status" -ne 0 ]; then
    problem="exit status $status"
  elif [ "$(head -n 1 "$work/session_host.out" | cut -d ' ' -f 1)" != connecting ] ||
      [ "$(tail -n 1 "$work/session_host.out" | cut -d ' ' -f 1)" != closed ]; then
    problem="its events do not run from connecting to closed"
  elif ! grep -q '^delivered ' "$work/session_host.out"; then
    problem="no delivered event"
  elif ! grep -q "^ready .*\"name\":\"$name\"" "$work/session_host.out"; then
    problem="the service did not know the player as $name"
  elif grep -qF "$token" "$work/session_host.out" "$work/session_host.err"; then
    problem="the token shows in its output"
  fi
  if [ -n "$problem" ]; then
    echo "session_host: $problem; its output:"
    cat "$work/session_host.out" "$work/session_host.err"
    return 1
  fi
  echo "session_host: delivered and closed ($(wc -l <"$work/session_host.out") events)"
}
