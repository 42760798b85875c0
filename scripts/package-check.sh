#!/usr/bin/env bash
# Builds the Debian package in build/ (cpack -G DEB), checks that it holds
# what a sysop needs (dpkg-deb -c) and declares its dependencies
# (dpkg-deb -f), then unpacks it into a scratch root (dpkg -x) and runs
# the programs from there. Needs a configured build/ (cmake -S . -B build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --build build
rm -f build/cirra_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/cirra_*.deb)
echo "package: $deb"

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
missing=0
for path in \
  ./usr/bin/cirra23 \
  ./usr/bin/wxsim \
  ./usr/bin/cirraview \
  ./usr/share/man/man1/cirraview.1 \
  ./usr/share/man/man1/cirra23.1 \
  ./usr/share/man/man1/wxsim.1 \
  ./usr/share/cirra/reports/FCST/MIA.TXT \
  ./usr/share/cirra/reports/XTND/SEA.TXT \
  ./usr/share/doc/cirra/README.md \
  ./usr/share/doc/cirra/samples/QVCONFIG.DAT \
  ./usr/share/doc/cirra/samples/REPORTS.DAT \
  ./usr/share/doc/cirra/samples/QVREPORT.LST \
  ./usr/share/doc/cirra/samples/FOSSIL.CFG \
  ./usr/share/doc/cirra/samples/wxsim.map \
  ./usr/share/doc/cirra/examples/wxsim.service \
  ./usr/share/doc/cirra/examples/cirra23-nightly.service \
  ./usr/share/doc/cirra/examples/cirra23-nightly.timer \
  ./usr/share/doc/cirra/examples/crontab.example; do
  if ! grep -qxF "$path" <<<"$listing"; then
    echo "missing from the package: $path"
    missing=1
  fi
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libcurl4 libtelnet libansilove libstdc++6 libc6; do
  grep -q "$lib" <<<"$depends" || { echo "the package does not depend on $lib"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/cirra23" --version
"$root/usr/bin/cirraview" --help >/dev/null
"$root/usr/bin/wxsim" --version
# The unpacked wxsim finds the reports unpacked beside it.
"$root/usr/bin/wxsim" --port 0 --calls 1 --log "$root/wx.log" &
sim=$!
for _ in $(seq 50); do
  grep -q "listening" "$root/wx.log" 2>/dev/null && break
  sleep 0.1
done
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
grep -qF "* 32 reports from $root/usr/share/cirra/reports" "$root/wx.log" ||
  { echo "the unpacked wxsim did not find its reports:"; cat "$root/wx.log"; exit 1; }
echo "package check passed"
