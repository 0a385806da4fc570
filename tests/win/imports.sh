#!/usr/bin/env bash
# vintra.exe may import only DLLs that every Windows has: no C++ runtime, no
# winpthread, nothing installed beside it.
set -u
exe=$1
allowed=" kernel32.dll user32.dll gdi32.dll opengl32.dll winmm.dll ws2_32.dll shell32.dll advapi32.dll msvcrt.dll "
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "no import table in $exe"; exit 1; }
bad=0
for d in $dlls; do
  case $allowed in *" $d "*) ;; *) echo "imports $d"; bad=1 ;; esac
done
[ $bad -eq 0 ] || exit 1
echo "imports:" $dlls
