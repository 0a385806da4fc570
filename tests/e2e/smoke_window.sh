#!/usr/bin/env bash
# The real program under Xvfb: the window appears at 800 x 600, the data folder is
# made, and closing the window ends the program with exit code 0.
set -u
vintra=$1 x11win=$2
appdata=$(mktemp -d)
trap 'rm -rf "$appdata"' EXIT
export APPDATA=$appdata

"$vintra" & pid=$!
size=$("$x11win" wait "Vintra City" 20) || { echo "no window appeared"; kill $pid; exit 1; }
[ "$size" = "800 600" ] || { echo "window is $size, not 800 600"; kill $pid; exit 1; }
[ -d "$appdata/VintraCity" ] || { echo "data folder VintraCity missing"; kill $pid; exit 1; }
"$x11win" close "Vintra City" || { echo "could not close the window"; kill $pid; exit 1; }
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "program still running after close"; kill -9 $pid; exit 1; fi
wait $pid; rc=$?
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
echo "smoke: window 800x600, data folder made, closed with exit code 0"
