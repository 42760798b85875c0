#!/bin/sh
# CPU share of a whole real-time call: build/cirra23 calls build/wxsim on
# loopback through the built-in modem (PORT 1 MODEM) for N reports, and
# the user and system time of cirra23 is set against its wall time.
#   bench/realtime_call.sh [build-dir] [reports]
set -eu
build=$(cd "${1:-build}" && pwd)
reports=${2:-4}
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'kill "$wx" 2>/dev/null || true; rm -rf "$dir"' EXIT
cd "$dir"
"$build/wxsim" --port 0 --print-port --calls 1 --reports "$src/sim/reports" --log wx.log > port &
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
echo 'PORT 1 MODEM' > FOSSIL.CFG
start=$(date +%s.%N)
# The child's user and system time, to the microsecond.
python3 -c "import resource,subprocess,sys; c=subprocess.run([sys.argv[1]],stdout=open(\"run.log\",\"w\"),stderr=subprocess.STDOUT).returncode; r=resource.getrusage(resource.RUSAGE_CHILDREN); open(\"code\",\"w\").write(str(c)); open(\"cpu\",\"w\").write(\"%f %f\" % (r.ru_utime, r.ru_stime))" "$build/cirra23"
end=$(date +%s.%N)
code=$(cat code)
[ "$code" -eq 0 ] || { echo "cirra23 ended with exit code $code:"; tail -n 3 run.log; }
set -- $(cat cpu)
user=$1 sys=$2
awk -v u="$user" -v s="$sys" -v a="$start" -v b="$end" -v n="$reports" 'BEGIN {
  wall = b - a; cpu = u + s;
  printf "reports %d  wall %.1f s  cpu %.3f s (user %.3f, sys %.3f)  share %.3f%%\n", n, wall, cpu, u, s, 100 * cpu / wall }'
