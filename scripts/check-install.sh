#!/usr/bin/env bash
# Installs the build into a throwaway prefix and checks that the desktop finds everything it needs:
# the program, the characters, the desktop entry, the icon in the hicolor theme and the AppStream
# metainfo, the last two validated when desktop-file-utils and appstream are installed; that the
# install told the desktop's caches of the link handler and the icon; and that the uninstall script
# removes what the install put there and nothing else.
# Usage: check-install.sh <build folder>
set -uo pipefail
BUILD="$1"
PREFIX="$(mktemp -d)"
MANIFEST="$BUILD/install_manifest.txt"
# The install writes its manifest into the build; the user's own install keeps its record.
SAVED=""
if [ -f "$MANIFEST" ]; then
  SAVED="$PREFIX.manifest"
  cp -p "$MANIFEST" "$SAVED"
fi
restore() {
  if [ -n "$SAVED" ]; then mv -f "$SAVED" "$MANIFEST"; else rm -f "$MANIFEST"; fi
  rm -rf "$PREFIX"
}
trap restore EXIT

# A theme index and another program's entry, as a real prefix has them: the icon cache is made for an
# indexed theme, and the uninstall leaves both.
mkdir -p "$PREFIX/share/icons/hicolor" "$PREFIX/share/applications"
printf '[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=64\nType=Scalable\n' \
  >"$PREFIX/share/icons/hicolor/index.theme"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%u\nMimeType=x-scheme-handler/other;\n' \
  >"$PREFIX/share/applications/other.desktop"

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

# Links reach the app only once the desktop entry database knows its scheme.
cache="$share/applications/mimeinfo.cache"
if command -v update-desktop-database >/dev/null; then
  grep -q '^x-scheme-handler/onyracorvale=onyra-corvale-agents.desktop' "$cache" 2>/dev/null ||
    { echo "the install left the desktop entry database without the onyracorvale: handler"; status=1; }
fi
if command -v gtk-update-icon-cache >/dev/null && [ ! -s "$share/icons/hicolor/icon-theme.cache" ]; then
  echo "the install made no icon cache for the indexed hicolor theme"
  status=1
fi

mapfile -t installed <"$MANIFEST"
if ! bash "$(dirname "${BASH_SOURCE[0]}")/uninstall.sh" "$BUILD" >"$PREFIX/uninstall.log" 2>&1; then
  echo "the uninstall failed:"
  cat "$PREFIX/uninstall.log"
  status=1
fi
for file in "${installed[@]}"; do
  [ -e "$file" ] && { echo "the uninstall left $file"; status=1; }
done
[ -e "$share/onyra-corvale-agents" ] && { echo "the uninstall left $share/onyra-corvale-agents"; status=1; }
for file in share/applications/other.desktop share/icons/hicolor/index.theme; do
  [ -f "$PREFIX/$file" ] || { echo "the uninstall removed $file, which it did not install"; status=1; }
done
if command -v update-desktop-database >/dev/null && grep -q onyracorvale "$cache" 2>/dev/null; then
  echo "the desktop entry database still names the onyracorvale: handler after the uninstall"
  status=1
fi
for said in "Your own data stay" "autostart"; do
  grep -q "$said" "$PREFIX/uninstall.log" ||
    { echo "the uninstall does not say that the user's data and autostart entry stay:"; cat "$PREFIX/uninstall.log"; status=1; break; }
done
exit $status
