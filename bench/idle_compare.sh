#!/usr/bin/env bash
# Idle cost of the app beside reference programs, in one run and under the same load. Each program runs alone on
# its own Xvfb with openbox; after a warm-up its user + system time is read from /proc over the measured seconds,
# once with the pointer resting and once while a script moves it across the screen as a mouse does (device motion
# through XTest, not warps). Then resident memory, threads, wake-ups of the process, and the time from launch to
# the app's character window being mapped (median of 7 launches). Last, resident memory of the app connected to
# the fake workspace: at launch, after each of the four personas has been on stage once (the first one shown
# again), and while and after a chat answer of 2 MB is shown.
# Usage: bench/idle_compare.sh [build dir] [seconds] [warm-up seconds] [all|idle|memory]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
MEASURE="${2:-60}"
WARMUP="${3:-5}"
PART="${4:-all}"
APP="$BUILD/app/onyra-corvale-agents"
REFERENCE="$BUILD/bench/idle_reference"
MAPTIME="$BUILD/bench/map_time"
FAKE="$BUILD/tests/corvale-fake-workspace"
source "$ROOT/bench/lib.sh"
hz=$(getconf CLK_TCK)
ONEKO="$(command -v oneko || { [ -x /usr/games/oneko ] && echo /usr/games/oneko; } || true)"

stop_x() {
  kill "$DBUS_SESSION_BUS_PID" "$wmpid" "$xpid" 2>/dev/null || true
  wait "$wmpid" "$xpid" 2>/dev/null || true
}

user_env() { # a user of its own for the app
  runs=$((${runs:-0} + 1))
  local home="$WORK/home$runs"
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  export XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb
  export CORVALE_CHARACTERS_DIR="${CORVALE_CHARACTERS_DIR:-$ROOT/resources/Characters}"
  unset CORVALE_DESKTOP_KEY
}

# Device motion back and forth across the screen, about 100 steps a second.
mover() {
  local right=() left=()
  for _ in $(seq 100); do
    right+=(mousemove_relative 10 0 sleep 0.01)
    left+=(mousemove_relative -- -10 0 sleep 0.01)
  done
  xdotool mousemove 100 400
  while :; do xdotool "${right[@]}" "${left[@]}" >/dev/null 2>&1 || true; done
}

wakeups() { # voluntary + involuntary context switches of all threads
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}

results=()
measure() { # label, pointer (still|moving), command...
  local label=$1 pointer=$2
  shift 2
  start_x
  user_env
  xdotool mousemove 200 200
  "$@" >"$WORK/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local mpid=""
  sleep "$WARMUP"
  if [ "$pointer" = moving ]; then
    mover &
    mpid=$!
    pids+=("$mpid")
    sleep 1
  fi
  local t0 w0 t1 w1
  t0=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
  w0=$(wakeups $pid)
  sleep "$MEASURE"
  t1=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
  w1=$(wakeups $pid)
  local rss threads
  rss=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/$pid/status)
  threads=$(ls /proc/$pid/task | wc -l)
  if [ -n "$mpid" ]; then
    kill "$mpid" 2>/dev/null || true
    wait "$mpid" 2>/dev/null || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_x
  local cpu wps
  cpu=$(awk -v a="$t1" -v b="$t0" -v hz="$hz" -v s="$MEASURE" 'BEGIN { printf "%.3f", 100 * (a - b) / hz / s }')
  wps=$(awk -v a="$w1" -v b="$w0" -v s="$MEASURE" 'BEGIN { printf "%.1f", (a - b) / s }')
  results+=("$label|$pointer|$cpu|$rss|$threads|$wps")
  echo "measured: $label, pointer $pointer: cpu $cpu %, rss $rss MB, threads $threads, wake-ups $wps/s" >&2
}

rss_of() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status; }
shown_windows() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

