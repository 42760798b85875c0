#!/usr/bin/env bash
# Builds the Debian package in build/ (cpack -G DEB) and checks it as a
# sysop would meet it: what it holds (dpkg-deb -c), its control fields
# (each dependency once, a description without stray marks), stripped
# programs with their debug symbols in cirra-dbgsym, lintian's findings
# (each one fixed, or explained in the package's lintian overrides), and
# its systemd units (systemd-analyze verify). Then it unpacks the package
# into a scratch root (dpkg -x), runs the programs from there, writes a
# set-up with cirra23 --init and checks it with cirra23 --check. Needs a
# configured build/ (cmake -S . -B build) and lintian (scripts/deps.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --build build
rm -f build/cirra_*.deb build/cirra-dbgsym_*.ddeb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/cirra_*.deb)
echo "package: $deb"
failed=0
fail() {
  echo "package check: $*"
  failed=1
}

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in \
  ./usr/bin/cirra23 ./usr/bin/wxsim ./usr/bin/cirraview ./usr/bin/cirra-ptymodem \
  ./usr/share/man/man1/cirra23.1.gz ./usr/share/man/man1/wxsim.1.gz \
  ./usr/share/man/man1/cirraview.1.gz ./usr/share/man/man1/cirra-ptymodem.1.gz \
  ./usr/share/cirra/reports/FCST/MIA.TXT ./usr/share/cirra/reports/XTND/SEA.TXT \
  ./usr/share/cirra/samples/QVCONFIG.DAT ./usr/share/cirra/samples/REPORTS.DAT \
  ./usr/share/cirra/samples/QVREPORT.LST ./usr/share/cirra/samples/FOSSIL.CFG \
  ./usr/share/cirra/samples/QVCOLOR.DAT ./usr/share/cirra/samples/BULL/ \
  ./usr/share/cirra/samples/wxsim.map \
  ./usr/lib/systemd/system/wxsim.service ./usr/lib/systemd/system/cirra23-nightly.service \
  ./usr/lib/systemd/system/cirra23-nightly.timer "./usr/lib/systemd/system/cirra23-failed@.service" \
  ./usr/share/doc/cirra/README.md ./usr/share/doc/cirra/copyright ./usr/share/doc/cirra/changelog.gz \
  ./usr/share/doc/cirra/examples/crontab.example ./usr/share/lintian/overrides/cirra; do
  grep -qxF "$path" <<<"$listing" || fail "missing from the package: $path"
done
if grep -qE '\.1$' <<<"$listing"; then fail "uncompressed manual pages: $(grep -E '\.1$' <<<"$listing" | tr '\n' ' ')"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libcurl4 libtelnet libansilove libstdc++6 libc6 adduser; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib"
done
grep -qF "libcurl4 (>= 7.85)" <<<"$depends" || fail "libcurl4 is not held to 7.85 or later"
dups=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | uniq -d)
[ -z "$dups" ] || fail "named more than once in Depends: $dups"
if dpkg-deb -f "$deb" Description | grep -qE '^ ?;'; then fail "a description line starts with ';'"; fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for program in cirra23 wxsim cirraview cirra-ptymodem; do
  file -b "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
ddeb=$(ls build/cirra-dbgsym_*.ddeb 2>/dev/null || true)
if [ -z "$ddeb" ]; then
  fail "no debug symbols package (cirra-dbgsym)"
else
  echo "debug symbols: $ddeb ($(dpkg-deb -c "$ddeb" | grep -c '\.debug$') files)"
fi

# Lintian: every finding is fixed or explained in the overrides the
# package ships (an override that no longer matches is a finding too).
lintian_out=$(lintian --display-level ">=pedantic" "$deb" 2>&1 | grep -v '^running with root privileges' || true)
explained=$(lintian --display-level ">=pedantic" --show-overrides "$deb" 2>/dev/null | grep -c '^O: ' || true)
echo "lintian: ${explained} findings explained by the overrides (usr/share/lintian/overrides/cirra)"
if [ -n "$lintian_out" ]; then
  sed 's/^/  /' <<<"$lintian_out"
  fail "lintian has findings the overrides do not explain"
fi

# The units as installed: systemd reads them without a complaint. They
# are checked from a copy whose programs are the unpacked ones (verify
# wants every program a unit starts to be there).
if command -v systemd-analyze >/dev/null; then
  mkdir "$root/units"
  cp "$root"/usr/lib/systemd/system/* "$root/units/"
  sed -i "s|/usr/bin/cirra23|$root/usr/bin/cirra23|; s|/usr/bin/wxsim|$root/usr/bin/wxsim|" "$root"/units/*
  verify=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$root"/units/* 2>&1 || true)
  if [ -n "$verify" ]; then
    echo "$verify"
    fail "systemd-analyze verify finds fault with the units"
  else
    echo "systemd-analyze verify: $(ls "$root/units" | tr '\n' ' ')clean"
  fi
fi

"$root/usr/bin/cirra23" --version
"$root/usr/bin/cirraview" --help >/dev/null
"$root/usr/bin/wxsim" --version
"$root/usr/bin/cirra-ptymodem" --help >/dev/null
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
  fail "the unpacked wxsim did not find its reports: $(cat "$root/wx.log")"
# A set-up from the unpacked samples, and the check of it.
"$root/usr/bin/cirra23" --init "$root/setup" || fail "cirra23 --init failed"
(cd "$root/setup" && "$root/usr/bin/cirra23" --check) || fail "cirra23 --check of the new set-up failed"
[ "$failed" -eq 0 ] || exit 1
echo "package check passed"
