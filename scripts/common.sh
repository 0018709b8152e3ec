# Shared set-up for the run and test commands: install what is missing, configure, build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVALE_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVALE_JOBS:-$(nproc)}"
SANITIZED_BUILD="${CORVALE_SANITIZED_BUILD_DIR:-$ROOT/build-asan}"

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-speech-dev qt6-declarative-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev
  libxcb1-dev libxcb-shape0-dev libxcb-screensaver0-dev libxcb-xfixes0-dev libxcb-xinput-dev libxcb-ewmh-dev libx11-xcb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run: Qt's platform plugins, fonts (a colour emoji font for the agents' answers), the keyring client
  # library QtKeychain loads, the session bus
  qt6-qpa-plugins fontconfig fonts-dejavu-core fonts-noto-color-emoji libsecret-1-0 dbus dbus-daemon dbus-x11
  # tests: a private X session and a private keyring; the desktop entry and metainfo validators and
  # the format check
  xvfb openbox xcompmgr trayer xdotool x11-utils imagemagick gnome-keyring desktop-file-utils appstream
  clang-format
  # the accessibility bus the end-to-end test reads the balloon from
  at-spi2-core
)

install_missing() {
  local missing
  # One query for all: a package counts as present only when fully installed.
  local installed
  installed="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
  missing="$(awk '$1 == "ii" { print $2 }' <<<"$installed" | sort -u |
             comm -13 - <(printf '%s\n' "${PACKAGES[@]}" | sort -u) | tr '\n' ' ')"
  [ -z "${missing// /}" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: $missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# The program and what it loads (the characters are copied beside it as part of its build).
APP_TARGETS=(onyra-corvale-agents)

configure() { # CMake settings for the build folder (the test command asks for -Werror)
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  elif [ $# -gt 0 ]; then
    cmake -S "$ROOT" -B "$BUILD" "$@" >/dev/null
  fi
}

# Everything: the program, the test suites, the benchmarks and the tools.
build() {
  configure "$@"
  cmake --build "$BUILD" -j "$JOBS"
}

# Only what the run command starts.
build_app() {
  configure "$@"
  cmake --build "$BUILD" -j "$JOBS" --target "${APP_TARGETS[@]}"
}

# The same project built with AddressSanitizer and UndefinedBehaviorSanitizer, for the sanitized test
# run (benchmarks and tools are not part of it).
build_sanitized() {
  if [ ! -f "$SANITIZED_BUILD/build.ninja" ]; then
    # -O1 and line tables only: about half the compile time of -O2 -g, with stacks that still name lines.
    cmake -S "$ROOT" -B "$SANITIZED_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVALE_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCORVALE_BUILD_BENCH=OFF -DCORVALE_BUILD_TOOLS=OFF
  fi
  cmake --build "$SANITIZED_BUILD" -j "$JOBS"
}
