#!/usr/bin/env bash
# Runs inside a private D-Bus session (see test.sh): an unlocked keyring of its own, then CTest.
set -uo pipefail
BUILD="$1"
JOBS="$2"
PRIVATE="$(mktemp -d)"
export XDG_DATA_HOME="$PRIVATE/data" XDG_CONFIG_HOME="$PRIVATE/config" XDG_CACHE_HOME="$PRIVATE/cache"
export XDG_RUNTIME_DIR="$PRIVATE/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

keyring_pid=""
if command -v gnome-keyring-daemon >/dev/null; then
  # A password on stdin creates and unlocks a fresh login keyring in the private data folder; it is
  # random and thrown away with the folder (an empty one leaves no keyring and every write prompts).
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(head -c 24 /dev/urandom | base64 | tr -d '\n') >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      export CORVALE_TEST_KEYRING=1
      break
    fi
    sleep 0.1
  done
fi
[ -n "${CORVALE_TEST_KEYRING:-}" ] || echo "note: the keyring did not start; the Secret Service tests will be skipped"

ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 120
status=$?

# Every suite once more as a whole, shuffled: a test that depends on the order fails here.
if [ "${CORVALE_SHUFFLED:-1}" != 0 ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/test-shuffled.sh" "$BUILD" "$JOBS" || status=1
fi

if [ -n "$keyring_pid" ]; then
  kill "$keyring_pid" 2>/dev/null
  wait "$keyring_pid" 2>/dev/null
fi
rm -rf "$PRIVATE"
exit $status
