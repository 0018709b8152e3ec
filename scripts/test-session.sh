#!/usr/bin/env bash
# Runs inside a private D-Bus session: an unlocked keyring, then CTest.
set -euo pipefail
BUILD="$1"
export XDG_DATA_HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
  printf '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
fi
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 120
