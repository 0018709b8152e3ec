#!/usr/bin/env bash
# SIGTERM while a long chat answer streams in: the time from the signal to the real program's exit, its exit
# status, and whether the open activity span was written. Each run has its own Xvfb with openbox, session bus,
# empty keyring and user; a window of another program (xmessage) is in front so that the recorder has a span
# open; the fake workspace streams the answer in many small deltas. The chat is opened with Ctrl+Alt+Space, a
# question typed and sent; SIGTERM goes to the app AFTER seconds after the first delta was due. The app's CPU
# share in the half second before the signal shows it was busy with the stream.
# Cases: a 2 MB answer in 400-character deltas (5,243), sent as fast as the fake can; a 300 KB answer in
# 60-character deltas (5,120), 20 ms apart. Turns of 12 s: the first delta 4.9 s after the question, the reply
# at 12 s. AFTER (at least 0.5) defaults to 0.5, 1 and 3.
# Usage: bench/sigterm_stream.sh [build dir] [runs per case] [after seconds...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-2}"
shift 2 2>/dev/null || shift $#
AFTERS=("$@")
[ ${#AFTERS[@]} -gt 0 ] || AFTERS=(0.5 1 3)
APP="${CORVALE_APP:-$BUILD/app/onyra-corvale-agents}" # CORVALE_APP: another build of the app
FAKE="$BUILD/tests/corvale-fake-workspace"
source "$ROOT/bench/lib.sh"

stop_x() {
  kill "$DBUS_SESSION_BUS_PID" "$wmpid" "$xpid" 2>/dev/null || true
  wait "$wmpid" "$xpid" 2>/dev/null || true
}

run=0
one() { # label, answer bytes, delta bytes, ms between deltas (0: at once), turn ms, seconds after the first delta
  local label=$1 answer=$2 delta=$3 gap=$4 turn=$5 after=$6
  run=$((run + 1))
  start_x
  local home="$WORK/home$run"
  mkdir -p "$home/runtime" "$home/config/Onyra"
  chmod 700 "$home/runtime"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  export XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb
  export CORVALE_CHARACTERS_DIR="${CORVALE_CHARACTERS_DIR:-$ROOT/resources/Characters}"
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(head -c 24 /dev/urandom | base64 | tr -d '\n') >/dev/null 2>&1 &
  local kpid=$!
  xmessage -geometry 400x200+700+100 "another program in front" >/dev/null 2>&1 &
  local mpid=$!
  pids+=("$kpid" "$mpid")
  for _ in $(seq 100); do xdotool search --classname xmessage >/dev/null 2>&1 && break; sleep 0.05; done
  # In front before the app starts: the recorder samples at launch, then every 20 s.
  local front
  front=$(xdotool search --classname xmessage | head -n 1)
  for _ in $(seq 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$front" ] && break
    xdotool windowactivate --sync "$front" >/dev/null 2>&1 || true
    sleep 0.1
  done

  : >"$WORK/fake.log"
  "$FAKE" --port 0 --key bench-key --notify-every 0 --turn-ms "$turn" --answer-bytes "$answer" \
    --delta-bytes "$delta" --delta-ms "$gap" </dev/null >"$WORK/fake.log" 2>&1 &
  local fpid=$!
  pids+=("$fpid")
  for _ in $(seq 100); do grep -q '^Fake Corvale workspace at ' "$WORK/fake.log" && break; sleep 0.1; done
  printf '[General]\ncorvaleURL=%s\n' "$(sed -n 's/^Fake Corvale workspace at //p' "$WORK/fake.log")" \
    >"$home/config/Onyra/Onyra Corvale Agents.ini"
  CORVALE_DESKTOP_KEY=bench-key "$APP" >"$WORK/app.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do grep -q 'stream opened' "$WORK/fake.log" && break; sleep 0.1; done
  sleep 2 # the recorder's span grows past a second
  xdotool key ctrl+alt+space
  sleep 1
  xdotool type --delay 20 "hello"
  xdotool key Return
  for _ in $(seq 200); do grep -q '^POST /api/chat/threads/.*/turn' "$WORK/fake.log" && break; sleep 0.05; done
  # The first delta is due 7/17 of the turn after the turn's request.
  sleep "$(awk -v t="$turn" -v a="$after" 'BEGIN { printf "%.3f", t * 7 / 17 / 1000 + a - 0.5 }')"
  local hz cpu0 cpu1 t0 t1 status=0
  hz=$(getconf CLK_TCK)
  cpu0=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
  sleep 0.5
  cpu1=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
  t0=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || status=$?
  t1=$(date +%s%N)
  local day spans
  day=$(ls "$home/data/Onyra Corvale Agents/Activity/" 2>/dev/null | head -n 1)
  spans=0
  [ -n "$day" ] && spans=$(grep -ci 'xmessage' "$home/data/Onyra Corvale Agents/Activity/$day" || true)
  printf '| %s | %s s | %d ms | %s | %s | %s |\n' "$label" "$after" $(((t1 - t0) / 1000000)) "$status" \
    "$([ "$spans" -gt 0 ] && echo yes || echo no)" \
    "$(awk -v a="$cpu1" -v b="$cpu0" -v hz="$hz" 'BEGIN { printf "%.0f %%", 100 * (a - b) / hz / 0.5 }')"
  kill "$fpid" "$kpid" "$mpid" 2>/dev/null || true
  wait "$fpid" "$kpid" "$mpid" 2>/dev/null || true
  stop_x
}

echo "machine: $(nproc) cores, $(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2 }'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| answer | SIGTERM after the first delta | signal to exit | exit status | span written | app CPU in the 0.5 s before |"
echo "|---|---|---|---|---|---|"
for after in "${AFTERS[@]}"; do
  for _ in $(seq "$RUNS"); do
    # The first delta comes 7/17 of the turn after its request, the reply at the turn's end (after the signal).
    one "2 MB, 5,243 deltas at once" 2097152 400 0 12000 "$after"
    one "300 KB, 5,120 deltas at 50/s" 307200 60 20 12000 "$after"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
