#!/usr/bin/env bash
# The networked demo: builds the terminal client, starts the local chat
# service on a free loopback port and lets two players, Rin and Kai, chat
# through it. Halfway the service drops every connection; both clients
# reconnect and rejoin on their own. Each line shows whose terminal printed
# it. Ends with the smallest in-process example, examples/demo.c.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}"

build=build/demo
mkdir -p "$build"
echo "building ezu-chat and the example into $build (a few minutes the first time)..."
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DEZU_BUILD_TESTS=OFF \
         -DEZU_BUILD_BINDINGS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target ezu-chat ezu_demo; } >"$build.log" 2>&1; then
  tail -n 30 "$build.log"
  exit 1
fi
client=$build/tools/chat/ezu-chat

work=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT

# The processes that must still be running, by name: the demo stops as soon
# as one of them ends, saying which and showing the end of what it printed.
declare -A running=()
check_running() {
  local name status
  for name in "${!running[@]}"; do
    kill -0 "${running[$name]}" 2>/dev/null && continue
    status=0
    wait "${running[$name]}" || status=$?
    echo "demo: $name ended unexpectedly (exit status $status); its last output:" >&2
    tail -n 20 "$work/$name.out" >&2
    [ -s "$work/$name.log" ] && tail -n 20 "$work/$name.log" >&2
    exit 1
  done
}

# Waits until FILE holds COUNT lines matching PATTERN (a fixed string), for
# at most a minute.
wait_for() {
  local file=$1 pattern=$2 count=${3:-1} deadline=$((SECONDS + 60))
  until [ "$(grep -cF -- "$pattern" "$file" 2>/dev/null)" -ge "$count" ]; do
    check_running
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "demo: gave up waiting for \"$pattern\" in $file; it holds:" >&2
      tail -n 20 "$file" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# Waits, for at most a minute, until the process NAME has ended on its own,
# and fails with its exit status.
wait_exit() {
  local name=$1 deadline=$((SECONDS + 60))
  local pid=${running[$name]}
  unset "running[$name]"
  while kill -0 "$pid" 2>/dev/null; do
    check_running
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "demo: $name did not exit" >&2
      exit 1
    fi
    sleep 0.1
  done
  wait "$pid"
}

# Starts a process whose input is a pipe held open on descriptor FD, whose
# output goes to $work/NAME.out and is shown as it comes, behind a label,
# until the process has ended. Sets $started to the process's id.
views=()
start() {
  local name=$1 fd=$2 label=$3
  shift 3
  mkfifo "$work/$name.in"
  : >"$work/$name.out"
  # Each process gets none of the descriptors that feed the others: an input
  # ends only when this script closes its one writer.
  "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 3>&- 4>&- 5>&- &
  started=$!
  pids+=("$started")
  running[$name]=$started
  eval "exec $fd>\"$work/$name.in\""
  tail -n +1 -s 0.1 -f --pid="$started" "$work/$name.out" 3>&- 4>&- 5>&- |
    sed -u "s/^/$label | /" 3>&- 4>&- 5>&- &
  views+=($!)
}

# A player types a line: shown, then sent to that player's client.
type_line() {
  local fd=$1 label=$2 line=$3
  echo "$label > $line"
  echo "$line" >&"$fd"
}

echo
echo "== the local chat service and two players in the lobby =="
# The service's log goes to a file; its stdout shows its address and answers.
start service 3 "service  " sh -c 'exec /usr/bin/python3 tools/service/ezu_service.py 2>"$0"' \
  "$work/service.log"
wait_for "$work/service.out" "pairing "
url=$(sed -n 's/^chat //p' "$work/service.out")
start rin 4 "Rin's tty" "$client" --url "$url" --token Rin --channel lobby
start kai 5 "Kai's tty" "$client" --url "$url" --token Kai --channel lobby
wait_for "$work/rin.out" "[lobby] joined"
wait_for "$work/kai.out" "[lobby] joined"

type_line 4 "Rin's tty" "gg! rematch?"
wait_for "$work/rin.out" "delivered"
wait_for "$work/kai.out" "[lobby] Rin: gg! rematch?"
type_line 5 "Kai's tty" "sure, same map"
wait_for "$work/kai.out" "delivered"
wait_for "$work/rin.out" "[lobby] Kai: sure, same map"

echo
echo "== the service drops every connection; the clients reconnect and rejoin =="
echo "drop-all" >&3
wait_for "$work/service.out" "ok drop-all"
wait_for "$work/rin.out" "[lobby] joined" 2
wait_for "$work/kai.out" "[lobby] joined" 2

type_line 5 "Kai's tty" "lag spike, sorry - still on?"
wait_for "$work/kai.out" "delivered" 2
wait_for "$work/rin.out" "[lobby] Kai: lag spike, sorry - still on?"
type_line 4 "Rin's tty" "yep, starting"
wait_for "$work/rin.out" "delivered" 2
wait_for "$work/kai.out" "[lobby] Rin: yep, starting"

echo
echo "== Kai types /quit, Rin's input ends: both close and exit =="
type_line 5 "Kai's tty" "/quit"
wait_exit kai
wait_for "$work/rin.out" "[lobby] Kai left"
exec 4>&-
wait_exit rin
service=${running[service]}
unset "running[service]"
kill "$service"
wait "$service" || true
wait "${views[@]}"  # each view ends once it has shown all its process printed
rm -rf "$work"
trap - EXIT

echo
echo "== the smallest host: examples/demo.c, one session in-process, no network =="
"./$build/examples/ezu_demo"
