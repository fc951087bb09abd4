#!/usr/bin/env bash
# Formats the C++ sources (src, tests, bench, fuzz) with clang-format 14 and
# the style in .clang-format.
#
#   tools/format.sh           rewrite every file that is not formatted
#   tools/format.sh --check   list the files that are not formatted and the
#                             number of lines formatting would change; exit
#                             status 1 when there is any
#   tools/format.sh [--check] FILE...   only these files
#
# Environment: CLANG_FORMAT (default clang-format-14).
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
CHECK=0
if [ "${1:-}" = --check ]; then
  CHECK=1
  shift
fi

if [ $# -gt 0 ]; then
  FILES=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t FILES < <(git ls-files --cached --others --exclude-standard -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h')
else
  mapfile -t FILES < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "$CHECK" = 0 ]; then
  "$CLANG_FORMAT" -i --style=file "${FILES[@]}"
  exit 0
fi

unformatted=0
changed_lines=0
for file in "${FILES[@]}"; do
  [ -f "$file" ] || continue
  lines=$("$CLANG_FORMAT" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
  if [ "$lines" != 0 ]; then
    echo "not formatted: $file ($lines lines)"
    unformatted=$((unformatted + 1))
    changed_lines=$((changed_lines + lines))
  fi
done
if [ "$unformatted" != 0 ]; then
  echo "$unformatted of ${#FILES[@]} files not formatted ($changed_lines lines); run tools/format.sh"
  exit 1
fi
echo "${#FILES[@]} files formatted"
