#!/usr/bin/env bash
# Connection figures of the real program against the runnable fake workspace, on a private X server
# and session bus:
#   - token exchanges per hour while the app sits idle (the fake's tokens last 900 s), over a run
#     of SECONDS (default 1800); the timer's once-a-minute poll and the event stream run meanwhile;
#   - launch to stream open and server back to stream open after an outage of about 10 s, with the
#     key read from a throwaway keyring: taken from RUNS runs (default 3) of the end-to-end test,
#     which prints them.
# Usage: bench/connection.sh [build dir] [seconds] [runs]   (seconds 0: no idle run)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
IDLE_SECONDS="${2:-1800}"
RUNS="${3:-3}"
APP="$BUILD/app/onyra-corvale-agents"
FAKE="$BUILD/tests/corvale-fake-workspace"
source "$ROOT/bench/lib.sh"

echo "machine: $(nproc) cores, $(lscpu | grep 'Model name' | sed 's/Model name: *//'), $(free -g | awk '/Mem:/ {print $2}') GiB"

# ---- idle: exchanges per hour ----
if [ "$IDLE_SECONDS" -gt 0 ]; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$WORK/display")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  mkdir -p "$WORK/config/Onyra" "$WORK/data" "$WORK/cache" "$WORK/runtime"
  chmod 700 "$WORK/runtime"
  export QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
  export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime"
  export CORVALE_CHARACTERS_DIR="${CORVALE_CHARACTERS_DIR:-$ROOT/resources/Characters}"
  dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$WORK/bus" 5>"$WORK/bus.pid"
  pids+=("$(cat "$WORK/bus.pid")")
  export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$WORK/bus")"
  # A keyring of our own (empty; the key comes from the environment here), so none is started on demand.
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(head -c 24 /dev/urandom | base64 | tr -d '\n') >/dev/null 2>&1 &
  pids+=($!)

  # Each line of the fake's log starts with the second it was written.
  "$FAKE" --port 0 --key bench-key --token-lifetime 900 --notify-every 0 </dev/null 2>&1 \
    > >(while IFS= read -r line; do printf '%s %s\n' "$(date +%s)" "$line"; done >"$WORK/fake.log") &
  pids+=($!)
  for _ in $(seq 100); do grep -q ' Fake Corvale workspace at ' "$WORK/fake.log" 2>/dev/null && break; sleep 0.1; done
  ADDRESS="$(sed -n 's/^[0-9]* Fake Corvale workspace at //p' "$WORK/fake.log")"
  printf '[General]\ncorvaleURL=%s\n' "$ADDRESS" >"$WORK/config/Onyra/Onyra Corvale Agents.ini"

  CORVALE_DESKTOP_KEY=bench-key "$APP" >"$WORK/app.log" 2>&1 &
  pids+=($!)
  sleep "$IDLE_SECONDS"
  exchanges=$(grep -c ' POST /api/auth/desktop/token' "$WORK/fake.log" || true)
  requests=$(grep -c '^[0-9]* [A-Z]* /api/' "$WORK/fake.log" || true)
  streams=$(grep -c ' stream opened' "$WORK/fake.log" || true)
  awk -v e="$exchanges" -v r="$requests" -v s="$streams" -v t="$IDLE_SECONDS" 'BEGIN {
    printf "idle %d s: %d token exchanges (%.1f per hour, the one at launch included), %d requests, %d stream openings\n",
      t, e, e * 3600 / t, r, s }'
  # The gaps between exchanges after the first: the renewal period, which sets the rate at idle.
  awk '/ POST \/api\/auth\/desktop\/token/ { if (last) { gaps = gaps sep ($1 - last) " s"; sep = ", "; n++; sum += $1 - last } last = $1 }
       END { if (n) printf "renewals every %s: %.1f per hour\n", gaps, 3600 * n / sum; else print "no renewal in the run" }' "$WORK/fake.log"
fi

# ---- launch and outage, from the end-to-end test ----
for run in $(seq "$RUNS"); do
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/app_tests" --gtest_filter='EndToEnd.*' 2>&1 | grep '^measured:' | sed "s/^/run $run /"
done
