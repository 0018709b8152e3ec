#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then again, built with sanitizers.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
# The tests are built warning-free: any warning fails the build.
build -DCORVALE_WERROR=ON
export QT_QPA_PLATFORM=offscreen
unset CORVALE_DESKTOP_KEY
# The key store suite talks to a real Secret Service in a private session bus.
dbus-run-session -- bash "$ROOT/scripts/test-session.sh" "$BUILD" "$JOBS"

# ---- the same suite under AddressSanitizer and UndefinedBehaviorSanitizer ----
# Any report, a leak included and in a child process a test starts too, ends that process with an
# error, so its test fails. Suppressions name only reports inside Qt or system libraries; they match
# the whole allocation stack, which the fast unwinder cuts short inside Qt.
build_sanitized
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:print_stacktrace=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp"
# The shuffled pass ran above; here the cases run once each, to keep the command's time down.
export CORVALE_SHUFFLED=0
exec dbus-run-session -- bash "$ROOT/scripts/test-session.sh" "$SANITIZED_BUILD" "$JOBS"
