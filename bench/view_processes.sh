#!/usr/bin/env bash
# cirraview --png and the ansilove program as whole processes on the same
# 60,000-character Style 1 bulletin (the one build/bench_view measures),
# in turn, RUNS times each after one untimed run of each: wall, user and
# system seconds of every run (bash's time, in milliseconds: the process's
# own rusage, as its parent reaps it), then
# the minimum, median and maximum of each, the median of the ratios run
# by run, whether the two pictures are the same bytes, and the load.
#   bench/view_processes.sh [build-dir] [runs]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench_view" --write-bulletin "$dir/ZONE.ANS"
TIMEFORMAT='%3R %3U %3S'
ours() { { time "$build/cirraview" --png "$dir/ours.png" "$dir/ZONE.ANS" >/dev/null; } 2>>"$dir/$1"; }
theirs() { { time ansilove -q -o "$dir/theirs.png" "$dir/ZONE.ANS" >/dev/null; } 2>>"$dir/$1"; }
ours warmup; theirs warmup
i=0
while [ "$i" -lt "$runs" ]; do
  ours cirraview
  theirs ansilove
  i=$((i + 1))
done
same=no
cmp -s "$dir/ours.png" "$dir/theirs.png" && same=yes
paste "$dir/cirraview" "$dir/ansilove" | awk -v same="$same" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  function sortv(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j - 1]; a[j - 1] = a[j]; a[j] = t } }
  { n++; ow[n] = $1; ocpu[n] = $2 + $3; tw[n] = $4; tcpu[n] = $5 + $6; r[n] = $4 > 0 ? $1 / $4 : 0 }
  END {
    sortv(ow, n); sortv(ocpu, n); sortv(tw, n); sortv(tcpu, n); sortv(r, n)
    m = n % 2 ? (n + 1) / 2 : n / 2
    printf "runs %d each, load %s\n", n, load
    printf "cirraview --png  wall min %.3f median %.3f max %.3f s   cpu min %.3f median %.3f max %.3f s\n", ow[1], ow[m], ow[n], ocpu[1], ocpu[m], ocpu[n]
    printf "ansilove         wall min %.3f median %.3f max %.3f s   cpu min %.3f median %.3f max %.3f s\n", tw[1], tw[m], tw[n], tcpu[1], tcpu[m], tcpu[n]
    printf "wall ratio cirraview/ansilove, run by run: median %.2f (min %.2f, max %.2f); same PNG bytes: %s\n", r[m], r[1], r[n], same
  }'
