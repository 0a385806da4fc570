#!/usr/bin/env bash
# Figures of the whole program on this machine: the time from start to the first
# drawn frame, and the per-step frame rates of the demo tour against a fresh
# local world server. Run after a build, under Xvfb:
#   xvfb-run -a -s '-screen 0 1024x768x24' bash bench/demo_figures.sh [build folder]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'kill $srv 2>/dev/null; rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/server" "$work/appdata/VintraCity"
printf '[net]\r\nhost=127.0.0.1\r\nport=%d\r\nhttp_port=%d\r\n' $port $((port + 1)) > "$work/appdata/VintraCity/settings.ini"
"$build/vintra-server" --data-dir "$work/server" --port $port --http-port $((port + 1)) 2>/dev/null & srv=$!
sleep 0.5

start=$(date +%s%N)
APPDATA=$work/appdata "$build/vintra" /demo >/dev/null 2>&1 & client=$!
"$build/tests/e2e/x11win" drawn "Vintra City" 30
first=$(date +%s%N)
wait $client
echo "start to first drawn frame: $(( (first - start) / 1000000 )) ms"
echo "demo tour frame rates (demo.log):"
tr -d '\r' < "$work/appdata/VintraCity/demo.log" | sed -n '1,16p' | sed 's/^/  /'
