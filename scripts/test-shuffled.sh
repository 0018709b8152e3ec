#!/usr/bin/env bash
# Runs each suite whole, in a shuffled order, so a test that leans on what ran before it fails here.
# The seed is printed; CORVALE_TEST_SEED=<seed> replays the same orders.
# Usage: test-shuffled.sh <build folder> [parallel runs]
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
JOBS="${2:-4}"
SEED="${CORVALE_TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
LOGS="$(mktemp -d)"
echo "Shuffled suites, seed $SEED (replay with CORVALE_TEST_SEED=$SEED)"

run_suite() { # suite executable
  local name
  name="$(basename "$1")"
  # The folder CTest runs the cases in.
  (cd "$BUILD/tests" && timeout 900 "$1" --gtest_shuffle --gtest_random_seed="$SEED" >"$LOGS/$name.log" 2>&1)
  echo $? >"$LOGS/$name.rc"
}

running=0
for suite in "$BUILD"/tests/*_tests; do
  [ -f "$suite" ] && [ -x "$suite" ] || continue
  run_suite "$suite" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for rc in "$LOGS"/*.rc; do
  name="$(basename "$rc" .rc)"
  if [ "$(cat "$rc")" = 0 ]; then
    echo "  $name: passed"
  else
    status=1
    echo "  $name: FAILED (replay: cd $BUILD/tests && ./$name --gtest_shuffle --gtest_random_seed=$SEED)"
    grep -E '^\[  FAILED  \]|Failure$' "$LOGS/$name.log" | grep -v 'listed below' | head -40 | sed 's/^/    /'
    tail -n 5 "$LOGS/$name.log" | sed 's/^/    /'
  fi
done
rm -rf "$LOGS"
exit $status
