#!/usr/bin/env bash
# Removes what `cmake --install <build folder>` put there, as its install_manifest.txt lists it, and brings the
# desktop's caches up to date again. The user's own data (settings, activity log, reports, the desktop key in
# the keyring) and an autostart entry of theirs are left where they are.
# Usage: uninstall.sh <build folder>   (the `uninstall` target of the build runs it)
set -uo pipefail
BUILD="${1:?build folder}"
MANIFEST="$BUILD/install_manifest.txt"
if [ ! -f "$MANIFEST" ]; then
  echo "nothing to uninstall: $MANIFEST is missing (it is written by cmake --install $BUILD)"
  exit 1
fi

# Files in a folder the user cannot write (a system prefix) go through sudo, as the install did.
remove() {
  rm -f -- "$1" 2>/dev/null && [ ! -e "$1" ] && return 0
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo rm -f -- "$1"
}

status=0
removed=0
data=""
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  case "$file" in
    */applications/onyra-corvale-agents.desktop) data="${file%/applications/*}" ;;
  esac
  if [ -e "$file" ] || [ -L "$file" ]; then
    if remove "$file"; then
      removed=$((removed + 1))
    else
      echo "could not remove $file"
      status=1
    fi
  fi
done <"$MANIFEST"

if [ -n "$data" ]; then
  # The app's own folder goes with its last file; shared folders (bin, applications, icons) stay.
  if [ -d "$data/onyra-corvale-agents" ]; then
    find "$data/onyra-corvale-agents" -depth -type d -empty -delete 2>/dev/null ||
      { [ "$(id -u)" -ne 0 ] && sudo find "$data/onyra-corvale-agents" -depth -type d -empty -delete; }
  fi
  if [ -w "$data/applications" ] || [ "$(id -u)" -eq 0 ]; then
    cmake -DCORVALE_DATA_DIR="$data" -P "$(dirname "${BASH_SOURCE[0]}")/refresh-desktop-caches.cmake"
  else
    sudo cmake -DCORVALE_DATA_DIR="$data" -P "$(dirname "${BASH_SOURCE[0]}")/refresh-desktop-caches.cmake"
  fi
fi

config="${XDG_CONFIG_HOME:-$HOME/.config}"
share="${XDG_DATA_HOME:-$HOME/.local/share}"
echo "Removed $removed installed file(s)."
echo "Your own data stay: the settings ($config/Onyra/), the activity log and the reports ($share/Onyra Corvale Agents/),"
echo "the desktop key in your keyring, and an autostart entry if you turned on launch at login"
echo "($config/autostart/onyra-corvale-agents.desktop). Remove them by hand if you want them gone."
exit $status
