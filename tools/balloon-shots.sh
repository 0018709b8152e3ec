#!/usr/bin/env bash
# Screenshots of the balloon and the report panel, for looking at them.
#   tools/balloon-shots.sh [out-dir]          on a private Xvfb with xcompmgr (translucency over a backdrop)
#   NOCOMP=1 tools/balloon-shots.sh [dir]     the same without a compositor (the opaque, shaped fallback)
#   OFFSCREEN=1 tools/balloon-shots.sh [dir]  grabbed offscreen and laid over light and dark backdrops
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build/shots}"
BIN="${CORVALE_BUILD_DIR:-$ROOT/build}/tests/characters_tests"
mkdir -p "$OUT"
run() { CORVALE_SHOTS_DIR="$OUT" "$BIN" --gtest_also_run_disabled_tests --gtest_filter='BalloonShots.*'; }
if [ -n "${OFFSCREEN:-}" ]; then
  QT_QPA_PLATFORM=offscreen run
  exit
fi
DISPLAY_NUM=":$((90 + RANDOM % 9))"
Xvfb "$DISPLAY_NUM" -screen 0 1280x800x24 -nolisten tcp &
XVFB=$!
trap 'kill ${COMP:-} ${WM:-} $XVFB 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$DISPLAY_NUM" openbox >/dev/null 2>&1 &
WM=$!
COMP=""
if [ -z "${NOCOMP:-}" ]; then
  DISPLAY="$DISPLAY_NUM" xcompmgr -n &
  COMP=$!
fi
sleep 0.5
DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb run
