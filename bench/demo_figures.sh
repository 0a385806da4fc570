#!/usr/bin/env bash
# Figures of the whole program on this machine: the time from start to the first
# drawn frame, and the per-step frame rates of the demo tour against a fresh
# local world server. Run after a build, under Xvfb:
#   xvfb-run -a -s '-screen 0 1024x768x24' bash bench/demo_figures.sh [build folder] [vintra.exe]
# With the Windows program named too (scripts/build-windows makes build-win/vintra.exe),
# the same tour is run under Wine right after, and both builds' rates are set side by side.
set -euo pipefail
build=${1:-build}
exe=${2:-}
. "$(dirname "$0")/../tests/e2e/client_env.sh"
work=$(mktemp -d)
trap 'kill $srv 2>/dev/null; client_done; rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/server"
"$build/vintra-server" --data-dir "$work/server" --port $port --http-port $((port + 1)) 2>/dev/null & srv=$!
sleep 0.5

# One tour: its start-to-first-frame time and demo.log in $1 (a fresh folder).
tour() {
  client_env "$1"
  mkdir -p "$CLIENT_APPDATA/VintraCity"
  printf '[net]\r\nhost=127.0.0.1\r\nport=%d\r\nhttp_port=%d\r\n' $port $((port + 1)) > "$CLIENT_APPDATA/VintraCity/settings.ini"
  local start first
  start=$(date +%s%N)
  timeout 300 "${CLIENT_CMD[@]}" "$2" /demo >/dev/null 2>&1 & client=$!
  "$build/tests/e2e/x11win" drawn "Vintra City" 60
  first=$(date +%s%N)
  wait $client
  echo $(( (first - start) / 1000000 )) > "$1/first_ms"
  tr -d '\r' < "$CLIENT_APPDATA/VintraCity/demo.log" | sed -n '1,16p' > "$1/demo.log"
}

mkdir -p "$work/linux"
tour "$work/linux" "$build/vintra"
echo "start to first drawn frame: $(cat "$work/linux/first_ms") ms"
echo "demo tour frame rates (demo.log):"
sed 's/^/  /' "$work/linux/demo.log"
[ -n "$exe" ] || exit 0

rates() { sed -n 's/^\([a-z]*\): \([0-9]*\) fps$/\1 \2/p' "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mkdir -p "$work/windows"
VINTRA_WINE=$(cd "$(dirname "$0")/.." && pwd)/tests/win/wine-run.sh
tour "$work/windows" "$exe"
client_done
echo "windows build under wine, start to first drawn frame: $(cat "$work/windows/first_ms") ms"
echo "demo tour frame rates, linux and windows under wine:"
join <(rates "$work/linux/demo.log" | sort) <(rates "$work/windows/demo.log" | sort) |
  awk '{ printf "  %-8s %4d %4d  %.2f\n", $1, $2, $3, $2 ? $3 / $2 : 0 }'
lm=$(rates "$work/linux/demo.log" | cut -d' ' -f2 | median)
wm=$(rates "$work/windows/demo.log" | cut -d' ' -f2 | median)
echo "median fps: linux $lm, windows under wine $wm, ratio $(awk -v a="$wm" -v b="$lm" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