memory_run() {
  start_x
  user_env
  # A keyring of its own (empty: the key comes from the environment), so that none is started on demand.
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(head -c 24 /dev/urandom | base64 | tr -d '\n') >/dev/null 2>&1 &
  pids+=($!)
  local answer=$((2 * 1024 * 1024))
  "$FAKE" --port 0 --key bench-key --notify-every 0 --turn-ms 1000 --answer-bytes "$answer" </dev/null \
    >"$WORK/fake.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^Fake Corvale workspace at ' "$WORK/fake.log" 2>/dev/null && break; sleep 0.1; done
  local address
  address="$(sed -n 's/^Fake Corvale workspace at //p' "$WORK/fake.log")"
  mkdir -p "$XDG_CONFIG_HOME/Onyra"
  printf '[General]\ncorvaleURL=%s\n' "$address" >"$XDG_CONFIG_HOME/Onyra/Onyra Corvale Agents.ini"
  CORVALE_DESKTOP_KEY=bench-key "$APP" >"$WORK/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do grep -q 'stream opened' "$WORK/fake.log" && break; sleep 0.1; done
  sleep "$WARMUP"
  local launch personas shown closed
  launch=$(rss_of "$pid")
  # A second launch hands its link to the running copy; each switch plays Hide and Show.
  for id in temsa rulo yvra dorak; do
    CORVALE_DESKTOP_KEY=bench-key "$APP" "onyracorvale://agent?name=$id" >/dev/null 2>&1 || true
    sleep 2
  done
  sleep 3
  personas=$(rss_of "$pid")
  xdotool key ctrl+alt+space
  sleep 1
  xdotool type --delay 20 "hello"
  xdotool key Return
  for _ in $(seq 100); do grep -q '^POST /api/chat/threads/.*/turn' "$WORK/fake.log" && break; sleep 0.1; done
  sleep 6
  shown=$(rss_of "$pid")
  local open_windows closed_windows
  open_windows=$(shown_windows "$pid")
  xdotool key Escape
  sleep 5
  closed=$(rss_of "$pid")
  closed_windows=$(shown_windows "$pid")
  [ "$closed_windows" -lt "$open_windows" ] || echo "warning: the balloon did not close ($open_windows windows shown, then $closed_windows)" >&2
  if [ -n "${CORVALE_BENCH_TRIM:-}" ]; then # what a heap trim would give back at this point
    gdb -p "$pid" -batch -ex 'call (int) malloc_trim(0)' >/dev/null 2>&1 || true
    echo "after malloc_trim from a debugger: $(rss_of "$pid") MB" >&2
  fi
  grep -q '^POST /api/chat/threads/.*/turn' "$WORK/fake.log" || echo "warning: no chat turn reached the fake" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_x
  echo
  echo "resident memory of the app, MB (one character shown unless said):"
  echo "| at launch | after the four personas, the first shown again | 2 MB answer shown | its balloon closed |"
  echo "|---|---|---|---|"
  echo "| $launch | $personas | $shown | $closed |"
}

echo "machine: $(nproc) cores, $(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2 }'), load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$PART" = memory ]; then
  memory_run
  exit 0
fi
echo "each figure over ${MEASURE} s after ${WARMUP} s of warm-up"
for pointer in still moving; do
  measure "this app" "$pointer" "$APP"
  measure "this app without XInput 2 (the old glance)" "$pointer" env CORVALE_NO_XINPUT=1 "$APP"
  measure "bare Qt window, 15 Hz QCursor::pos()" "$pointer" "$REFERENCE" --timer
  measure "bare Qt window, no timer" "$pointer" "$REFERENCE"
  if [ -n "$ONEKO" ]; then
    measure "oneko" "$pointer" "$ONEKO"
  fi
done

ref_cpu() { # the still/moving figure of one reference
  for r in "${results[@]}"; do
    IFS='|' read -r l p c _ <<<"$r"
    if [ "$l" = "$1" ] && [ "$p" = "$2" ]; then echo "$c"; return; fi
  done
  echo ""
}
echo
printf '| %-44s | %-7s | %-10s | %-12s | %-11s | %-6s | %-7s | %-13s |\n' program pointer "CPU %" "× bare 15 Hz" "× oneko" "RSS MB" threads "wake-ups / s"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" ---------  ------------ -------------- ------------- -------- --------- ---------------
for r in "${results[@]}"; do
  IFS='|' read -r l p c m t w <<<"$r"
  bare=$(ref_cpu "bare Qt window, 15 Hz QCursor::pos()" "$p")
  neko=$(ref_cpu oneko "$p")
  rb=$(awk -v c="$c" -v r="$bare" 'BEGIN { if (r > 0) printf "%.2f", c / r; else print "-" }')
  rn=$(awk -v c="$c" -v r="$neko" 'BEGIN { if (r > 0) printf "%.2f", c / r; else print "-" }')
  printf '| %-44s | %-7s | %-10s | %-12s | %-11s | %-6s | %-7s | %-13s |\n' "$l" "$p" "$c" "$rb" "$rn" "$m" "$t" "$w"
done

echo
echo "launch to the character window mapped (7 launches):"
start_x
user_env
"$MAPTIME" 7 "$APP"
echo "the same for the bare Qt window:"
"$MAPTIME" 7 "$REFERENCE"
stop_x
if [ "$PART" = all ]; then
  memory_run
fi
