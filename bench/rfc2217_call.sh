#!/bin/sh
# CPU share of a whole real-time call through a network serial server, next
# to the same call through the built-in modem: build/cirra23 calls
# build/wxsim for N reports either through PORT 1 MODEM or through
# PORT 1 RFC2217 to ser2net on loopback, whose serial device is a pty with
# the built-in Hayes modem on its far side (build/cirra-ptymodem). The user
# and system time of cirra23 alone (wait4's rusage of that one process, not
# of the tree of processes that launched it), and of ser2net, is set
# against the wall time; its voluntary context switches count the times
# it blocked and woke, per second of the call; the scheduler's own count
# of its run time (nanoseconds) is printed beside. Then the floor: the
# program's waiter alone (build/bench_wake_floor) blocking as often over
# the same time, so the call's own share shows over what waking costs on
# this machine (the script takes twice the call's time).
#   bench/rfc2217_call.sh [build-dir] [reports] [modem|rfc2217]
set -eu
build=$(cd "${1:-build}" && pwd)
reports=${2:-4}
way=${3:-rfc2217}
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
wx= pty= s2n=
cleanup() {
  for p in $s2n $pty $wx; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
"$build/wxsim" --port 0 --print-port --calls 1 --reports "$src/wxsim/reports" --log wx.log > port &
wx=$!
while [ ! -s port ]; do sleep 0.1; done
port=$(cat port)
mkdir BULL
printf 'SysopName Bench\r\nBBSName Bench BBS\r\nComPort 1\r\nBaudRate 2400\r\nDialCmd ATDT127.0.0.1:%s\r\nInitCmd ATZ\r\nBusyTries 2\r\nTimeOut 20\r\nPlaneID QV1\r\nBullPath BULL\r\nKeepTrans Y\r\nStyle 2\r\n' "$port" > QVCONFIG.DAT
printf 'FCST x\r\nCURR x\r\nXTND x\r\nSHRT x\r\n' > QVREPORT.LST
: > REPORTS.DAT
i=0
for city in MIA ATL BOS ORD DEN SEA PHX DFW; do
  for type in FCST CURR XTND SHRT; do
    [ "$i" -lt "$reports" ] || break 2
    printf '%s %s R%d\r\n' "$type" "$city" "$i" >> REPORTS.DAT
    i=$((i + 1))
  done
done
if [ "$way" = modem ]; then
  echo 'PORT 1 MODEM' > FOSSIL.CFG
else
  "$build/cirra-ptymodem" --speeds speeds > pty.name &
  pty=$!
  while [ ! -s pty.name ]; do sleep 0.1; done
  s2nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  printf 'connection: &modem\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,2400n81,local\n' \
    "$s2nport" "$(cat pty.name)" > ser2net.yaml
  ser2net -n -u -c ser2net.yaml -P ser2net.pid > ser2net.log 2>&1 &
  s2n=$!
  until python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$s2nport)).close()" 2>/dev/null; do sleep 0.1; done
  sleep 0.3
  echo "PORT 1 RFC2217 127.0.0.1:$s2nport CARRIER ALWAYS" > FOSSIL.CFG
fi
# cirra23 is started by posix_spawn and reaped by wait4, whose rusage is
# that of cirra23 alone: whatever ran before in the measuring process
# (a launcher script's own children) is not counted.
python3 - "$build/cirra23" <<'PY'
import os, sys, time
out = os.open("run.log", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
start = time.monotonic()
pid = os.posix_spawn(sys.argv[1], [sys.argv[1]], dict(os.environ),
                     file_actions=[(os.POSIX_SPAWN_DUP2, out, 1), (os.POSIX_SPAWN_DUP2, out, 2)])
# Once it has ended, and before it is reaped, its run time as the
# scheduler counts it, in nanoseconds (/proc/PID/schedstat, its main
# thread): a second measure beside rusage's.
os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
wall = time.monotonic() - start
with open("/proc/%d/schedstat" % pid) as f: run_ns = int(f.read().split()[0])
_, status, r = os.wait4(pid, 0)
with open("code", "w") as f: f.write(str(os.waitstatus_to_exitcode(status)))
with open("cpu", "w") as f: f.write("%f %f %d %f %f" % (r.ru_utime, r.ru_stime, r.ru_nvcsw, wall, run_ns / 1e9))
PY
# The floor: the program's own waiter blocking and waking as often as
# cirra23 did (its voluntary switches), over the same wall time, with no
# work between; measured the same way. What the machine charges for the
# wake-ups alone.
set -- $(cat cpu)
python3 - "$build/bench_wake_floor" "$3" "$4" <<'PY'
import os, sys
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], dict(os.environ))
_, status, r = os.wait4(pid, 0)
with open("floor", "w") as f: f.write("%f %d" % (r.ru_utime + r.ru_stime, os.waitstatus_to_exitcode(status)))
PY
floor=$(cut -d' ' -f1 floor)
[ "$(cut -d' ' -f2 floor)" = 0 ] || { echo "bench_wake_floor failed (exit $(cut -d' ' -f2 floor))" >&2; exit 1; }
s2ncpu=
if [ -n "$s2n" ]; then
  # ser2net's own user and system time so far, from /proc (clock ticks).
  s2ncpu=$(awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$s2n/stat")
fi
set -- $(cat cpu)
user=$1 sys=$2 wakes=$3 wall=$4 sched=$5
load=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v u="$user" -v s="$sys" -v k="$wakes" -v load="$load" -v wall="$wall" -v n="$reports" -v w="$way" -v sc="$s2ncpu" -v rt="$sched" -v fl="$floor" 'BEGIN {
  cpu = u + s;
  printf "%s: reports %d  wall %.1f s  cpu %.4f s (user %.4f, sys %.4f)  share %.4f%%  scheduler %.4f s (%.4f%%)  wake-ups %d (%.2f a second)", w, n, wall, cpu, u, s, 100 * cpu / wall, rt, 100 * rt / wall, k, k / wall
  printf "  floor (%d wake-ups alone) %.4f s (%.4f%%), the call over it %.4f%%", k, fl, 100 * fl / wall, 100 * (cpu - fl) / wall
  if (sc != "") printf "  ser2net cpu %.3f s (%.3f%%)", sc, 100 * sc / wall
  printf "  load %s\n", load }'
