#!/usr/bin/env bash
# Runs the run and test commands with cmake, the package tools and the test session stood in for, records
# what each asks cmake to build, and asks the real build which programs that links: the run command links
# the app alone, the test command every program the build knows.
# Usage: check-build-commands.sh <source tree> <build folder>
set -uo pipefail
ROOT="$(cd "${1:?source tree}" && pwd)"
REAL="$(cd "${2:?build folder}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if ! command -v ninja >/dev/null || [ ! -f "$REAL/build.ninja" ]; then
  echo "note: not a Ninja build; the build commands are not checked"
  exit 0
fi

# Stand-ins: cmake writes down its arguments, the rest do nothing.
mkdir -p "$WORK/bin" "$WORK/build/app" "$WORK/build-asan"
cat >"$WORK/bin/cmake" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$CALLS"
EOF
for tool in sudo apt-get dbus-run-session; do
  printf '#!/bin/sh\nexit 0\n' >"$WORK/bin/$tool"
done
printf '#!/bin/sh\nexit 0\n' >"$WORK/build/app/onyra-corvale-agents"
chmod +x "$WORK"/bin/* "$WORK/build/app/onyra-corvale-agents"
touch "$WORK/build/build.ninja" "$WORK/build-asan/build.ninja"

# The programs of the real build, as its own target list names them.
mapfile -t programs < <(ninja -C "$REAL" -t targets all | sed -n 's/: CXX_EXECUTABLE_LINKER.*//p' |
  grep -v -e '^/' -e '\.cmake$' | sort)
app="$(printf '%s\n' "${programs[@]}" | grep -x 'app/onyra-corvale-agents')"
if [ -z "$app" ] || [ "${#programs[@]}" -lt 2 ]; then
  echo "the build's target list names no app or no other program: ${programs[*]}"
  exit 1
fi

# The programs that building these targets links (all targets when none is named).
linked() {
  ninja -C "$REAL" -t commands "$@" | grep -oE -- "-o ($(printf '%s|' "${programs[@]}" | sed 's/|$//'))( |$)" |
    awk '{ print $2 }' | sort -u
}

status=0
check() { # command script, what it must link ("app" or "all")
  local calls="$WORK/$1.calls" line targets=()
  : >"$calls"
  PATH="$WORK/bin:$PATH" CALLS="$calls" CORVALE_BUILD_DIR="$WORK/build" CORVALE_SANITIZED_BUILD_DIR="$WORK/build-asan" \
    bash "$ROOT/scripts/$1" >"$WORK/$1.log" 2>&1 </dev/null
  line="$(grep -m1 -- "--build $WORK/build " "$calls")"
  if [ -z "$line" ]; then
    echo "$1 builds nothing:"
    cat "$calls" "$WORK/$1.log"
    status=1
    return
  fi
  read -ra words <<<"${line#*--target}"
  [[ "$line" == *--target* ]] && targets=("${words[@]}")
  local got want
  got="$(linked "${targets[@]}")"
  if [ "$2" = app ]; then want="$app"; else want="$(printf '%s\n' "${programs[@]}")"; fi
  if [ "$got" != "$want" ]; then
    echo "$1 (cmake $line) links:"
    echo "$got" | sed 's/^/  /'
    echo "instead of:"
    echo "$want" | sed 's/^/  /'
    status=1
  fi
}
check run.sh app
check test.sh all
[ "$status" = 0 ] && echo "build commands: the run command links the app alone, the test command all ${#programs[@]} programs"
exit $status
