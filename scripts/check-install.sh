#!/usr/bin/env bash
# Installs the build into a throwaway prefix and checks that the desktop finds everything it needs:
# the program, the characters, the desktop entry, the icon in the hicolor theme and the AppStream
# metainfo, the last two validated when desktop-file-utils and appstream are installed.
# Usage: check-install.sh <build folder>
set -uo pipefail
BUILD="$1"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT

if ! cmake --install "$BUILD" --prefix "$PREFIX" >"$PREFIX/install.log" 2>&1; then
  cat "$PREFIX/install.log"
  exit 1
fi
status=0
share="$PREFIX/share"
for file in bin/onyra-corvale-agents share/onyra-corvale-agents/Characters/dorak/character.json \
            share/applications/onyra-corvale-agents.desktop \
            share/icons/hicolor/scalable/apps/onyra-corvale-agents.svg \
            share/metainfo/app.onyra.CorvaleAgents.metainfo.xml; do
  if [ ! -s "$PREFIX/$file" ]; then
    echo "not installed: $file"
    status=1
  fi
done
desktop="$share/applications/onyra-corvale-agents.desktop"
icon="$(sed -n 's/^Icon=//p' "$desktop" 2>/dev/null)"
if [ ! -f "$share/icons/hicolor/scalable/apps/$icon.svg" ]; then
  echo "the desktop entry's Icon=$icon is not an installed icon"
  status=1
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || status=1
else
  echo "note: desktop-file-validate is not installed; the desktop entry is not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$share/metainfo/app.onyra.CorvaleAgents.metainfo.xml" || status=1
else
  echo "note: appstreamcli is not installed; the metainfo is not validated"
fi
exit $status
