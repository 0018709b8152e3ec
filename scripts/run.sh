#!/usr/bin/env bash
# Installs what is missing, builds the app (not the tests, benchmarks or tools), and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_app
exec "$BUILD/app/onyra-corvale-agents" "$@"
