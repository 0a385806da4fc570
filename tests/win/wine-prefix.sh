#!/usr/bin/env bash
# Makes a fresh Wine prefix look like the Windows the program is made for, as far
# as its fonts go: Tahoma (Wine's own, with Windows metrics) and a fixed-pitch face
# where "Courier New" is asked for. Wine's Tahoma Bold is left out: parts of it are
# the regular glyphs, so GDI simulates bold from the regular face instead, as a
# real Tahoma Bold would look. Also: a crash ends the program instead of waiting
# for a debugger, and the prefix is left running (see the end). Run it with the
# display the tests will use. Usage: WINEPREFIX=... wine-prefix.sh
set -eu
here=$(dirname "$0")
"$here/wine-run.sh" wineboot -i >/dev/null 2>&1
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
[ -f /usr/share/wine/fonts/tahoma.ttf ] && cp /usr/share/wine/fonts/tahoma.ttf "$fonts/"
"$here/wine-run.sh" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
  /v 'Courier New' /d 'DejaVu Sans Mono' /f >/dev/null 2>&1
# A crash ends the program at once, as a test failure: Wine's own crash debugger
# would wait, unseen, until the test's time runs out.
"$here/wine-run.sh" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /d '' /f >/dev/null 2>&1
# Kept warm: the first program in a cold prefix waits about 20 s at its exit
# while Wine's own services finish starting, under load far longer. The server
# stays up a minute past the last program.
"$here/wine-run.sh" wineboot -s >/dev/null 2>&1 || true
wineserver -w
wineserver -p60
"$here/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
