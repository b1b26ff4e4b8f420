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

# Waits until FILE holds COUNT lines matching PATTERN (a fixed string).
wait_for() {
  local file=$1 pattern=$2 count=${3:-1} waited=0
  until [ "$(grep -cF -- "$pattern" "$file" 2>/dev/null)" -ge "$count" ]; do
    if [ "$waited" -ge 300 ]; then
      echo "demo: gave up waiting for \"$pattern\" in $file" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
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
service=$started
wait_for "$work/service.out" "pairing "
url=$(sed -n 's/^chat //p' "$work/service.out")
start rin 4 "Rin's tty" "$client" --url "$url" --token Rin --channel lobby
rin=$started
start kai 5 "Kai's tty" "$client" --url "$url" --token Kai --channel lobby
kai=$started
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
wait_for "$work/rin.out" "[lobby] Kai left"
exec 4>&-
wait "$rin" "$kai"
kill "$service"
wait "$service" || true
wait "${views[@]}"  # each view ends once it has shown all its process printed
rm -rf "$work"
trap - EXIT

echo
echo "== the smallest host: examples/demo.c, one session in-process, no network =="
"./$build/examples/ezu_demo"
