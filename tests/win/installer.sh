#!/usr/bin/env bash
# The installer under Wine, in a fresh prefix: a silent install puts vintra.exe,
# its read-me, the uninstaller, the Start-menu shortcut and the Add/Remove
# Programs entry in place; a silent uninstall removes all of them and leaves
# the user's data folder (%APPDATA%\VintraCity) as it was.
# Usage: installer.sh SETUP.exe [vintra.exe]  (the second: the exe it must install)
set -u
setup=$1
exe=${2:-}
export WINEDEBUG=-all
# No Mono or Gecko dialogs, and no menu entries or icons written to the
# user's own desktop for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT

fail=0
check() {  # check WHAT COMMAND...: runs the command, reports a failure in words
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
absent() { [ ! -e "$1" ]; }
regkey=HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VintraCity
reg_value() { wine reg query "$regkey" /v "$1" 2>/dev/null | tr -d '\r' | awk -v k="$1" '$1 == k { print $3 }'; }
has_reg_key() { wine reg query "$regkey" >/dev/null 2>&1; }

timeout 120 wineboot -i >/dev/null 2>&1
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/Vintra City"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vintra City.lnk"
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -n "$appdata" ] || { echo "FAIL: no APPDATA in the prefix"; exit 1; }

# ---- install -----------------------------------------------------------------------
timeout 120 wine "$setup" /S
wineserver -w
check "vintra.exe under Program Files" test -f "$dir/vintra.exe"
[ -z "$exe" ] || check "the installed vintra.exe is the one built" cmp -s "$exe" "$dir/vintra.exe"
check "readme.txt installed" test -f "$dir/readme.txt"
check "uninstall.exe installed" test -f "$dir/uninstall.exe"
check "Start-menu shortcut" test -f "$shortcut"
check "Add/Remove Programs entry" has_reg_key
for name in DisplayName DisplayVersion Publisher UninstallString DisplayIcon NoModify NoRepair EstimatedSize; do
  check "entry has $name" test -n "$(reg_value $name)"
done
size=$(reg_value EstimatedSize)
check "EstimatedSize above 0 KiB ($size)" test "$((${size:-0}))" -gt 0

# ---- uninstall, with the user's data present ----------------------------------------
mkdir -p "$appdata/VintraCity"
printf '[net]\r\nhost=example.org\r\n' > "$appdata/VintraCity/settings.ini"
# The uninstaller copies itself to the temporary folder and exits at once:
# wineserver -w waits for the copy.
timeout 120 wine "$dir/uninstall.exe" /S
wineserver -w
check "vintra.exe removed" absent "$dir/vintra.exe"
check "uninstall.exe removed" absent "$dir/uninstall.exe"
check "install folder removed" absent "$dir"
check "Start-menu shortcut removed" absent "$shortcut"
check "Add/Remove Programs entry removed" bash -c "! WINEPREFIX='$WINEPREFIX' wine reg query '$regkey' >/dev/null 2>&1"
check "the user's settings.ini kept" grep -qs "host=example.org" "$appdata/VintraCity/settings.ini"
exit $fail
