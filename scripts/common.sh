# Shared set-up for the run and test commands: install what is missing, configure, build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVALE_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVALE_JOBS:-$(nproc)}"

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-speech-dev qt6-declarative-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev
  libxcb1-dev libxcb-shape0-dev libxcb-screensaver0-dev libxcb-xfixes0-dev libxcb-ewmh-dev libx11-xcb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run: Qt's platform plugins, fonts, the keyring client library QtKeychain loads, the session bus
  qt6-qpa-plugins fontconfig fonts-dejavu-core libsecret-1-0 dbus dbus-daemon dbus-x11
  # tests: a private X session, a private keyring, and the accessibility bus the end-to-end test reads the balloon from
  xvfb openbox xcompmgr trayer xdotool x11-utils imagemagick gnome-keyring at-spi2-core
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

build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD" -j "$JOBS"
}
