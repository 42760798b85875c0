#!/usr/bin/env bash
# Formats the C++ sources of the tree with clang-format and .clang-format.
#   scripts/format.sh [FILE...]          formats the files (all tracked
#                                        .cpp and .h files by default) in place
#   scripts/format.sh --check [FILE...]  changes nothing; lists the files
#                                        that differ from the style and exits
#                                        1 when there are any
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed (scripts/deps.sh)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -P "$(nproc)" -n 16 clang-format -i --style=file
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
exit "$differ"
