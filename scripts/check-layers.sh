#!/usr/bin/env bash
# Fails on an include that runs against the layers: a folder uses only the folders below it, the
# folders below the characters never use Qt Widgets, and X11 calls sit in platform/ only.
# Usage: check-layers.sh <source tree> [Qt's QtWidgets header folder]
set -uo pipefail
ROOT="${1:?source tree}"
WIDGETS_HEADERS="${2:-}"
cd "$ROOT" || exit 2

# The folders from the bottom up; tests/<folder> sits where its folder does.
LAYERS=(platform workspace activity characters stage app)
rank() {
  local i
  for i in "${!LAYERS[@]}"; do
    [ "${LAYERS[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
WIDGETS_FROM="$(rank characters)"

failures=0
fail() {
  echo "$1: $2"
  failures=$((failures + 1))
}

check_file() { # file, the rank of its folder, the folder's name, the rank Widgets are judged by
  local file="$1" own="$2" name="$3" widgets_rank="${4:-$2}" line number include target
  local pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*(.*)$'
  while IFS=: read -r number line; do
    [[ "$line" =~ $pattern ]] || continue
    include="${BASH_REMATCH[1]}"
    case "$include" in
      \"*/*)
        target="${include#\"}"
        # The doubles in support/<folder>/ count as that folder.
        [[ "$target" == support/*/* ]] && target="${target#support/}"
        target="${target%%/*}"
        local r
        r="$(rank "$target")"
        if [ "$r" -gt "$own" ]; then
          fail "$file:$number" "$name may not include $target/ (it sits above): $include"
        fi
        ;;
      \<*)
        target="${include#<}"
        target="${target%%>*}"
        if [ "$widgets_rank" -lt "$WIDGETS_FROM" ]; then
          if [[ "$target" == QtWidgets/* ]] ||
             { [ -n "$WIDGETS_HEADERS" ] && [[ "$target" != */* ]] && [ -f "$WIDGETS_HEADERS/$target" ]; }; then
            fail "$file:$number" "$name may not use Qt Widgets: $include"
          fi
        fi
        if [ "$name" != platform ] && [[ "$file" != tests/* ]] && [[ "$target" == xcb/* || "$target" == X11/* ]]; then
          fail "$file:$number" "X11 calls belong behind platform/: $include"
        fi
        ;;
    esac
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
}

for folder in "${LAYERS[@]}"; do
  own="$(rank "$folder")"
  # tests/support/<folder> holds the test doubles of that folder's interfaces.
  for base in "$folder" "tests/$folder" "tests/support/$folder"; do
    [ -d "$base" ] || continue
    while IFS= read -r -d '' file; do
      check_file "$file" "$own" "$base"
    done < <(find "$base" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
  done
done
# The rest of the shared test support serves every suite, so it includes no more than the workspace;
# the build keeps Widgets out of the entry that the lower suites use.
support_layers=()
for folder in "${LAYERS[@]}"; do
  support_layers+=(-path "tests/support/$folder" -prune -o)
done
while IFS= read -r -d '' file; do
  check_file "$file" "$(rank workspace)" tests/support "$(rank app)"
done < <(find tests/support "${support_layers[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "layers: every include runs downward"
