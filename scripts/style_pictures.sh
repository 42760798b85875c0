#!/usr/bin/env bash
# Makes docs/styles/: one sample report (the simulator's Miami forecast)
# made into a bulletin of each style by the bulletin phase, and each drawn
# with cirraview --png (Style 5 with samples/QVCOLOR.DAT).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target sample_bulletins cirraview >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/sample_bulletins wxsim/reports/FCST/MIA.TXT samples/QVCOLOR.DAT "$work"
mkdir -p docs/styles
for f in "$work"/STYLE*; do
  name=$(basename "$f")
  [ "$name" = STYLE1.ASC ] && continue
  style=${name#STYLE}; style=${style%%.*}
  colours=()
  [ "$style" = 5 ] && colours=(--colours samples/QVCOLOR.DAT)
  # The program's own bulletins hold no code the viewer does not know:
  # any exit but 0 stops the script.
  build/cirraview --style "$style" "${colours[@]}" --png "docs/styles/style$style.png" "$f"
  echo "docs/styles/style$style.png from $name"
done
