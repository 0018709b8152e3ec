#!/usr/bin/env bash
# CPU used by the running app with its character idling, over a minute on a private X server.
# Usage: bench/idle_cpu.sh [build dir] [seconds] [--composited]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SECONDS_TO_MEASURE="${2:-60}"
COMPOSITED="${3:-}"
APP="$BUILD/app/onyra-corvale-agents"
WORK="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
if [ "$COMPOSITED" = "--composited" ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
fi
export QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
export XDG_CACHE_HOME="$WORK/cache" CORVALE_CHARACTERS_DIR="${CORVALE_CHARACTERS_DIR:-$ROOT/resources/Characters}"
unset CORVALE_DESKTOP_KEY
"$APP" >"$WORK/app.log" 2>&1 &
app=$!
pids+=($app)
sleep 5 # start-up and "Show"
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$SECONDS_TO_MEASURE"
after=$(ticks)
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$SECONDS_TO_MEASURE" \
  'BEGIN { printf "cpu %.2f s over %d s: %.3f%% of one core\n", (a - b) / hz, s, 100 * (a - b) / hz / s }'
