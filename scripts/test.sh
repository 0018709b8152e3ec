#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
# The tests are built warning-free: any warning fails the build.
build -DCORVALE_WERROR=ON
export QT_QPA_PLATFORM=offscreen
unset CORVALE_DESKTOP_KEY
# The key store suite talks to a real Secret Service in a private session bus.
exec dbus-run-session -- bash "$ROOT/scripts/test-session.sh" "$BUILD" "$JOBS"
