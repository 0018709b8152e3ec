# Shared by the bench scripts: a scratch folder, the processes to end at exit, and a private X session.
# Source it after setting `set -euo pipefail`.
WORK="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK" 2>/dev/null || true
}
trap cleanup EXIT

start_x() { # starts Xvfb and openbox; sets DISPLAY
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
  xpid=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$WORK/display")"
  openbox --sm-disable >/dev/null 2>&1 &
  wmpid=$!
  pids+=("$xpid" "$wmpid")
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  # A session bus of its own, so that nothing autolaunches one that outlives the run.
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
}
