#!/usr/bin/env bash
# Fails when a changed line of C++ is not as clang-format (the repository's .clang-format) writes it.
# Changed means since the merge base with main, or in the last commit when this is main itself, plus
# what is not committed yet; new files are checked whole. Untouched lines of older files are left be.
# Usage: check-format.sh <source tree>
set -uo pipefail
cd "${1:?source tree}" || exit 2

FORMAT="$(command -v clang-format || command -v clang-format-14 || true)"
FORMAT_DIFF="$(command -v clang-format-diff || command -v clang-format-diff-14 || true)"
if [ -z "$FORMAT" ] || [ -z "$FORMAT_DIFF" ]; then
  echo "note: clang-format is not installed; the format is not checked"
  exit 0
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "note: not a git checkout; the format is not checked"
  exit 0
fi

head="$(git rev-parse -q --verify HEAD)"
base=""
for main in main origin/main; do
  if git rev-parse -q --verify "$main" >/dev/null; then
    base="$(git merge-base HEAD "$main" 2>/dev/null || true)"
    break
  fi
done
if [ -z "$base" ] || [ "$base" = "$head" ]; then
  base="$(git rev-parse -q --verify HEAD~1 || true)"
fi
if [ -z "$base" ]; then
  echo "note: no earlier commit to compare with; the format is not checked"
  exit 0
fi

status=0
changes="$(git diff -U0 --no-color --diff-filter=d "$base" -- '*.cpp' '*.h' | "$FORMAT_DIFF" -p1 -binary "$FORMAT")"
if [ -n "$changes" ]; then
  echo "changed lines that clang-format writes otherwise (since $(git rev-parse --short "$base")):"
  echo "$changes"
  status=1
fi
while IFS= read -r file; do
  if ! "$FORMAT" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "new file not formatted with clang-format: $file"
    status=1
  fi
done < <(git ls-files --others --exclude-standard -- '*.cpp' '*.h')
[ "$status" = 0 ] && echo "format: changed lines are formatted (since $(git rev-parse --short "$base"))"
exit $status
