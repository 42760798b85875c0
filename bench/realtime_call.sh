#!/bin/sh
# CPU share of a whole real-time call: build/cirra23 calls build/wxsim on
# loopback through the built-in modem (PORT 1 MODEM) for N reports, and
# the user and system time of cirra23 is set against its wall time. The
# same measurement as bench/rfc2217_call.sh's "modem" way.
#   bench/realtime_call.sh [build-dir] [reports]
exec "$(dirname "$0")/rfc2217_call.sh" "${1:-build}" "${2:-4}" modem
