#!/usr/bin/env bash
# The real program under Xvfb: the window appears at 800 x 600, the data folder is
# made, and closing the window ends the program with exit code 0. Then the two
# start-up failures: no display at all ends with code 1 and no message; a display
# without OpenGL ends with code 1 after telling the user to update the driver.
# With VINTRA_WINE set (tests/e2e/client_env.sh) the client is vintra.exe under
# Wine, and only the window is checked: Windows always has a display.
set -u
vintra=$1 x11win=$2
. "$(dirname "$0")/client_env.sh"
work=$(mktemp -d)
trap 'client_done; rm -rf "$work"' EXIT
client_env "$work" || exit 1
appdata=$CLIENT_APPDATA

"${CLIENT_CMD[@]}" "$vintra" & pid=$!
size=$("$x11win" wait "Vintra City" 40) || { echo "no window appeared"; kill $pid; exit 1; }
[ "$size" = "800 600" ] || { echo "window is $size, not 800 600"; kill $pid; exit 1; }
[ -d "$appdata/VintraCity" ] || { echo "data folder VintraCity missing"; kill $pid; exit 1; }
# Closed once it draws: a close while start-up is still busy would be measured
# against start-up's time, which a loaded machine stretches.
"$x11win" drawn "Vintra City" 60 || { echo "the window never drew"; kill $pid; exit 1; }
# Asked again each 5 s, as a user would click again: on a starved machine one
# request has been seen to go unanswered (its window's first frame not yet up).
for _ in 1 2 3; do
  "$x11win" close "Vintra City" 2>/dev/null || break
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null || break
done
if kill -0 $pid 2>/dev/null; then echo "program still running after close"; kill -9 $pid; exit 1; fi
wait $pid; rc=$?
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
echo "smoke: window 800x600, data folder made, closed with exit code 0"
[ -z "${VINTRA_WINE:-}" ] || exit 0
export APPDATA=$appdata

env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$vintra" > "$appdata/nodisplay.log" 2>&1; rc=$?
[ $rc -eq 1 ] || { echo "without a display the exit code is $rc, not 1"; exit 1; }
if grep -q OpenGL "$appdata/nodisplay.log"; then echo "without a display a message was given"; exit 1; fi
echo "smoke: no display, exit code 1 without a message"

# A second X server without the GLX extension. Where it can show the message box
# (core fonts installed) the box is closed as the user would; otherwise the text
# goes to the terminal. The program's exit code comes back in a file: xvfb-run now and
# then fails to clean up its own temporary folder and then exits 5 whatever its command did.
script='"$1" & pid=$!
for _ in $(seq 200); do
  kill -0 $pid 2>/dev/null || break
  "$2" close "Vintra City" 2>/dev/null && echo "box shown"
  sleep 0.1
done
wait $pid; echo $? > "$3"'
out=$(timeout 60 xvfb-run -a -s '-screen 0 640x480x24 -extension GLX' bash -c "$script" _ "$vintra" "$x11win" \
  "$work/nogl.rc" 2>&1)
rc=$(cat "$work/nogl.rc" 2>/dev/null || echo "none")
[ $rc -eq 1 ] || { echo "without OpenGL the exit code is $rc, not 1: $out"; exit 1; }
case $out in
  *"box shown"* | *"Vintra City: Не удалось включить OpenGL. Обновите драйвер видеокарты."*) ;;
  *) echo "without OpenGL the user was not told: $out"; exit 1 ;;
esac
echo "smoke: no OpenGL, the driver message and exit code 1"
