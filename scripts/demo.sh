#!/usr/bin/env bash
# The main job for a newcomer: builds Cirra, starts the weather service
# simulator on a free loopback port with the sample reports, and runs one
# whole call in a fresh demo directory (build/demo) with the sample
# settings, status monitor and all, in real time (about a minute and a
# half). Without a terminal it prints the run's log instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCIRRA_WERROR=ON >/dev/null
cmake --build build

demo=$top/build/demo
rm -rf "$demo"
mkdir -p "$demo/BULL"
cp samples/QVCONFIG.DAT samples/REPORTS.DAT samples/QVREPORT.LST "$demo"/

# The simulator picks a free port and prints it.
build/wxsim --address 127.0.0.1 --port 0 --print-port --reports "$top/wxsim/reports" \
  --log "$demo/wxsim.log" >"$demo/wxsim.port" 2>"$demo/wxsim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$demo/wxsim.port" ] && break
  sleep 0.1
done
port=$(head -n 1 "$demo/wxsim.port")
[ -n "$port" ] || { echo "wxsim did not start:"; cat "$demo/wxsim.err"; exit 1; }

# The built-in Hayes modem on port 1 dials the sample number to the simulator.
cat >"$demo/FOSSIL.CFG" <<CFG
# Port 1 is the built-in modem; the sample dial command's number reaches wxsim.
PORT 1 MODEM
PHONE 5551234 127.0.0.1:$port
CFG

# On a terminal the program's screen covers everything before it, so what
# the demo set up is said again after the run.
echo "wxsim is listening on 127.0.0.1:$port; running cirra23 in $demo"
rc=0
(cd "$demo" && "$top/build/cirra23") || rc=$?
echo
echo "wxsim listened on 127.0.0.1:$port; cirra23 ran in $demo"
echo "and ended with exit code $rc."
echo "Bulletins made in build/demo/BULL:"
ls -l "$demo/BULL"
# The bulletin of the first request as its callers see it, when there is
# a terminal to show it on.
base=$(head -n 1 "$demo/REPORTS.DAT" | tr -d '\r' | awk '{print $3}')
first=$(ls "$demo/BULL" | grep -i "^$base\." | grep -vi '\.ASC$' | head -n 1 || true)
if [ -n "$first" ] && [ -t 1 ]; then
  echo
  echo "The first bulletin, $first, as cirraview shows it:"
  build/cirraview "$demo/BULL/$first" || true
fi
cat <<'TXT'

To look at them:
  - in a terminal, colours and all, the way the BBS's callers see them:
      build/cirraview build/demo/BULL/MIAFCST.ANS
  - as a picture in the IBM PC font, one for each bulletin:
      for f in build/demo/BULL/*.ANS; do build/cirraview --png "${f%.*}.png" "$f"; done
    (a Style 5 bulletin also needs --colours QVCOLOR.DAT)
  - the plain copies read as they are:
      build/cirraview build/demo/BULL/MIAFCST.ASC
The call transcript is build/demo/LASTCALL.QVZ,
the simulator's log build/demo/wxsim.log.
TXT
exit "$rc"
